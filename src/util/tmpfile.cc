/*
 * Space is handed out from a best-fit free list or from the end of the file, and bytes travel
 * through a fixed set of block slots in front of a file that is opened late. Callers obtain a
 * position first; each access is checked against the end of the space, then split at block
 * boundaries. A missing block takes a slot, which may push a changed block out to disk, and that
 * write is what creates the file. The two free maps, the slots with their number index, and the
 * end and written marks describe the same space, so they must change together.
 */
#include "util/tmpfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/failure.h"

namespace {

constexpr uint32_t kDefaultBlockSize = 8192;
constexpr uint32_t kMinBlockSize = 512;
constexpr uint32_t kMaxBlockSize = 1u << 20;
constexpr size_t kCacheBlocks = 64;
constexpr size_t kSmallCacheBlocks = 8;
constexpr size_t kRecentMisses = 64;
// Units never pass 2^32, so the last position handed out is 0xFFFFFFFE.
constexpr uint64_t kEndLimit = uint64_t{1} << 32;
constexpr uint64_t kByteLimit = kEndLimit * kTmpUnit;

thread_local uint32_t failCountdown = 0;

// Counts down across all files of the thread. With 3 armed, two calls return false and the third
// returns true, leaving 0, which is the disarmed state.
bool injectedFailure() {
  if (failCountdown == 0) return false;
  return --failCountdown == 0;
}

KyStatus tmpError(const std::string& why) {
  addUtilityError(kUtlTmpFileError, "Temporary file: " + why);
  return 1;
}

// Reads errno, so call it directly after the failing system call.
KyStatus systemFailure(const char* what) {
  return tmpError(std::string(what) + ": " + std::strerror(errno));
}

// Clamping comes before rounding; the maximum is itself a multiple of 16, so rounding cannot pass
// it. A size of 1000 becomes 1008.
uint32_t normalBlockSize(uint32_t size) {
  if (size == 0) return kDefaultBlockSize;
  size = std::clamp(size, kMinBlockSize, kMaxBlockSize);
  return (size + kTmpUnit - 1) / kTmpUnit * kTmpUnit;
}

int openAnonymous() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  // Nobody looks at the file's access time; not stamping it spares every scattered read.
  int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOATIME, 0600);
  // The first open can be refused because of O_NOATIME (the directory's file system may not grant
  // it), so the same open is tried without it. If O_TMPFILE itself is unsupported, a named file is
  // made below and unlinked while its descriptor keeps it alive.
  if (fd < 0) fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = std::string(dir) + "/ztsqlXXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

}  // namespace

// The miss table starts with UINT64_MAX, which no block number can equal: 64 GiB in blocks of at
// least 512 bytes gives numbers below 2^27.
KyTmpFile::KyTmpFile(uint32_t blockSize, uint32_t flags)
    : blockSize_(normalBlockSize(blockSize)),
      flags_(flags),
      slots_((flags & kTmpSmallCache) != 0 ? kSmallCacheBlocks : kCacheBlocks),
      recentMisses_(kRecentMisses, UINT64_MAX) {}

// Changed blocks are not flushed, since the file has no name and its contents end with the
// descriptor.
KyTmpFile::~KyTmpFile() {
  if (fd_ >= 0) close(fd_);
}

void KyTmpFile::failAfter(uint32_t countdown) { failCountdown = countdown; }

KyStatus KyTmpFile::ensureFile() {
  if (fd_ >= 0) return 0;
  fd_ = openAnonymous();
  return fd_ >= 0 ? 0 : systemFailure("cannot create");
}

// ---- space

KyStatus KyTmpFile::tmpFindSpace(uint32_t size, uint32_t* position) {
  if (injectedFailure()) return tmpError("cannot extend (injected failure)");
  // Must precede any allocation: while the space is open-ended, end_ still stands at its start,
  // and new space would overlap what was written there.
  closeOpenEnded();
  if (size == kTmpOpenEnded) {
    // An open-ended start at 0xFFFFFFFF would be indistinguishable from kTmpNoPosition.
    if (end_ >= kEndLimit - 1) return tmpError("the file is full");
    *position = static_cast<uint32_t>(end_);
    openEnded_ = true;
    openStart_ = end_;
    openHigh_ = end_ * kTmpUnit;
    return 0;
  }
  // Widening to 64 bits keeps the rounding from overflowing. 17 bytes take 2 units, and 0 bytes
  // still take 1, so that the caller gets a position of its own.
  const uint64_t units = std::max<uint64_t>(1, (uint64_t{size} + kTmpUnit - 1) / kTmpUnit);
  if ((flags_ & kTmpNoReuse) == 0 && takeFree(units, position)) return 0;
  return allocateAtEnd(units, position);
}

