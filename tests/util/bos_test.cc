/*
 * Checks the file, path, directory and system helpers of util.h against the real file system.
 * Failing calls are expected to return 1, and several checks then read the reason from the
 * thread's error list, which the file and path tests clear at their end so that nothing leaks into
 * the next test. Tests that create files work in a fresh directory under /tmp. TMPDIR, the current
 * directory and the stop request outlast a single test, so each test that changes one puts it
 * back.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "util/util.h"

namespace {

// A scratch directory of this process, removed with its files at the end.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, so this must be a writable array.
    char name[] = "/tmp/zt_bos_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    // An empty list to begin with ties each error number checked later to a call of the test
    // itself.
    mdsGetPerThreadData(0)->clearAll();
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void makeFile(const std::string& name, const std::string& text = "x") const {
    // The temporary stream closes at the end of the statement, so the file is complete when
    // makeFile returns.
    std::ofstream(path(name)) << text;
  }
  std::string dir_;
};

TEST_F(ScratchDir, OpenModes) {
  BosFile* file = nullptr;
  const std::string missing = path("missing.txt");
  EXPECT_EQ(bosFileOpen(missing.c_str(), kBosRead, &file), 1);
  EXPECT_EQ(KyErrorKeeper::getLastErrorNumber(), kUtlFileNotFound);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(bosFileOpen(missing.c_str(), kBosReadWrite, &file), 1);
  EXPECT_EQ(KyErrorKeeper::getLastErrorNumber(), kUtlFileNotFound);
  // An unknown mode is reported as a bad argument even though the file is missing as well.
  EXPECT_EQ(bosFileOpen(missing.c_str(), 9, &file), 1);
  EXPECT_EQ(KyErrorKeeper::getLastErrorNumber(), kUtlBadArgument);
  EXPECT_EQ(bosFileOpen(dir_.c_str(), kBosRead, &file), 1);  // a directory is no file

  ASSERT_EQ(bosFileOpen(missing.c_str(), kBosCreate, &file), 0);
  ASSERT_EQ(bosFileWrite(file, "hello world", 11), 0);
  ASSERT_EQ(bosFileClose(file), 0);
  // Create keeps an existing file; replace empties it.
  ASSERT_EQ(bosFileOpen(missing.c_str(), kBosCreate, &file), 0);
  char buffer[32] = {};
  uint32_t done = 0;
  // Offset 6 skips "hello ", so a 32-byte read delivers just the five bytes of "world". A short
  // read is a success, and the end of the file shows as a success with zero bytes.
  ASSERT_EQ(bosFileSeek(file, 6), 0);
  ASSERT_EQ(bosFileRead(file, buffer, sizeof buffer, &done), 0);
  EXPECT_EQ(std::string(buffer, done), "world");
  ASSERT_EQ(bosFileRead(file, buffer, sizeof buffer, &done), 0);
  EXPECT_EQ(done, 0u);
  ASSERT_EQ(bosFileClose(file), 0);
  ASSERT_EQ(bosFileOpen(missing.c_str(), kBosReplace, &file), 0);
  ASSERT_EQ(bosFileRead(file, buffer, sizeof buffer, &done), 0);
  EXPECT_EQ(done, 0u);
  ASSERT_EQ(bosFileClose(file), 0);

  EXPECT_EQ(bosexist(missing.c_str()), 1);
  ASSERT_EQ(bosFileDelete(missing.c_str()), 0);
  EXPECT_EQ(bosexist(missing.c_str()), 0);
  EXPECT_EQ(bosFileDelete(missing.c_str()), 1);
  EXPECT_EQ(KyErrorKeeper::getLastErrorNumber(), kUtlFileNotFound);
  // Closing null counts as success, so cleanup code needs no check of its own.
  EXPECT_EQ(bosFileClose(nullptr), 0);
  mdsGetPerThreadData(0)->clearAll();
}

TEST_F(ScratchDir, TemporaryFileNameGoesIntoTheBuffer) {
  const char* saved = getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string savedValue = saved != nullptr ? saved : "";
  setenv("TMPDIR", dir_.c_str(), 1);
  // Eight bytes cannot hold even the directory part of the name, so the open has to fail before it
  // touches the buffer.
  char small[8] = "keep";
  BosFile* file = nullptr;
  EXPECT_EQ(bosFileOpen(small, sizeof small, kBosTemporary, &file), 1);
  EXPECT_STREQ(small, "keep");  // nothing written, nothing created
  char name[256] = "";
  ASSERT_EQ(bosFileOpen(name, sizeof name, kBosTemporary, &file), 0);
  // rfind with start 0 can match only at the beginning, which makes this a prefix test.
  EXPECT_EQ(std::string(name).rfind(dir_ + "/", 0), 0u) << name;
  ASSERT_EQ(bosFileWrite(file, "abc", 3), 0);
  ASSERT_EQ(bosFileClose(file), 0);
  EXPECT_EQ(bosexist(name), 1);  // the caller names and deletes it later
  // The first file still exists at this point, so the second call has to find another name.
  char second[256] = "";
  ASSERT_EQ(bosFileOpen(second, sizeof second, kBosTemporary, &file), 0);
  ASSERT_EQ(bosFileClose(file), 0);
  EXPECT_STRNE(name, second);
  // An unset TMPDIR is removed again rather than set to an empty text, which would be a different
  // state.
  if (saved != nullptr) {
    setenv("TMPDIR", savedValue.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  mdsGetPerThreadData(0)->clearAll();
}

struct ParseCase {
  const char* path;
  const char* directory;
  const char* name;
  const char* extension;
};

// The split falls after the last slash and then at the last dot of what follows: "/data/a.b.c"
// gives "/data/", "a.b" and "c". A dot in a directory name does not count, and a leading dot
// belongs to the name, so ".hidden" has no extension.
TEST(BosPaths, ParseNameLeavesTheDirectoryInThePath) {
  const ParseCase cases[] = {
      {"/data/sales.db", "/data/", "sales", "db"},
      {"sales.db", "", "sales", "db"},
      {"/data/archive.2024/sales", "/data/archive.2024/", "sales", ""},
      {"/data/a.b.c", "/data/", "a.b", "c"},
      {"/data/.hidden", "/data/", ".hidden", ""},
      {"/data/", "/data/", "", ""},
      {"", "", "", ""},
  };
  for (const ParseCase& c : cases) {
    char path[64], name[64], extension[16];
    // bosParseName shortens the path in place, so each case needs a writable copy.
    std::strcpy(path, c.path);
    ASSERT_EQ(bosParseName(path, name, sizeof name, extension, sizeof extension), 0) << c.path;
    EXPECT_STREQ(path, c.directory) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_STREQ(extension, c.extension) << c.path;
  }
  char path[] = "/data/file.longextension";
  // Room for three characters and the terminator, too little for "longextension".
  char extension[4];
  EXPECT_EQ(bosParseName(path, nullptr, 0, extension, sizeof extension), 1);
  EXPECT_STREQ(path, "/data/file.longextension");  // unchanged on failure
  mdsGetPerThreadData(0)->clearAll();
}

TEST(BosPaths, DefaultExtensionAndFullPath) {
  // The extension is added only when the last path component has no dot; the one in "/dir.v2/"
  // does not prevent it.
  const struct {
    const char* path;
    const char* result;
  } extensions[] = {
      {"report", "report.KYF"},
      {"report.old", "report.old"},
      {"/dir.v2/report", "/dir.v2/report.KYF"},
  };
  for (const auto& c : extensions) {
    char path[64];
    std::strcpy(path, c.path);
    ASSERT_EQ(bospath(path, sizeof path, "KYF"), 0);
    EXPECT_STREQ(path, c.result);
  }
  // "report.KYF" needs 11 bytes with its terminator and the buffer has 8, so the call fails and
  // leaves the path alone.
  char tight[8] = "report";
  EXPECT_EQ(bospath(tight, sizeof tight, "KYF"), 1);
  EXPECT_STREQ(tight, "report");

  // Dot components and doubled slashes disappear, ".." at the root stays at the root, and a
  // trailing slash is kept.
  const struct {
    const char* path;
    const char* full;
  } full[] = {
      {"/a/b/../c", "/a/c"},
      {"/a/./b//c", "/a/b/c"},
      {"/../..", "/"},
      {"/a/b/", "/a/b/"},
      {"/", "/"},
  };
  for (const auto& c : full) {
    char out[64];
    ASSERT_EQ(bosfpath(c.path, out, sizeof out), 0) << c.path;
    EXPECT_STREQ(out, c.full) << c.path;
  }
  char cwd[512], out[512];
  ASSERT_EQ(bosgtcwd(cwd, sizeof cwd), 0);
  // The trailing slash lets a relative path be appended directly, as the "x/y" check below does.
  EXPECT_EQ(cwd[std::strlen(cwd) - 1], '/');
  ASSERT_EQ(bosfpath("x/y", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), std::string(cwd) + "x/y");
  char tiny[2];
  EXPECT_EQ(bosfpath("/abc", tiny, sizeof tiny), 1);
  mdsGetPerThreadData(0)->clearAll();
}

TEST_F(ScratchDir, ChangeDirectoryAndListings) {
  mkdir(path("sub1").c_str(), 0700);
  mkdir(path("sub2").c_str(), 0700);
  makeFile("a.kyf");
  makeFile("b.kyf");
  makeFile("c.txt");
  char saved[512];
  ASSERT_EQ(bosgtcwd(saved, sizeof saved), 0);
  ASSERT_EQ(bosstcwd(dir_.c_str(), 2), 0);
  char now[512];
  ASSERT_EQ(bosgtcwd(now, sizeof now), 0);
  EXPECT_EQ(std::string(now), dir_ + "/");
  EXPECT_EQ(bosstcwd(path("nothing").c_str(), 3), 1);
  EXPECT_EQ(KyErrorKeeper::getLastErrorNumber(), kUtlFileNotFound);
  EXPECT_EQ(bosstcwd("", 1), 0);
  // Leaves the scratch directory before TearDown removes it. The listings below use absolute paths
  // and do not depend on the current directory.
  ASSERT_EQ(bosstcwd(saved, 3), 0);

  // Runs a listing to its end. The cursor starts null, each call delivers one name, and an empty
  // name marks the end, by which time the cursor must be null again. A failing call yields the set
  // "<failed>", which matches none of the expectations below. Names go into a set because the
  // order of a listing is not part of the check.
  auto collect = [](auto next) {
    std::set<std::string> names;
    BosFind* cursor = nullptr;
    char name[256];
    do {
      if (next(&cursor, name) != 0) return std::set<std::string>{"<failed>"};
      if (name[0] != '\0') names.insert(name);
    } while (name[0] != '\0');
    EXPECT_EQ(cursor, nullptr);
    return names;
  };
  const std::string pattern = path("*.kyf");
  EXPECT_EQ(collect([&](BosFind** c, char* n) { return bosFindFiles(c, pattern.c_str(), n, 256); }),
            (std::set<std::string>{"a.kyf", "b.kyf"}));
  // A pattern without a match is a success that delivers the empty name at once.
  const std::string none = path("*.none");
  EXPECT_TRUE(
      collect([&](BosFind** c, char* n) { return bosFindFiles(c, none.c_str(), n, 256); }).empty());
  // This listing takes a directory, not a pattern, and leaves out plain files as well as "." and
  // "..".
  EXPECT_EQ(
      collect([&](BosFind** c, char* n) { return bosGetDirectoryNames(c, dir_.c_str(), n, 256); }),
      (std::set<std::string>{"sub1", "sub2"}));
  // Only the root is checked, since the other file systems differ between machines.
  EXPECT_EQ(collect([&](BosFind** c, char* n) { return bosGetFileSystems(c, n, 256); }).count("/"),
            1u);

  // A cancelled listing frees its cursor.
  BosFind* cursor = nullptr;
  char name[256];
  // One of two matches has been read, so the cursor is still open and has to be cancelled.
  ASSERT_EQ(bosFindFiles(&cursor, pattern.c_str(), name, sizeof name), 0);
  EXPECT_NE(cursor, nullptr);
  bosFindCancel(&cursor);
  EXPECT_EQ(cursor, nullptr);
  mdsGetPerThreadData(0)->clearAll();
}

TEST(BosSystem, DateModulesAndTheStopRequest) {
  // 26 characters and the terminator. The point at index 19 leaves six digits of fraction.
  char date[27];
  ASSERT_EQ(bosdate(date, sizeof date), 26u);
  EXPECT_EQ(date[4], '-');
  EXPECT_EQ(date[10], ' ');
  EXPECT_EQ(date[19], '.');
  char small[10];
  EXPECT_EQ(bosdate(small, sizeof small), 0u);

  char file[32];
  // The result is the length without the terminator: 3 for "lib", 5 for the name and 3 for ".so".
  EXPECT_EQ(bosdllname("DUZOZ", file, sizeof file), 11u);
  EXPECT_STREQ(file, "libDUZOZ.so");
  EXPECT_EQ(bosLoadLibrary("zt_no_such_module", 1), nullptr);
  // Needs the shared library of the ODBC driver manager to be loadable on the machine.
  void* module = bosLoadLibrary("odbc", 1);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(bosGetProcAddress(module, "SQLConnect"), nullptr);
  bosFreeLibrary(module);

  EXPECT_EQ(bosabort(), 0);
  kySetAbort(1);
  EXPECT_NE(bosabort(), 0);
  // Without this the stop request would still be set for tests that run later in the process.
  kySetAbort(0);
  EXPECT_EQ(bosabort(), 0);
}

}  // namespace
