// KyTmpFile: a temporary file addressed by 32-bit positions, with a small cache of its blocks.
//
// What it keeps: an anonymous file in $TMPDIR (created on the first block that must reach the
// disk, unlinked at once, so nothing is left after a crash and it is gone when the object is
// destroyed); the allocated end of the space; a free list of extents given back; and up to
// 64 blocks in memory (8 with kTmpSmallCache), each clean or changed.
//
// Positions count 16-byte units from the start of the file, so a 32-bit position reaches
// 64 GiB. Position 0 (the first unit) is never handed out: callers use 0 and 0xFFFFFFFF as
// "no record".
//
// Invariants:
//  1. Every free extent lies inside [1, end), none reaches the end (space given back at the
//     end shortens it) and no two free extents touch or overlap.
//  2. A cached block holds the newest bytes of its range; a block not in the cache has its
//     newest bytes in the file, or (beyond what was ever written) reads as zero.
//  3. A changed block leaves the cache only after it was written to the file; a block whose
//     write fails stays in the cache, changed.
//
// States: closed (no space in use), in use, and open-ended: after tmpFindSpace(0xFFFFFFFF) the
// space after the returned position belongs to the caller, who may write any amount there
// through tmpPointer or tmpWrite; the next tmpFindSpace or tmpFreeSpace(position, 0xFFFFFFFF)
// ends the open-ended space after the last byte written (or at the given position).
//
// Cache policy: writes and tmpPointer always go through the cache (a changed block reaches the
// disk when it leaves it); tmpRead reads a block it has not seen lately straight from the file
// and keeps it only when it is touched again, so scattered reads cost one system call each and
// reads in order cost about one per block.
//
// Not thread-safe: the owner (a query, a break level) guards it with its own lock.
#ifndef ZTSQL_UTIL_TMPFILE_H
#define ZTSQL_UTIL_TMPFILE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ztsql10/zt_base.h"

constexpr uint32_t kTmpUnit = 16;               // bytes per position
constexpr uint32_t kTmpOpenEnded = 0xFFFFFFFF;  // tmpFindSpace size: as much as is written
constexpr uint32_t kTmpNoPosition = 0xFFFFFFFF;

// Construction flags.
constexpr uint32_t kTmpNoReuse = 0x1;     // freed space is never handed out again
constexpr uint32_t kTmpSmallCache = 0x2;  // keep 8 blocks in memory instead of 64

struct KyTmpFile {  // a struct, since C headers name it so
 public:
  // `blockSize` is rounded up to a multiple of 16 within 512 to 1 MiB (0 gives 8192).
  explicit KyTmpFile(uint32_t blockSize = 8192, uint32_t flags = 0);
  ~KyTmpFile();
  KyTmpFile(const KyTmpFile&) = delete;
  KyTmpFile& operator=(const KyTmpFile&) = delete;

  // Finds room for `size` bytes and returns its position in *position (kTmpOpenEnded: see the
  // open-ended state). Returns 0, or 1 with an error added (the file would pass 64 GiB, the
  // disk failed).
  [[nodiscard]] KyStatus tmpFindSpace(uint32_t size, uint32_t* position);
  // A stretch of the file's bytes in memory at byte `offset` after `position`: *pointer and
  // the bytes it may use, *length (to the end of its block, at least 1). With `forWrite` the
  // block is marked changed, and in the open-ended space the whole stretch counts as written;
  // otherwise the stretch ends with the space in use. The pointer is valid until the next call
  // on this file.
  [[nodiscard]] KyStatus tmpPointer(uint32_t position, uint64_t offset, bool forWrite,
                                    unsigned char** pointer, uint32_t* length);
  // Copies `size` bytes to or from the file at byte `offset` after `position`.
  [[nodiscard]] KyStatus tmpWrite(uint32_t position, const void* data, uint32_t size,
                                  uint64_t offset = 0);
  [[nodiscard]] KyStatus tmpRead(uint32_t position, void* data, uint32_t size, uint64_t offset = 0);
  // Gives back the space of `size` bytes at `position` for reuse; size kTmpOpenEnded ends the
  // open-ended space at `position`. Freeing space that is not in use fails with 30042.
  [[nodiscard]] KyStatus tmpFreeSpace(uint32_t position, uint32_t size);
  // Drops everything from `position` on (0 or 1: all of it) and shortens the file.
  [[nodiscard]] KyStatus tmpTruncate(uint32_t position);

  // The end of the space in use, as a position (1 when empty).
  uint64_t endPosition() const { return end_; }
  uint32_t blockSize() const { return blockSize_; }

  // Test hook: the `countdown`-th write or extension of any temporary file from now on in the
  // calling thread (1 = the next one) fails with 30042, once. 0 disarms it.
  static void failAfter(uint32_t countdown);
  // Test hook: from now on (until called with false) changed blocks cannot be written to the
  // disk, as when it is full.
  void failFlushes(bool fail) { injectedWriteFailure_ = fail; }

 private:
  struct Block {
    uint64_t number = 0;
    bool used = false;
    bool changed = false;
    bool referenced = false;
    std::unique_ptr<unsigned char[]> bytes;
  };

  [[nodiscard]] KyStatus ensureFile();
  [[nodiscard]] KyStatus checkRange(uint32_t position, uint64_t offset, uint64_t size,
                                    bool forWrite);
  [[nodiscard]] KyStatus block(uint64_t number, bool forWrite, bool overwriteAll, Block** out);
  [[nodiscard]] KyStatus takeSlot(size_t* out);
  [[nodiscard]] KyStatus flushBlock(Block& slot);
  [[nodiscard]] KyStatus readUncached(uint64_t byte, unsigned char* data, uint64_t size);
  [[nodiscard]] KyStatus allocateAtEnd(uint64_t units, uint32_t* position);
  uint64_t readableEnd() const;
  bool missedBefore(uint64_t number);
  void closeOpenEnded();
  void addFree(uint64_t position, uint64_t units);
  void eraseFree(std::map<uint64_t, uint64_t>::iterator at);
  bool takeFree(uint64_t units, uint32_t* position);
  bool overlapsFree(uint64_t position, uint64_t units) const;
  void dropCachedFrom(uint64_t byte);

  uint32_t blockSize_;
  uint32_t flags_;
  int fd_ = -1;
  uint64_t end_ = 1;      // first unit past the space in use
  uint64_t written_ = 0;  // bytes the file holds on disk
  bool openEnded_ = false;
  uint64_t openHigh_ = 0;              // with openEnded_: first byte past what was written
  uint64_t openStart_ = 0;             // with openEnded_: its position
  bool injectedWriteFailure_ = false;  // flushing fails, as on a full disk
  std::map<uint64_t, uint64_t> freeByPosition_;   // position -> units
  std::multimap<uint64_t, uint64_t> freeBySize_;  // units -> position
  std::vector<Block> slots_;
  std::unordered_map<uint64_t, size_t> cached_;  // block number -> slot
  size_t lastSlot_ = SIZE_MAX;                   // the block used last, tried before the map
  size_t hand_ = 0;                              // clock hand over slots_
  std::vector<uint64_t> recentMisses_;           // blocks read past the cache
};

#endif
