/*
 * Implements a text buffer, an array that owns its elements and a tree of fixed-size keys and
 * data. Changes that may run out of memory go through guarded, which turns the exception into
 * status 1 with a recorded error. KyTree copies key and data bytes into a sorted map and hands out
 * pointers to its own data bytes. KyPTree uses the same map with 32-bit positions as keys and
 * renumbers the later ones when a position is added or deleted.
 */
#include "util/containers.h"

#include <cstring>
#include <algorithm>
#include <functional>
#include <new>

#include "util/failure.h"

namespace {

KyStatus noMemory() {
  addOutOfMemoryError();
  return 1;
}

// Takes the first byte as the lowest: the bytes 2C 01 give 0x012C, or 300. This fits integers
// copied on a little-endian machine.
uint64_t readNumber(const void* key, size_t size) {
  uint64_t value = 0;
  const auto* bytes = static_cast<const unsigned char*>(key);
  for (size_t i = size; i > 0; --i) value = (value << 8) | bytes[i - 1];
  return value;
}

// Runs `change` and turns running out of memory into status 1 with its message.
template <typename Change>
KyStatus guarded(Change&& change) {
  try {
    return change();
  } catch (const std::bad_alloc&) {
    return noMemory();
  } catch (const std::length_error&) {
    return noMemory();
  }
}

}  // namespace

int KyObject::compare(const KyObject& other) const {
  return std::less<const KyObject*>()(this, &other) ? -1 : (this == &other ? 0 : 1);
}

// ---- KyString

KyStatus KyString::initialize(const char* text, size_t length, size_t extra) {
  return guarded([&]() -> KyStatus {
    // The new text is built apart and swapped in, so text may point into the old one, and running
    // out of memory leaves the old one in place.
    std::string fresh;
    fresh.reserve(length + extra);
    if (text != nullptr) fresh.assign(text, length);
    text_.swap(fresh);
    return 0;
  });
}

KyStatus KyString::concat(std::string_view text) {
  return guarded([&]() -> KyStatus {
    text_.append(text);
    return 0;
  });
}

KyStatus KyString::changeBytes(size_t offset, size_t count, std::string_view replacement) {
  // Written as a subtraction because offset + count could overflow; the first test keeps the
  // subtraction from going below zero.
  if (offset > text_.size() || count > text_.size() - offset) {
    addUtilityError(kUtlBadArgument, "Text change outside the text.");
    return 1;
  }
  return guarded([&]() -> KyStatus {
    text_.replace(offset, count, replacement);
    return 0;
  });
}

KyStatus KyString::replaceSubString(std::string_view what, std::string_view replacement,
                                    size_t from, bool* found) {
  if (found != nullptr) *found = false;
  // An empty search text would match at once, so it counts as not found, as does a start past the
  // end.
  if (from > text_.size() || what.empty()) return 0;
  const size_t at = text_.find(what, from);
  if (at == std::string::npos) return 0;
  if (found != nullptr) *found = true;
  return changeBytes(at, what.size(), replacement);
}

void KyString::unInitialize() { std::string().swap(text_); }

int KyString::compare(const KyObject& other) const {
  const auto* text = dynamic_cast<const KyString*>(&other);
  if (text == nullptr) return KyObject::compare(other);
  const int result = text_.compare(text->text_);
  return result < 0 ? -1 : result > 0 ? 1 : 0;
}

// ---- KyArray

KyArray::~KyArray() = default;

KyStatus KyArray::setInitialSize(size_t count) {
  return guarded([&]() -> KyStatus {
    slots_.reserve(count);
    return 0;
  });
}

KyStatus KyArray::addAtIndex(size_t index, KyObject* element) {
  // The array owns element from here on, so it is deleted even when growing fails. Past the end
  // the gap is filled with null: with 2 slots, index 5 makes 6 slots, and 2 to 4 are null. Inside,
  // later elements move up by one.
  std::unique_ptr<KyObject> owned(element);
  return guarded([&]() -> KyStatus {
    if (index >= slots_.size()) {
      slots_.resize(index + 1);
      slots_[index] = std::move(owned);
    } else {
      slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(index), std::move(owned));
    }
    return 0;
  });
}

KyStatus KyArray::setAtIndex(size_t index, KyObject* element) {
  std::unique_ptr<KyObject> owned(element);
  return guarded([&]() -> KyStatus {
    if (index >= slots_.size()) slots_.resize(index + 1);
    slots_[index] = std::move(owned);
    return 0;
  });
}

void KyArray::deleteAtIndex(size_t index) {
  if (index < slots_.size()) slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(index));
}

KyObject* KyArray::releaseAtIndex(size_t index) {
  // The slot stays, now null, so later indexes do not move; the caller owns the result.
  return index < slots_.size() ? slots_[index].release() : nullptr;
}

void KyArray::deleteContents() { slots_.clear(); }

// ---- KyTree

KyTree::KyTree(size_t keySize, size_t dataSize)
    : keySize_(keySize), dataSize_(dataSize), entries_(KeyLess{this}) {}

int KyTree::compareKeys(const void* a, const void* b) const {
  // Keys of 2, 4 or 8 bytes compare as unsigned numbers, others byte by byte. By bytes alone 256
  // (00 01) would sort before 1 (01 00).
  if (keySize_ == 2 || keySize_ == 4 || keySize_ == 8) {
    const uint64_t left = readNumber(a, keySize_), right = readNumber(b, keySize_);
    return left < right ? -1 : left > right ? 1 : 0;
  }
  const int result = std::memcmp(a, b, keySize_);
  return result < 0 ? -1 : result > 0 ? 1 : 0;
}

std::string KyTree::keyOf(const void* key) const {
  return std::string(static_cast<const char*>(key), keySize_);
}

