/*
 * Exercises KyTmpFile: space is reserved with tmpFindSpace, filled by tmpWrite or through
 * tmpPointer, read back, and given up with tmpFreeSpace or tmpTruncate. A parameterized test runs
 * long random sequences against an in-memory map, and the tests after it pin single rules such as
 * caching, open-ended space, misuse and disk failures. The helpers make random bytes, move them in
 * and out, and convert sizes. Positions count units of kTmpUnit bytes, while sizes and offsets
 * count bytes. Failed calls leave entries in a per-thread error list, so the tests that provoke
 * failures clear it.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "util/util.h"

namespace {

// Keeps the low byte of each random number, so zero bytes occur too. The callers seed the
// generator with fixed values, which makes a failing run repeatable.
std::string pattern(std::mt19937& random, size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::string readBack(KyTmpFile& file, uint32_t position, size_t size) {
  std::string bytes(size, '\0');
  // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
  // function that returns a string. After a failed read the caller still gets `size` bytes to
  // compare.
  EXPECT_EQ(file.tmpRead(position, bytes.data(), static_cast<uint32_t>(size)), 0)
      << "read at " << position;
  return bytes;
}

// Writes through tmpPointer stretches, the way records are written that cross blocks.
void writeByStretches(KyTmpFile& file, uint32_t position, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    unsigned char* at = nullptr;
    uint32_t length = 0;
    // The record's position stays fixed and `done` moves as a byte offset from it. An ASSERT here
    // leaves only this helper; the calling test goes on.
    ASSERT_EQ(file.tmpPointer(position, done, true, &at, &length), 0);
    // A stretch of length 0 would leave `done` unchanged and the loop would never end.
    ASSERT_GT(length, 0u);
    // A stretch may reach beyond the record, so the copy is cut to the bytes still left.
    const size_t piece = std::min<size_t>(length, bytes.size() - done);
    std::memcpy(at, bytes.data() + done, piece);
    done += piece;
  }
}

// Rounds up to whole units, with at least one even for size 0. With 16-byte units, 16 bytes take 1
// unit and 17 bytes take 2.
uint64_t unitsOf(size_t size) { return std::max<uint64_t>(1, (size + kTmpUnit - 1) / kTmpUnit); }

// The file against a model of the records in use, under random writes, frees, reuse and
// truncation, with a cache far smaller than the data so that blocks go to disk and come back.
class TmpFileModel : public ::testing::TestWithParam<uint32_t> {};

TEST_P(TmpFileModel, ContentsSurviveRandomWriteFreeReuseTruncate) {
  KyTmpFile file(GetParam(), kTmpSmallCache);
  // Ordered by position, which the overlap check and the truncation below depend on.
  std::map<uint32_t, std::string> live;  // position -> bytes
  std::mt19937 random(GetParam());
  size_t reused = 0;
  std::map<uint32_t, bool> everFreed;
  for (int step = 0; step < 4000; ++step) {
    // Out of 20 values, 11 write, 6 free, 2 read and 1 may truncate. An empty map always leads to
    // a write, so the later branches never take a remainder by zero.
    const unsigned action = random() % 20;
    if (action < 11 || live.empty()) {
      // One record in eight may be up to 20000 bytes and so span many blocks; the others stay at
      // 400 bytes or less.
      const size_t size = (random() % 8 == 0) ? 1 + random() % 20000 : 1 + random() % 400;
      uint32_t position = 0;
      ASSERT_EQ(file.tmpFindSpace(static_cast<uint32_t>(size), &position), 0);
      ASSERT_NE(position, 0u);
      ASSERT_NE(position, kTmpNoPosition);
      // The new space overlaps no record in use.
      auto after = live.lower_bound(position);
      // Records in the map do not overlap each other, so checking the two neighbours is enough.
      // The next one must start at or after the end of the new space; a record at the same
      // position fails too.
      if (after != live.end()) {
        ASSERT_GE(after->first, position + unitsOf(size)) << "step " << step;
      }
      if (after != live.begin()) {
        auto before = std::prev(after);
        ASSERT_LE(before->first + unitsOf(before->second.size()), position) << "step " << step;
      }
      // Counts only spaces that start exactly where a freed record started.
      if (everFreed.count(position) != 0) ++reused;
      const std::string bytes = pattern(random, size);
      if (random() % 2 == 0) {
        ASSERT_EQ(file.tmpWrite(position, bytes.data(), static_cast<uint32_t>(size)), 0);
      } else {
        writeByStretches(file, position, bytes);
      }
      live[position] = bytes;
    } else if (action < 17) {
      auto victim = std::next(live.begin(), static_cast<long>(random() % live.size()));
      // The free must come before the erase, since it reads position and size from the map entry.
      ASSERT_EQ(file.tmpFreeSpace(victim->first, static_cast<uint32_t>(victim->second.size())), 0);
      everFreed[victim->first] = true;
      live.erase(victim);
    } else if (action < 19) {
      auto probe = std::next(live.begin(), static_cast<long>(random() % live.size()));
      ASSERT_EQ(readBack(file, probe->first, probe->second.size()), probe->second)
          << "step " << step << " position " << probe->first;
      // A piece in the middle, through the offset.
      if (probe->second.size() > 10) {
        std::string middle(5, '\0');
        // Offset 3 is not on a unit boundary, so this also covers reads that start inside a unit.
        ASSERT_EQ(file.tmpRead(probe->first, middle.data(), 5, 3), 0);
        ASSERT_EQ(middle, probe->second.substr(3, 5));
      }
    } else if (random() % 4 == 0) {
      auto cut = std::next(live.begin(), static_cast<long>(random() % live.size()));
      const uint32_t at = cut->first;
      ASSERT_EQ(file.tmpTruncate(at), 0);
      // Truncation gives up everything from `at` on, and the map's order makes that the tail
      // starting at `cut`.
      live.erase(cut, live.end());
      ASSERT_LE(file.endPosition(), at);
    }
  }
  // Without this check a file that only ever grew would pass all the comparisons above.
  EXPECT_GT(reused, 0u) << "freed space was never handed out again";
  for (const auto& [position, bytes] : live) {
    ASSERT_EQ(readBack(file, position, bytes.size()), bytes) << "position " << position;
  }
  ASSERT_EQ(file.tmpTruncate(0), 0);
  // An empty file ends at 1, not 0, because position 0 is never handed out.
  EXPECT_EQ(file.endPosition(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, TmpFileModel, ::testing::Values(512u, 4096u, 8192u));

TEST(TmpFile, ReadsPointersAcrossBlocksAndFromTheCacheAgree) {
  KyTmpFile file(512, kTmpSmallCache);
  std::mt19937 random(7);
  const std::string bytes = pattern(random, 5000);
  uint32_t position = 0;
  ASSERT_EQ(file.tmpFindSpace(5000, &position), 0);
  ASSERT_EQ(file.tmpWrite(position, bytes.data(), 5000), 0);
  // Read the same stretch repeatedly, so that it is read past the cache first and then kept.
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(readBack(file, position, 5000), bytes);
  size_t done = 0;
  std::string seen;
  while (done < bytes.size()) {
    unsigned char* at = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(file.tmpPointer(position, done, false, &at, &length), 0);
    // The last stretch may run past the record into the rest of its last unit, so only the
    // record's bytes are kept. Adding the full length to `done` then still ends the loop.
    seen.append(reinterpret_cast<char*>(at), std::min<size_t>(length, bytes.size() - done));
    done += length;
  }
  EXPECT_EQ(seen, bytes);
  // A read stretch ends with the space in use.
  unsigned char* at = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(file.tmpPointer(position, 4990, false, &at, &length), 0);
  // With 16-byte units, 5000 bytes take 313 units. From position 1 the space ends at unit 314,
  // byte 5024, and offset 4990 is byte 5006, so at most 18 bytes may be offered.
  EXPECT_LE(length, file.endPosition() * kTmpUnit - (position * kTmpUnit + 4990));
}

// Read system calls of this process so far (Linux accounting).
uint64_t readCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  ADD_FAILURE() << "no read count in /proc/self/io";
  return 0;
}

TEST(TmpFile, SequentialSmallReadsComeFromTheCache) {
  KyTmpFile file(8192, kTmpSmallCache);
  std::vector<uint32_t> positions;
  const std::string record(100, 'r');
  for (int i = 0; i < 20000; ++i) {  // about 2 MB: far more than the 64 KB cache
    uint32_t position = 0;
    ASSERT_EQ(file.tmpFindSpace(100, &position), 0);
    ASSERT_EQ(file.tmpWrite(position, record.data(), 100), 0);
    positions.push_back(position);
  }
  // Taken after all the writes, so that only the reading loop is measured, along with the few
  // reads that readCalls itself makes.
  const uint64_t before = readCalls();
  char buffer[100];
  for (uint32_t position : positions) ASSERT_EQ(file.tmpRead(position, buffer, 100), 0);
  const uint64_t calls = readCalls() - before;
  // About 80 records share a block; each block costs at most two reads.
  EXPECT_LT(calls, positions.size() / 10) << calls << " reads for " << positions.size();
}

TEST(TmpFile, OpenEndedSpaceEndsWhereTheCallerSays) {
  KyTmpFile file(1024);
  uint32_t before = 0;
  ASSERT_EQ(file.tmpFindSpace(100, &before), 0);
  uint32_t open = 0;
  // An open-ended space has no size yet. It lasts until it is ended explicitly or by the next
  // request, and both ways are checked here.
  ASSERT_EQ(file.tmpFindSpace(kTmpOpenEnded, &open), 0);
  std::mt19937 random(3);
  const std::string value = pattern(random, 30000);
  writeByStretches(file, open, value);
  const uint32_t used = static_cast<uint32_t>(unitsOf(value.size()));
  // With kTmpOpenEnded as the size, the position names the new end instead of a space to free. The
  // 30000 bytes take 1875 units of 16, so the next space starts at open + 1875.
  ASSERT_EQ(file.tmpFreeSpace(open + used, kTmpOpenEnded), 0);
  EXPECT_EQ(file.endPosition(), open + used);
  uint32_t next = 0;
  ASSERT_EQ(file.tmpFindSpace(10, &next), 0);
  EXPECT_EQ(next, open + used);
  EXPECT_EQ(readBack(file, open, value.size()), value);

  // Without an explicit end, the next request ends the space after the last byte written.
  uint32_t second = 0;
  ASSERT_EQ(file.tmpFindSpace(kTmpOpenEnded, &second), 0);
  ASSERT_EQ(file.tmpWrite(second, "abcdefghijklmnopq", 17), 0);
  uint32_t third = 0;
  ASSERT_EQ(file.tmpFindSpace(4, &third), 0);
  // The 17 bytes written reach into a second unit, so the next space starts two units on.
  EXPECT_EQ(third, second + 2);
  EXPECT_EQ(readBack(file, second, 17), "abcdefghijklmnopq");
}

TEST(TmpFile, UnusedTailOfAReserveIsGivenBackAndReused) {
  const struct {
    uint32_t flags;
    bool reused;
  } cases[] = {{0, true}, {kTmpNoReuse, false}};
  for (const auto& c : cases) {
    KyTmpFile file(1024, c.flags);
    uint32_t reserve = 0, after = 0;
    ASSERT_EQ(file.tmpFindSpace(65440, &reserve), 0);  // a long value's reserve
    // A space behind the reserve keeps the freed tail away from the end of the file. It can then
    // come back only through reuse, not by the file getting shorter.
    ASSERT_EQ(file.tmpFindSpace(16, &after), 0);
    ASSERT_EQ(file.tmpWrite(after, "behind the reserve", 16), 0);
    ASSERT_EQ(file.tmpWrite(reserve, "short value", 11), 0);
    // Keep the first unit, give back the rest.
    ASSERT_EQ(file.tmpFreeSpace(reserve + 1, 65440 - kTmpUnit), 0);
    uint32_t next = 0;
    ASSERT_EQ(file.tmpFindSpace(1000, &next), 0);
    // With reuse the 1000 bytes go to the start of the freed tail; with kTmpNoReuse they must go
    // elsewhere.
    EXPECT_EQ(next == reserve + 1, c.reused) << "flags " << c.flags;
    ASSERT_EQ(file.tmpWrite(next, std::string(1000, 'n').data(), 1000), 0);
    EXPECT_EQ(readBack(file, reserve, 11), "short value");
    EXPECT_EQ(readBack(file, after, 16), "behind the reser");
  }
}

TEST(TmpFile, MisuseFailsWithItsMessage) {
  KyTmpFile file;
  uint32_t a = 0, b = 0;
  ASSERT_EQ(file.tmpFindSpace(64, &a), 0);
  ASSERT_EQ(file.tmpFindSpace(64, &b), 0);
  ASSERT_EQ(file.tmpFreeSpace(a, 64), 0);
  char buffer[64];
  const struct {
    const char* what;
    // The calls run while the array is initialized, in the order written, so the eight errors are
    // in the list before the first status is checked.
    KyStatus status;
  } cases[] = {
      {"second free of the same space", file.tmpFreeSpace(a, 64)},
      {"free overlapping a free extent", file.tmpFreeSpace(a + 2, 16)},
      {"free past the end", file.tmpFreeSpace(b, 128)},
      {"free of position 0", file.tmpFreeSpace(0, 16)},
      {"end of an open-ended space that is not open", file.tmpFreeSpace(b, kTmpOpenEnded)},
      {"read past the end", file.tmpRead(b, buffer, 64, 16)},
      {"write past the end", file.tmpWrite(b + 4, buffer, 16)},
      {"read at position 0", file.tmpRead(0, buffer, 1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.status, 1) << c.what;
  }
  KyErrorList* list = mdsGetPerThreadData(0);
  // The list may hold earlier entries of this thread, so only the last eight are examined.
  ASSERT_GE(list->count(), 8u);
  for (size_t i = list->count() - 8; i < list->count(); ++i) {
    EXPECT_EQ(list->at(i)->number(), kUtlTmpFileError) << list->at(i)->text();
  }
  list->clearAll();
  // The failures changed nothing: the space at b can still be used.
  EXPECT_EQ(file.tmpWrite(b, "ok", 2), 0);
}

TEST(TmpFile, InjectedFailuresFailOnceAndLoseNothing) {
  KyTmpFile file(512, kTmpSmallCache);
  uint32_t position = 0;
  ASSERT_EQ(file.tmpFindSpace(8, &position), 0);
  ASSERT_EQ(file.tmpWrite(position, "12345678", 8), 0);
  // The countdown is static, not tied to one object, and counts operations: with 2 the next one
  // passes and the one after it fails.
  KyTmpFile::failAfter(2);
  uint32_t other = 0;
  EXPECT_EQ(file.tmpFindSpace(8, &other), 0);     // the first operation passes
  EXPECT_EQ(file.tmpWrite(position, "x", 1), 1);  // the second fails
  EXPECT_EQ(KyErrorKeeper::getLastErrorNumber(), kUtlTmpFileError);
  EXPECT_EQ(file.tmpWrite(other, "abcdefgh", 8), 0);  // and only once
  EXPECT_EQ(readBack(file, position, 8), "12345678");
  KyTmpFile::failAfter(1);
  uint32_t refused = 0;
  EXPECT_EQ(file.tmpFindSpace(8, &refused), 1);

  // A disk that refuses writes: changed blocks stay in memory and the data stays readable.
  std::mt19937 random(11);
  std::map<uint32_t, std::string> written;
  // From here on changed blocks cannot leave the cache, so writing new ones must at some point
  // find no room.
  file.failFlushes(true);
  bool refusedOnce = false;
  for (int i = 0; i < 64 && !refusedOnce; ++i) {
    uint32_t at = 0;
    ASSERT_EQ(file.tmpFindSpace(400, &at), 0);
    const std::string bytes = pattern(random, 400);
    if (file.tmpWrite(at, bytes.data(), 400) != 0) {
      refusedOnce = true;
      break;
    }
    // Only accepted writes are recorded; nothing is expected of the space whose write was refused.
    written[at] = bytes;
  }
  EXPECT_TRUE(refusedOnce) << "a full cache with an unwritable disk must refuse new blocks";
  file.failFlushes(false);
  for (const auto& [at, bytes] : written) EXPECT_EQ(readBack(file, at, bytes.size()), bytes);
  mdsGetPerThreadData(0)->clearAll();
}

TEST(TmpFile, PositionsReachSixtyFourGigabytes) {
  KyTmpFile file;
  std::vector<uint32_t> starts;
  uint32_t position = 0;
  // Space is only counted until written, so the file stays sparse.
  while (file.tmpFindSpace(0xFFFFFFF0u, &position) == 0) starts.push_back(position);
  EXPECT_EQ(KyErrorKeeper::getLastErrorNumber(), kUtlTmpFileError);
  mdsGetPerThreadData(0)->clearAll();
  // Each request takes 0x0FFFFFFF units of 16 bytes. Sixteen of them fit in 32-bit positions, and
  // a seventeenth would pass the largest one.
  ASSERT_EQ(starts.size(), 16u);
  const uint32_t last = starts.back();
  EXPECT_GT(uint64_t{last} * kTmpUnit + 0xFFFFFF00u, uint64_t{63} << 30);
  // The offset lies 240 bytes before the end of the last space, so the eight bytes land just below
  // 64 GB.
  ASSERT_EQ(file.tmpWrite(last, "far away", 8, 0xFFFFFF00u), 0);
  ASSERT_EQ(file.tmpWrite(starts[0], "near", 4), 0);
  // Push both out of the cache and read them from the disk.
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(file.tmpWrite(starts[1], "fill", 4, uint64_t(i) * 8192), 0);
  char far[9] = {};
  ASSERT_EQ(file.tmpRead(last, far, 8, 0xFFFFFF00u), 0);
  EXPECT_STREQ(far, "far away");
  EXPECT_EQ(readBack(file, starts[0], 4), "near");
  ASSERT_EQ(file.tmpTruncate(starts[1]), 0);
  EXPECT_EQ(file.endPosition(), starts[1]);
}

TEST(TmpFile, TheFileIsNeverVisibleAndGoesWithTheObject) {
  char dir[] = "/tmp/zt_tmpfile_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const char* saved = getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string savedValue = saved != nullptr ? saved : "";
  // Must be set before the KyTmpFile is constructed, so that a file created there would show up in
  // the count.
  setenv("TMPDIR", dir, 1);
  auto entries = [&] {
    int count = 0;
    DIR* listing = opendir(dir);
    while (struct dirent* entry = readdir(listing)) count += entry->d_name[0] != '.';
    closedir(listing);
    return count;
  };
  {
    KyTmpFile file(512, kTmpSmallCache);
    for (int i = 0; i < 100; ++i) {  // enough to push blocks to the disk
      uint32_t position = 0;
      ASSERT_EQ(file.tmpFindSpace(500, &position), 0);
      ASSERT_EQ(file.tmpWrite(position, std::string(500, 'x').data(), 500), 0);
    }
    // Checked while the object is still alive; the check after the block covers what its
    // destructor leaves behind.
    EXPECT_EQ(entries(), 0);
  }
  EXPECT_EQ(entries(), 0);
  // The environment belongs to the whole process, so later tests would otherwise see a directory
  // that is gone.
  if (saved != nullptr) {
    setenv("TMPDIR", savedValue.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  rmdir(dir);
}

}  // namespace