KyStatus KyTmpFile::allocateAtEnd(uint64_t units, uint32_t* position) {
  if (end_ + units > kEndLimit) return tmpError("the file is full");
  *position = static_cast<uint32_t>(end_);
  end_ += units;
  return 0;
}

void KyTmpFile::closeOpenEnded() {
  if (!openEnded_) return;
  openEnded_ = false;
  // Rounds the written bytes up to whole units: a start of 10 with bytes written up to 165 gives
  // an end of 11. With nothing written the end stays at the start.
  end_ = std::max(openStart_, (openHigh_ + kTmpUnit - 1) / kTmpUnit);
}

// Best fit: the smallest extent that is large enough. Taking 3 units from an extent of 10 at
// position 20 returns 20 and leaves 7 units at 23, entered in both maps.
bool KyTmpFile::takeFree(uint64_t units, uint32_t* position) {
  auto fit = freeBySize_.lower_bound(units);
  if (fit == freeBySize_.end()) return false;
  const uint64_t start = fit->second, length = fit->first;
  freeBySize_.erase(fit);
  freeByPosition_.erase(start);
  if (length > units) {
    freeByPosition_.emplace(start + units, length - units);
    freeBySize_.emplace(length - units, start + units);
  }
  *position = static_cast<uint32_t>(start);
  return true;
}

// Several extents can have the same size, so the size map is searched for the one with this
// position. The iterator passed in is invalid afterwards.
void KyTmpFile::eraseFree(std::map<uint64_t, uint64_t>::iterator at) {
  auto range = freeBySize_.equal_range(at->second);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == at->first) {
      freeBySize_.erase(it);
      break;
    }
  }
  freeByPosition_.erase(at);
}

// Merges with the neighbour on either side before storing: with [10,14) and [20,25) free, giving
// back [14,20) leaves the single extent [10,25).
void KyTmpFile::addFree(uint64_t position, uint64_t units) {
  auto next = freeByPosition_.lower_bound(position);
  if (next != freeByPosition_.begin()) {
    auto before = std::prev(next);
    if (before->first + before->second == position) {
      position = before->first;
      units += before->second;
      eraseFree(before);
    }
  }
  next = freeByPosition_.lower_bound(position);
  if (next != freeByPosition_.end() && next->first == position + units) {
    units += next->second;
    eraseFree(next);
  }
  // Tested after merging, so the end also moves back over a free extent just before the returned
  // space.
  if (position + units == end_) {
    end_ = position;  // the space at the end simply ends earlier
    return;
  }
  freeByPosition_.emplace(position, units);
  freeBySize_.emplace(units, position);
}

// Free extents are disjoint, so only the nearest one starting after the position and the nearest
// starting at or before it can overlap.
bool KyTmpFile::overlapsFree(uint64_t position, uint64_t units) const {
  auto after = freeByPosition_.upper_bound(position);
  if (after != freeByPosition_.end() && after->first < position + units) return true;
  if (after == freeByPosition_.begin()) return false;
  auto before = std::prev(after);
  return before->first + before->second > position;
}

KyStatus KyTmpFile::tmpFreeSpace(uint32_t position, uint32_t size) {
  if (size == kTmpOpenEnded) {
    if (!openEnded_ || position < openStart_) return tmpError("no open-ended space to end there");
    openEnded_ = false;
    end_ = position;
    return 0;
  }
  // The open-ended space is closed first so that the check against end_ below covers what was
  // written there.
  closeOpenEnded();
  const uint64_t units = std::max<uint64_t>(1, (uint64_t{size} + kTmpUnit - 1) / kTmpUnit);
  if (position == 0 || position + units > end_ || overlapsFree(position, units)) {
    return tmpError("space given back that is not in use");
  }
  if ((flags_ & kTmpNoReuse) == 0) addFree(position, units);
  return 0;
}

KyStatus KyTmpFile::tmpTruncate(uint32_t position) {
  closeOpenEnded();
  const uint64_t cut = std::max<uint64_t>(position, 1);
  if (cut >= end_) return 0;
  end_ = cut;
  // Free extents at or after the cut go; one that spans it is shortened.
  auto at = freeByPosition_.lower_bound(cut);
  while (at != freeByPosition_.end()) {
    auto drop = at++;
    eraseFree(drop);
  }
  // If the last remaining extent reaches the new end, it is removed and the end moves to its
  // start. With [40,60) free, truncating at 50 leaves the end at 40.
  if (!freeByPosition_.empty()) {
    auto last = std::prev(freeByPosition_.end());
    if (last->first + last->second >= end_) {
      end_ = last->first;
      eraseFree(last);
    }
  }
  // Computed only now, because the step above may have lowered end_ below the requested cut.
  const uint64_t cutByte = end_ * kTmpUnit;
  dropCachedFrom(cutByte);
  if (fd_ >= 0 && written_ > cutByte) {
    if (ftruncate(fd_, static_cast<off_t>(cutByte)) != 0) return systemFailure("cannot shorten");
    written_ = cutByte;
  }
  return 0;
}

