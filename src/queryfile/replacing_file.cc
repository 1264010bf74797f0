// ReplacingFile: a save that never leaves its target half-written, and the save's test hooks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "queryfile/queryfile_internal.h"

namespace {

thread_local QueryFileFaults faults;

// The new file is written out in blocks of this size.
constexpr size_t kWriteBlock = 64 * 1024;

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A link is followed, so that the file it names is replaced and the link stays.
std::string resolvedTarget(const std::string& target) {
  struct stat info;
  if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
  char resolved[PATH_MAX];
  return realpath(target.c_str(), resolved) != nullptr ? std::string(resolved) : target;
}

// Writes all of `bytes`, failing as a full disk does once the test limit is reached.
ssize_t writeAll(int fd, std::string_view bytes, uint64_t alreadyWritten) {
  size_t allowed = bytes.size();
  if (faults.failWriteAfter >= 0) {
    const uint64_t limit = static_cast<uint64_t>(faults.failWriteAfter);
    allowed = alreadyWritten >= limit ? 0 : std::min<uint64_t>(allowed, limit - alreadyWritten);
  }
  size_t done = 0;
  while (done < allowed) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, allowed - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return -1;
    done += static_cast<size_t>(wrote);
  }
  if (done < bytes.size()) {
    errno = ENOSPC;
    return -1;
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

void setQueryFileFaults(const QueryFileFaults& next) { faults = next; }

namespace detail {

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

KyStatus ReplacingFile::fail(const char* what, const std::string& path, int savedErrno) {
  addSystemError(std::string(what) + " '" + path + "'", savedErrno);
  return 1;
}

KyStatus ReplacingFile::create(const std::string& target) {
  target_ = resolvedTarget(target);
  const size_t slash = target_.rfind('/');
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string pattern = directoryOf(target_) + "/." + name + ".XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return fail("Cannot create a file beside", target_, errno);
  fd_ = fd;
  temporary_ = pattern;
  // The new file takes the old one's permissions, or those a new file gets.
  struct stat info;
  const mode_t mode = stat(target_.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
  if (fchmod(fd_, mode) != 0) return fail("Cannot set the permissions of", temporary_, errno);
  return 0;
}

KyStatus ReplacingFile::write(std::string_view bytes) {
  buffer_.append(bytes);
  return buffer_.size() >= kWriteBlock ? flushBuffer() : 0;
}

KyStatus ReplacingFile::flushBuffer() {
  if (writeAll(fd_, buffer_, written_) < 0) return fail("Cannot write", target_, errno);
  written_ += buffer_.size();
  buffer_.clear();
  return 0;
}

KyStatus ReplacingFile::commit() {
  if (flushBuffer() != 0) return 1;
  if (::fsync(fd_) != 0) return fail("Cannot flush", target_, errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail("Cannot close", target_, errno);
  if (faults.beforeRename != nullptr && !faults.beforeRename()) {
    addUtilityError(kUtlFileError, "The save of '" + target_ + "' was interrupted.");
    return 1;
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0)
    return fail("Cannot replace", target_, errno);
  temporary_.clear();
  // The rename itself reaches the disk with its directory; a file system that cannot flush a
  // directory has still renamed.
  const int directory = ::open(directoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    (void)::fsync(directory);
    ::close(directory);
  }
  return 0;
}

}  // namespace detail
