/*
 * Wraps POSIX calls for files, paths, listings, modules and a stop flag, mostly as functions that
 * record an error and return 1 when they fail. An open file is a heap-allocated BosFile that goes
 * from bosFileOpen through the read, write and seek calls to bosFileClose, which frees it. The
 * listings share one path: the first call collects the names into a BosFind, and nextName hands
 * out one per call until it frees the BosFind. Text results go into caller buffers whose size must
 * include the terminating zero.
 */
#include "util/bos.h"

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <mntent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "util/failure.h"
#include "util/text.h"

struct BosFile {
  int fd = -1;
};

// A listing in progress: names is filled completely by the first call and next is the index of the
// name to hand out, so later changes on disk are not seen.
struct BosFind {
  std::vector<std::string> names;
  size_t next = 0;
};

namespace {

std::atomic<int> abortRequested{0};

KyStatus badArgument(const std::string& why) {
  addUtilityError(kUtlBadArgument, why);
  return 1;
}

KyStatus systemFailure(const std::string& what, const char* path) {
  addSystemError(what + " '" + (path != nullptr ? path : "") + "'", errno);
  return 1;
}

// Copies `text` into out/size whole, or fails with 30044 and leaves out untouched.
KyStatus copyOut(const std::string& text, char* out, size_t size) {
  // The >= keeps room for the terminating zero: a text of 5 characters needs a size of at least 6.
  if (out == nullptr || text.size() >= size)
    return badArgument("Buffer too small for '" + text + "'.");
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 0;
}

int openFlags(uint16_t mode) {
  switch (mode) {
    case kBosRead:
      return O_RDONLY;
    case kBosCreate:
      return O_RDWR | O_CREAT;
    case kBosReadWrite:
      return O_RDWR;
    case kBosReplace:
      return O_RDWR | O_CREAT | O_TRUNC;
    default:
      return -1;
  }
}

KyStatus openTemporary(char* path, size_t size, BosFile** file) {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  std::string name = std::string(dir) + "/ztsqlXXXXXX";
  if (path == nullptr || name.size() >= size)
    return badArgument("Buffer too small for a temporary file name.");
  // Creates and opens the file in one step, so no other process can take the name in between;
  // O_CLOEXEC closes the descriptor when the process runs another program.
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return systemFailure("Cannot create a temporary file in", dir);
  std::memcpy(path, name.c_str(), name.size() + 1);
  *file = new BosFile{fd};
  return 0;
}

// Moves the listing's next name out, or ends the listing.
KyStatus nextName(BosFind** cursor, char* name, size_t size) {
  BosFind* find = *cursor;
  if (find->next >= find->names.size()) {
    // Also sets the caller's cursor to null, so a further call with it starts a new listing.
    bosFindCancel(cursor);
    if (size > 0) name[0] = '\0';
    return 0;
  }
  const std::string& next = find->names[find->next++];
  if (next.size() >= size) return badArgument("Buffer too small for '" + next + "'.");
  std::memcpy(name, next.c_str(), next.size() + 1);
  return 0;
}

// Runs collect only while *cursor is null; later calls just take the next name, and their pattern
// or directory is not looked at. A failing collect leaves *cursor null, because the unique_ptr
// still owns the new BosFind and frees it.
template <typename Collect>
KyStatus listing(BosFind** cursor, char* name, size_t size, Collect&& collect) {
  if (cursor == nullptr || name == nullptr || size == 0) return badArgument("No listing buffer.");
  if (*cursor == nullptr) {
    try {
      auto fresh = std::make_unique<BosFind>();
      if (collect(fresh->names) != 0) return 1;
      *cursor = fresh.release();
    } catch (const std::bad_alloc&) {
      addOutOfMemoryError();
      return 1;
    }
  }
  return nextName(cursor, name, size);
}

bool isDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isRegularFile(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

const char* lastComponent(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// File systems that hold no user files.
bool isPseudoFileSystem(const char* type) {
  // Types are compared whole, so one not listed here, such as tmpfs, counts as a real file system.
  static const char* const kPseudo[] = {
      "proc",    "sysfs",       "cgroup", "cgroup2",    "devpts",   "mqueue",  "securityfs",
      "debugfs", "tracefs",     "pstore", "bpf",        "configfs", "fusectl", "hugetlbfs",
      "autofs",  "binfmt_misc", "nsfs",   "rpc_pipefs", "efivarfs", "devtmpfs"};
  for (const char* pseudo : kPseudo) {
    if (std::strcmp(type, pseudo) == 0) return true;
  }
  return false;
}

}  // namespace

// ---- files

KyStatus bosFileOpen(const char* path, uint16_t mode, BosFile** file) {
  if (mode == kBosTemporary) return badArgument("A temporary file needs a name buffer.");
  // The const can be dropped because only the temporary mode writes to path, and that mode was
  // refused above.
  return bosFileOpen(const_cast<char*>(path), 0, mode, file);
}

KyStatus bosFileOpen(char* path, size_t size, uint16_t mode, BosFile** file) {
  if (file == nullptr) return badArgument("No file handle to fill.");
  *file = nullptr;
  if (mode == kBosTemporary) return openTemporary(path, size, file);
  const int flags = openFlags(mode);
  if (flags < 0) return badArgument("Unknown file mode " + std::to_string(mode) + ".");
  if (path == nullptr || *path == '\0') return badArgument("No file name given.");
  // 0644 matters only when O_CREAT makes a new file, and the process umask is taken off it.
  const int fd = open(path, flags | O_CLOEXEC, 0644);
  if (fd < 0) return systemFailure("Cannot open", path);
  // open accepts a directory for reading only, so this check is needed after it and must close the
  // descriptor again.
  if (isDirectory(path)) {
    close(fd);
    return badArgument(std::string("Not a file: '") + path + "'.");
  }
  *file = new BosFile{fd};
  return 0;
}

KyStatus bosFileRead(BosFile* file, void* buffer, uint32_t size, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (file == nullptr) return badArgument("No open file.");
  ssize_t got;
  do {
    // A signal that arrives before any data is no failure, so the read is repeated. A count below
    // size need not mean the end of the file.
    got = read(file->fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return systemFailure("Cannot read", "");
  if (done != nullptr) *done = static_cast<uint32_t>(got);
  return 0;
}

KyStatus bosFileWrite(BosFile* file, const void* data, uint32_t size) {
  if (file == nullptr) return badArgument("No open file.");
  const auto* bytes = static_cast<const unsigned char*>(data);
  // write may take fewer bytes than asked: if 60 of 100 are taken, the next call gets bytes + 60
  // and a size of 40. A failure part way leaves the earlier bytes written.
  for (uint32_t done = 0; done < size;) {
    const ssize_t wrote = write(file->fd, bytes + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return systemFailure("Cannot write", "");
    done += static_cast<uint32_t>(wrote);
  }
  return 0;
}

KyStatus bosFileSeek(BosFile* file, uint64_t offset) {
  if (file == nullptr) return badArgument("No open file.");
  if (lseek(file->fd, static_cast<off_t>(offset), SEEK_SET) < 0)
    return systemFailure("Cannot seek", "");
  return 0;
}

KyStatus bosFileClose(BosFile* file) {
  if (file == nullptr) return 0;
  // close is not repeated on failure, since Linux has released the descriptor by then. The struct
  // is deleted either way, so the caller must not use the handle again after a 1.
  const int result = close(file->fd);
  delete file;
  if (result != 0) return systemFailure("Cannot close", "");
  return 0;
}

KyStatus bosFileDelete(const char* path) {
  if (path == nullptr || *path == '\0') return badArgument("No file name given.");
  if (unlink(path) != 0) return systemFailure("Cannot delete", path);
  return 0;
}

// ---- paths

int bosexist(const char* path) {
  struct stat info;
  return (path != nullptr && *path != '\0' && stat(path, &info) == 0) ? 1 : 0;
}

KyStatus bospath(char* path, size_t size, const char* extension) {
  if (path == nullptr || extension == nullptr) return badArgument("No path given.");
  const char* name = lastComponent(path);
  // Only the last component is searched, so with "csv" the path "data.d/file" becomes
  // "data.d/file.csv". Any period there counts, even a leading one: ".profile" is left alone.
  if (std::strchr(name, '.') != nullptr || *extension == '\0') return 0;
  return copyOut(std::string(path) + "." + extension, path, size);
}

KyStatus bosfpath(const char* path, char* out, size_t size) {
  if (path == nullptr) return badArgument("No path given.");
  std::string full;
  if (*path != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr)
      return systemFailure("Cannot read the current directory", "");
    full = cwd;
    full += '/';
  }
  full += path;
  std::vector<std::string> parts;
  // Splits at each '/' and keeps a stack of names. From "/a/b" the path "../c/./d" becomes
  // "/a/b/../c/./d": b is pushed and popped again, "." is dropped, and "/a/c/d" remains. At the
  // root ".." removes nothing.
  for (size_t at = 0; at <= full.size();) {
    size_t slash = full.find('/', at);
    if (slash == std::string::npos) slash = full.size();
    const std::string part = full.substr(at, slash - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string joined;
  for (const std::string& part : parts) joined += "/" + part;
  // A trailing '/' survives, so an empty path gives the current directory with a '/' at its end.
  if (joined.empty() || (!full.empty() && full.back() == '/')) joined += '/';
  return copyOut(joined, out, size);
}

KyStatus bosParseName(char* path, char* name, size_t nameSize, char* extension,
                      size_t extensionSize) {
  if (path == nullptr) return badArgument("No path given.");
  const char* base = lastComponent(path);
  // The last period decides: "a/b.tar.gz" splits into path "a/", name "b.tar" and extension "gz".
  const char* dot = std::strrchr(base, '.');
  // A leading period names a hidden file; it starts no extension.
  if (dot == base) dot = nullptr;
  // stem and ext are copies, and both sizes are checked before anything is written, so a failure
  // changes none of the buffers.
  const std::string stem(base,
                         dot != nullptr ? static_cast<size_t>(dot - base) : std::strlen(base));
  const std::string ext = dot != nullptr ? std::string(dot + 1) : std::string();
  if ((name != nullptr && stem.size() >= nameSize) ||
      (extension != nullptr && ext.size() >= extensionSize)) {
    return badArgument(std::string("A part of '") + path + "' is too long.");
  }
  if (name != nullptr) std::memcpy(name, stem.c_str(), stem.size() + 1);
  if (extension != nullptr) std::memcpy(extension, ext.c_str(), ext.size() + 1);
  path[base - path] = '\0';
  return 0;
}

KyStatus bosgtcwd(char* out, size_t size) {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr)
    return systemFailure("Cannot read the current directory", "");
  std::string text = cwd;
  if (text.back() != '/') text += '/';
  return copyOut(text, out, size);
}

KyStatus bosstcwd(const char* path, uint16_t mode) {
  if (mode < 1 || mode > 3)
    return badArgument("Unknown directory mode " + std::to_string(mode) + ".");
  if (path == nullptr || *path == '\0') return 0;
  // The current directory belongs to the whole process, so this also changes what bosfpath and
  // bosgtcwd give in other threads.
  if (chdir(path) != 0) return systemFailure("Cannot change to directory", path);
  return 0;
}

size_t bosdate(char* out, size_t size) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  char text[40];
  // tm_year counts from 1900 and tm_mon from 0. The text has 26 characters: 10 for the date, 8 for
  // the time, 6 for the microseconds and 2 separators.
  const int length =
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06ld", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                    static_cast<long>(now.tv_usec));
  if (out == nullptr || static_cast<size_t>(length) >= size) return 0;
  std::memcpy(out, text, static_cast<size_t>(length) + 1);
  return static_cast<size_t>(length);
}

// ---- listings

KyStatus bosFindFiles(BosFind** cursor, const char* pattern, char* name, size_t size) {
  return listing(cursor, name, size, [&](std::vector<std::string>& names) -> KyStatus {
    if (pattern == nullptr || *pattern == '\0') return badArgument("No file pattern given.");
    glob_t found{};
    const int result = glob(pattern, 0, nullptr, &found);
    // No match is an empty listing, not an error.
    if (result != 0 && result != GLOB_NOMATCH) {
      globfree(&found);
      return badArgument(std::string("Cannot list '") + pattern + "'.");
    }
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      // glob returns paths with the pattern's directory part; only the last component is kept, so
      // the caller must add the directory again to open the file.
      if (isRegularFile(found.gl_pathv[i])) names.emplace_back(lastComponent(found.gl_pathv[i]));
    }
    globfree(&found);
    return 0;
  });
}

KyStatus bosGetDirectoryNames(BosFind** cursor, const char* directory, char* name, size_t size) {
  return listing(cursor, name, size, [&](std::vector<std::string>& names) -> KyStatus {
    const char* where = (directory == nullptr || *directory == '\0') ? "." : directory;
    DIR* dir = opendir(where);
    if (dir == nullptr) return systemFailure("Cannot list", where);
    std::set<std::string> sorted;
    const std::string prefix = std::string(where) + "/";
    while (struct dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      // d_name is a bare name, so stat needs the directory in front.
      if (isDirectory(prefix + entry->d_name)) sorted.insert(entry->d_name);
    }
    closedir(dir);
    names.assign(sorted.begin(), sorted.end());
    return 0;
  });
}

KyStatus bosGetFileSystems(BosFind** cursor, char* name, size_t size) {
  return listing(cursor, name, size, [&](std::vector<std::string>& names) -> KyStatus {
    FILE* mounts = setmntent("/proc/self/mounts", "r");
    if (mounts == nullptr) return systemFailure("Cannot read", "/proc/self/mounts");
    std::set<std::string> seen;
    struct mntent entry;
    char line[4096];
    while (getmntent_r(mounts, &entry, line, sizeof line) != nullptr) {
      // Pseudo types are tested first and so do not enter seen: a real file system mounted over an
      // autofs directory is still listed. A second real mount on the same directory is dropped.
      if (isPseudoFileSystem(entry.mnt_type) || !seen.insert(entry.mnt_dir).second) continue;
      names.emplace_back(entry.mnt_dir);
    }
    endmntent(mounts);
    return 0;
  });
}

void bosFindCancel(BosFind** cursor) {
  if (cursor == nullptr) return;
  delete *cursor;
  *cursor = nullptr;
}

// ---- modules

size_t bosdllname(const char* module, char* out, size_t size) {
  const std::string file = moduleFileName(module != nullptr ? module : "");
  if (out == nullptr || file.size() >= size) return 0;
  std::memcpy(out, file.c_str(), file.size() + 1);
  return file.size();
}

void* bosLoadLibrary(const char* module, int /*flags*/) {
  return module != nullptr ? loadModule(module, nullptr) : nullptr;
}

void* bosGetProcAddress(void* module, const char* symbol) { return moduleSymbol(module, symbol); }

void bosFreeLibrary(void* module) { freeModule(module); }

// ---- the stop request

int bosabort() { return abortRequested.load(std::memory_order_relaxed); }

ZT_EXTERN_C ZT_EXPORT void kySetAbort(int requested) {
  // Any nonzero value is stored as 1. Reading with bosabort does not clear the flag; it stays
  // until the host passes 0.
  abortRequested.store(requested != 0 ? 1 : 0, std::memory_order_relaxed);
}