// ---- cache

void KyTmpFile::dropCachedFrom(uint64_t byte) {
  // Rounds up, so a block that straddles the cut stays cached with the bytes before it. For byte
  // 10000 and blocks of 8192, dropping starts at block 2. Changes in dropped blocks are discarded,
  // not written.
  const uint64_t firstWhole = (byte + blockSize_ - 1) / blockSize_;
  for (size_t i = 0; i < slots_.size(); ++i) {
    Block& slot = slots_[i];
    if (slot.used && slot.number >= firstWhole) {
      cached_.erase(slot.number);
      slot.used = false;
      slot.changed = false;
    }
  }
}

KyStatus KyTmpFile::flushBlock(Block& slot) {
  if (injectedWriteFailure_) return tmpError("cannot write (injected failure)");
  if (ensureFile() != 0) return 1;
  const uint64_t start = slot.number * blockSize_;
  size_t done = 0;
  while (done < blockSize_) {
    const ssize_t wrote =
        pwrite(fd_, slot.bytes.get() + done, blockSize_ - done, static_cast<off_t>(start + done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return systemFailure("cannot write");
    done += static_cast<size_t>(wrote);
  }
  // Blocks may reach the disk out of order; a gap left below this mark is a hole in the file and
  // reads as zero.
  written_ = std::max(written_, start + blockSize_);
  slot.changed = false;
  return 0;
}

KyStatus KyTmpFile::takeSlot(size_t* out) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i].used) {
      if (!slots_[i].bytes) slots_[i].bytes.reset(new (std::nothrow) unsigned char[blockSize_]);
      if (!slots_[i].bytes) return tmpError("out of memory");
      *out = i;
      return 0;
    }
  }
  // The clock passes over referenced blocks once, clearing their mark.
  for (size_t turns = 0; turns < 2 * slots_.size() + 1; ++turns) {
    Block& slot = slots_[hand_];
    const size_t index = hand_;
    hand_ = (hand_ + 1) % slots_.size();
    // Nothing sets a mark during the sweep, so after at most one full turn an unmarked block is
    // found.
    if (slot.referenced) {
      slot.referenced = false;
      continue;
    }
    // On failure the slot remains in use and changed. The hand has already moved on, so the next
    // attempt starts with another block.
    if (slot.changed && flushBlock(slot) != 0) return 1;
    cached_.erase(slot.number);
    slot.used = false;
    *out = index;
    return 0;
  }
  return tmpError("no block can leave the cache");
}

