// A save that fails (a directory that cannot be written, a full file system, a save
// interrupted before the new file replaces the old) reports the failure, leaves the old file
// whole and readable under its name, and leaves no half-written file behind.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "queryfile_fixture.h"

namespace {

using qftest::fileBytes;
using qftest::QueryFileDir;
using qftest::readQuery;
using qftest::u;

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return names;
  while (dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(listing);
  return names;
}

const std::string kOldFile =
    "KYT 5.0.4 for Old\r\nSELECT old;\r\n[PAGE_LAYOUT]\r\nLAYOUT\r\n\r\n[PARAMETERS]\r\n"
    "\r\n[DEFINITION]\r\nDEF\r\n\r\n[USER COMMANDS]\r\n";

// A directory of its own file system (tmpfs), of `kilobytes` size, made read-only on request.
class MountedDir : public QueryFileDir {
 protected:
  bool mountHere(const std::string& options) {
    mount_ = path("mnt");
    if (mkdir(mount_.c_str(), 0755) != 0) return false;
    if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      reason_ = std::strerror(errno);
      return false;
    }
    mounted_ = true;
    return true;
  }
  bool remountReadOnly() {
    return ::mount("tmpfs", mount_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  void TearDown() override {
    if (mounted_) umount2(mount_.c_str(), MNT_DETACH);
    QueryFileDir::TearDown();
  }
  // Saves over `file` and checks that it failed with the old file untouched.
  void expectFailedSaveKeepsOld(const std::string& file, const std::string& statement) {
    const auto before = namesIn(mount_.empty() ? dir_ : mount_);
    kyErrorClearAll();
    EXPECT_EQ(sqlWriteQueryFile(u(statement), u(file), nullptr, u(file), u("New"), nullptr), 1);
    EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_FILE_ERROR) << qftest::lastErrorText();
    EXPECT_EQ(fileBytes(file), kOldFile);
    EXPECT_EQ(readQuery(file).statement, "SELECT old");
    EXPECT_EQ(namesIn(mount_.empty() ? dir_ : mount_), before);
  }
  std::string mount_;
  std::string reason_;
  bool mounted_ = false;
};

TEST_F(MountedDir, ADirectoryThatCannotBeWritten) {
  if (geteuid() != 0) {
    // Without root, the directory's permissions are enough.
    const std::string file = path("q.KYF");
    qftest::putFile(file, kOldFile);
    ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
    expectFailedSaveKeepsOld(file, "SELECT new");
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    return;
  }
  // Root writes into any directory whatever its permissions: a read-only file system refuses.
  ASSERT_TRUE(mountHere("size=1m")) << "cannot mount a tmpfs: " << reason_;
  const std::string file = mount_ + "/q.KYF";
  qftest::putFile(file, kOldFile);
  ASSERT_TRUE(remountReadOnly());
  expectFailedSaveKeepsOld(file, "SELECT new");
  EXPECT_NE(qftest::lastErrorText().find("Read-only"), std::string::npos)
      << qftest::lastErrorText();
}

TEST_F(MountedDir, AFullFileSystem) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; the hook test remains";
  ASSERT_TRUE(mountHere("size=256k")) << "cannot mount a tmpfs: " << reason_;
  const std::string file = mount_ + "/q.KYF";
  qftest::putFile(file, kOldFile);
  // A statement larger than the whole file system.
  std::string statement = "SELECT ";
  while (statement.size() < (1u << 20)) statement += "a_column, ";
  statement += "1";
  expectFailedSaveKeepsOld(file, statement);
  EXPECT_NE(qftest::lastErrorText().find("No space left"), std::string::npos)
      << qftest::lastErrorText();
  // Once there is room again the save goes through.
  EXPECT_EQ(sqlWriteQueryFile(u("SELECT new"), u(file), nullptr, u(file), u("New"), nullptr), 0);
  EXPECT_EQ(readQuery(file).statement, "SELECT new");
  EXPECT_EQ(namesIn(mount_), std::set<std::string>{"q.KYF"});
}

// The file layer's hook fails a write part way, as a full disk does, at several points of the
// file: the header, the copied host lines, the end.
TEST_F(QueryFileDir, AFullDiskAtAnyPointOfTheSave) {
  const std::string file = path("q.KYF");
  for (int64_t limit : {size_t{0}, size_t{10}, size_t{40}, size_t{60}, kOldFile.size() - 1}) {
    qftest::putFile(file, kOldFile);
    QueryFileFaults faults;
    faults.failWriteAfter = limit;
    setQueryFileFaults(faults);
    kyErrorClearAll();
    EXPECT_EQ(sqlWriteQueryFile(u("SELECT new"), u(file), nullptr, u(file), u("New"), nullptr), 1)
        << limit;
    EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_FILE_ERROR);
    EXPECT_EQ(fileBytes(file), kOldFile) << limit;
    EXPECT_EQ(namesIn(dir_), std::set<std::string>{"q.KYF"}) << limit;
  }
  setQueryFileFaults({});
  EXPECT_EQ(sqlWriteQueryFile(u("SELECT new"), u(file), nullptr, u(file), u("New"), nullptr), 0);
  EXPECT_EQ(readQuery(file).statement, "SELECT new");
}

bool refuseRename() { return false; }
bool endProcess() { _exit(7); }

// The process ends after the new file is on disk and before it replaces the old one: the old
// file is whole under its name, and the new one lies beside it under another name.
TEST_F(QueryFileDir, AnInterruptedSaveKeepsTheOldFile) {
  const std::string file = path("q.KYF");
  qftest::putFile(file, kOldFile);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    QueryFileFaults faults;
    faults.beforeRename = endProcess;
    setQueryFileFaults(faults);
    (void)sqlWriteQueryFile(u("SELECT new"), u(file), nullptr, u(file), u("New"), nullptr);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(fileBytes(file), kOldFile);
  EXPECT_EQ(readQuery(file).statement, "SELECT old");
  const auto names = namesIn(dir_);
  ASSERT_EQ(names.size(), 2u);
  const std::string left = *names.begin();  // ".q.KYF.XXXXXX" sorts first
  EXPECT_EQ(left.rfind(".q.KYF.", 0), 0u) << left;
  EXPECT_NE(fileBytes(path(left)).find("SELECT new;"), std::string::npos);

  // Interrupted inside the process: reported, and the new file is removed.
  ASSERT_EQ(unlink(path(left).c_str()), 0);
  QueryFileFaults faults;
  faults.beforeRename = refuseRename;
  setQueryFileFaults(faults);
  EXPECT_EQ(sqlWriteQueryFile(u("SELECT new"), u(file), nullptr, u(file), u("New"), nullptr), 1);
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_FILE_ERROR);
  EXPECT_EQ(fileBytes(file), kOldFile);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"q.KYF"});
}

// The replaced file keeps its permissions, and a link to it stays a link.
TEST_F(QueryFileDir, AReplacedFileKeepsItsModeAndLinks) {
  const std::string file = path("q.KYF");
  qftest::putFile(file, kOldFile);
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(symlink(file.c_str(), path("link.KYF").c_str()), 0);
  const std::string link = path("link.KYF");
  ASSERT_EQ(sqlWriteQueryFile(u("SELECT new"), u(link), nullptr, u(link), u("New"), nullptr), 0);
  struct stat info;
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(readQuery(file).statement, "SELECT new");
  EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"link.KYF", "q.KYF"}));
}

}  // namespace