void* KyTree::found(Map::const_iterator at, void* keyOut) const {
  if (at == entries_.end()) return nullptr;
  if (keyOut != nullptr) std::memcpy(keyOut, at->first.data(), keySize_);
  // The data bytes belong to the tree's node; callers may change them in place.
  return const_cast<char*>(at->second.data());
}

KyStatus KyTree::add(const void* key, const void* data) {
  return guarded([&]() -> KyStatus {
    std::string bytes(dataSize_, '\0');
    if (data != nullptr) std::memcpy(bytes.data(), data, dataSize_);
    if (!entries_.emplace(keyOf(key), std::move(bytes)).second) {
      addUtilityError(kUtlBadArgument, "The key is already in the tree.");
      return 1;
    }
    return 0;
  });
}

void* KyTree::getData(const void* key) const { return guardedFind(key); }

KyStatus KyTree::changeData(const void* key, const void* data) {
  void* bytes = guardedFind(key);
  if (bytes == nullptr) {
    addUtilityError(kUtlBadArgument, "The key is not in the tree.");
    return 1;
  }
  if (data != nullptr) {
    // memmove, because data may point into the entry's own bytes, as getData returns them.
    std::memmove(bytes, data, dataSize_);
  } else {
    std::memset(bytes, 0, dataSize_);
  }
  return 0;
}

KyStatus KyTree::changeKey(const void* oldKey, const void* newKey) {
  return guarded([&]() -> KyStatus {
    auto node = entries_.extract(keyOf(oldKey));
    if (node.empty()) {
      addUtilityError(kUtlBadArgument, "The key is not in the tree.");
      return 1;
    }
    const std::string previous = node.key();
    node.key() = keyOf(newKey);
    // The node itself moves, so pointers to its data stay valid. When the new key is taken, the
    // node comes back in result.node and goes in again under its previous key.
    auto result = entries_.insert(std::move(node));
    if (!result.inserted) {
      result.node.key() = previous;
      entries_.insert(std::move(result.node));
      addUtilityError(kUtlBadArgument, "The key is already in the tree.");
      return 1;
    }
    return 0;
  });
}

KyStatus KyTree::deleteKeyAndData(const void* key) {
  return guarded([&]() -> KyStatus {
    if (entries_.erase(keyOf(key)) == 0) {
      addUtilityError(kUtlBadArgument, "The key is not in the tree.");
      return 1;
    }
    return 0;
  });
}

void* KyTree::getFirst(void* keyOut) const { return found(entries_.begin(), keyOut); }

void* KyTree::getLast(void* keyOut) const {
  return entries_.empty() ? nullptr : found(std::prev(entries_.end()), keyOut);
}

void* KyTree::getNext(const void* key, void* keyOut) const {
  return found(entries_.upper_bound(keyOf(key)), keyOut);
}

void* KyTree::getPrevious(const void* key, void* keyOut) const {
  auto at = entries_.lower_bound(keyOf(key));
  return at == entries_.begin() ? nullptr : found(std::prev(at), keyOut);
}

// Finds the greatest key not above the given one, while getPrevious wants one strictly below: with
// keys 10, 20 and 30, 20 gives 20 here and 10 there, and 25 gives 20 in both.
void* KyTree::treeSearch(const void* key, void* keyOut) const {
  auto at = entries_.upper_bound(keyOf(key));
  return at == entries_.begin() ? nullptr : found(std::prev(at), keyOut);
}

void* KyTree::guardedFind(const void* key) const {
  try {
    return found(entries_.find(keyOf(key)), nullptr);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// ---- KyPTree

KyStatus KyPTree::shiftFrom(uint32_t from, int delta) {
  return guarded([&]() -> KyStatus {
    // Moving up starts at the highest key and moving down at the lowest, so that no moved key
    // meets one that has not moved yet.
    std::vector<uint32_t> keys;
    for (auto at = entries_.lower_bound(keyOf(&from)); at != entries_.end(); ++at) {
      keys.push_back(static_cast<uint32_t>(readNumber(at->first.data(), sizeof(uint32_t))));
    }
    // Adding 1 to the highest key would wrap to 0, so nothing is moved.
    if (delta > 0 && !keys.empty() && keys.back() == UINT32_MAX) {
      addUtilityError(kUtlBadArgument, "No position is left after the last one.");
      return 1;
    }
    if (delta > 0) std::reverse(keys.begin(), keys.end());
    for (uint32_t key : keys) {
      auto node = entries_.extract(keyOf(&key));
      // A delta of -1 becomes 0xFFFFFFFF, and unsigned wrapping turns key 5 into 4.
      const uint32_t moved = key + static_cast<uint32_t>(delta);
      node.key() = keyOf(&moved);
      entries_.insert(std::move(node));
    }
    return 0;
  });
}

// With positions 1, 2 and 5, adding at 2 moves 5 to 6 and 2 to 3 before the new entry takes 2;
// gaps between entries are kept.
KyStatus KyPTree::addAtPos(uint32_t position, const void* data) {
  if (shiftFrom(position, 1) != 0) return 1;
  if (add(&position, data) == 0) return 0;
  (void)shiftFrom(position + 1, -1);
  return 1;
}

KyStatus KyPTree::addHoleAtPos(uint32_t position) { return shiftFrom(position, 1); }

void KyPTree::deleteKeyAtPos(uint32_t position) {
  // Erasing a missing key does nothing, so this also closes a hole made by addHoleAtPos.
  entries_.erase(keyOf(&position));
  // position + 1 would wrap to 0 here and shift every entry.
  if (position == UINT32_MAX) return;
  // Moving down never allocates beyond the key copies; an out-of-memory here leaves the
  // entries in place and is reported by shiftFrom.
  (void)shiftFrom(position + 1, -1);
}