// Works without a file too: written_ is then 0, pread is skipped and the whole buffer is zeroed.
KyStatus KyTmpFile::readUncached(uint64_t byte, unsigned char* data, uint64_t size) {
  const uint64_t onDisk = byte < written_ ? std::min(size, written_ - byte) : 0;
  uint64_t done = 0;
  while (done < onDisk) {
    const ssize_t got = pread(fd_, data + done, onDisk - done, static_cast<off_t>(byte + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return systemFailure("cannot read");
    if (got == 0) break;
    done += static_cast<uint64_t>(got);
  }
  std::memset(data + done, 0, size - done);
  return 0;
}

// `overwriteAll` skips loading, so the caller must fill the entire block; otherwise bytes of the
// slot's previous block would remain. If loading fails, the slot is left unused and unindexed.
KyStatus KyTmpFile::block(uint64_t number, bool forWrite, bool overwriteAll, Block** out) {
  if (lastSlot_ < slots_.size() && slots_[lastSlot_].used && slots_[lastSlot_].number == number) {
    *out = &slots_[lastSlot_];
  } else if (auto hit = cached_.find(number); hit != cached_.end()) {
    lastSlot_ = hit->second;
    *out = &slots_[lastSlot_];
  } else {
    size_t index = 0;
    if (takeSlot(&index) != 0) return 1;
    Block& slot = slots_[index];
    if (!overwriteAll && readUncached(number * blockSize_, slot.bytes.get(), blockSize_) != 0) {
      return 1;
    }
    slot.number = number;
    slot.used = true;
    slot.changed = false;
    cached_[number] = index;
    lastSlot_ = index;
    *out = &slot;
  }
  (*out)->referenced = true;
  if (forWrite) (*out)->changed = true;
  return 0;
}

// Blocks 5 and 69 share entry 5 of the 64, so a miss on one makes the table forget the other.
bool KyTmpFile::missedBefore(uint64_t number) {
  // One remembered miss per hash slot: a block missed again soon is likely read in order.
  uint64_t& slot = recentMisses_[number % recentMisses_.size()];
  if (slot == number) return true;
  slot = number;
  return false;
}

// ---- reading and writing

uint64_t KyTmpFile::readableEnd() const {
  const uint64_t end = end_ * kTmpUnit;
  return openEnded_ ? std::max(end, openHigh_) : end;
}

KyStatus KyTmpFile::checkRange(uint32_t position, uint64_t offset, uint64_t size, bool forWrite) {
  const uint64_t start = uint64_t{position} * kTmpUnit + offset;
  // Open-ended writes may go up to the 64 GiB limit, whereas reads stop at what was written. The
  // check knows only the end of the space, not the extent the caller asked for.
  const uint64_t limit = (forWrite && openEnded_) ? kByteLimit : readableEnd();
  if (position == 0 || offset >= kByteLimit || start + size > limit) {
    return tmpError("position " + std::to_string(position) + " is outside the space in use");
  }
  return 0;
}

KyStatus KyTmpFile::tmpPointer(uint32_t position, uint64_t offset, bool forWrite,
                               unsigned char** pointer, uint32_t* length) {
  if (forWrite && injectedFailure()) return tmpError("cannot write (injected failure)");
  if (checkRange(position, offset, 1, forWrite) != 0) return 1;
  const uint64_t byte = uint64_t{position} * kTmpUnit + offset;
  Block* slot = nullptr;
  if (block(byte / blockSize_, forWrite, false, &slot) != 0) return 1;
  const uint64_t within = byte % blockSize_;
  uint64_t stretch = blockSize_ - within;
  stretch = std::min(stretch, ((forWrite && openEnded_) ? kByteLimit : readableEnd()) - byte);
  // Since the caller's use of the pointer can't be observed, the full stretch counts: with blocks
  // of 8192, a pointer at byte 8200 raises the mark to 16384.
  if (forWrite && openEnded_) openHigh_ = std::max(openHigh_, byte + stretch);
  *pointer = slot->bytes.get() + within;
  *length = static_cast<uint32_t>(stretch);
  return 0;
}

KyStatus KyTmpFile::tmpWrite(uint32_t position, const void* data, uint32_t size, uint64_t offset) {
  if (injectedFailure()) return tmpError("cannot write (injected failure)");
  if (checkRange(position, offset, size, true) != 0) return 1;
  uint64_t byte = uint64_t{position} * kTmpUnit + offset;
  if (openEnded_) openHigh_ = std::max(openHigh_, byte + size);
  const auto* from = static_cast<const unsigned char*>(data);
  for (uint64_t left = size; left > 0;) {
    const uint64_t within = byte % blockSize_;
    const uint64_t piece = std::min<uint64_t>(left, blockSize_ - within);
    Block* slot = nullptr;
    // Only a piece covering a full block avoids the read. With blocks of 512, 600 bytes at byte
    // 500 split into 12, 512 and 76, and just the middle one skips it.
    if (block(byte / blockSize_, true, piece == blockSize_, &slot) != 0) return 1;
    std::memcpy(slot->bytes.get() + within, from, piece);
    from += piece;
    byte += piece;
    left -= piece;
  }
  return 0;
}

KyStatus KyTmpFile::tmpRead(uint32_t position, void* data, uint32_t size, uint64_t offset) {
  if (checkRange(position, offset, size, false) != 0) return 1;
  // Returns before the last block is computed, as size - 1 would be wrong for zero bytes.
  if (size == 0) return 0;
  uint64_t byte = uint64_t{position} * kTmpUnit + offset;
  auto* to = static_cast<unsigned char*>(data);
  // A first touch of blocks not in the cache is read past it, in one system call, so that a
  // scattered read costs what a plain read costs; a block touched again is worth keeping.
  const uint64_t first = byte / blockSize_, last = (byte + size - 1) / blockSize_;
  bool keep = false;
  for (uint64_t number = first; number <= last; ++number) {
    // The loop doesn't stop at the first hit, so later uncached blocks are still recorded as
    // missed. One cached block sends the whole read through the cache, which may hold newer bytes
    // than the file.
    if (cached_.count(number) != 0 || missedBefore(number)) keep = true;
  }
  if (!keep) {
    if (fd_ >= 0) return readUncached(byte, to, size);
    std::memset(to, 0, size);
    return 0;
  }
  for (uint64_t left = size; left > 0;) {
    const uint64_t within = byte % blockSize_;
    const uint64_t piece = std::min<uint64_t>(left, blockSize_ - within);
    Block* slot = nullptr;
    if (block(byte / blockSize_, false, false, &slot) != 0) return 1;
    std::memcpy(to, slot->bytes.get() + within, piece);
    to += piece;
    byte += piece;
    left -= piece;
  }
  return 0;
}
