// The containers of the utility layer: thin classes over the standard library that keep the
// operations the rest of the library calls. None of them is shared between threads by itself;
// the record that holds one says which lock guards it.
#ifndef ZTSQL_UTIL_CONTAINERS_H
#define ZTSQL_UTIL_CONTAINERS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ztsql10/zt_base.h"

// Base of the library's objects: deleted through the base, compared for sorting.
struct KyObject {
  virtual ~KyObject() = default;
  // Negative, 0 or positive; the base orders objects by address.
  virtual int compare(const KyObject& other) const;
};

// A growable byte text, always NUL-terminated. Operations that can run out of memory return 1
// with error 30043 added and leave the text as it was.
struct KyString : KyObject {
  KyString() = default;
  // Copies `length` bytes of `text` (null: none) and keeps room for `extra` more.
  [[nodiscard]] KyStatus initialize(const char* text, size_t length, size_t extra = 0);
  [[nodiscard]] KyStatus initialize(std::string_view text) {
    return initialize(text.data(), text.size());
  }
  [[nodiscard]] KyStatus concat(std::string_view text);
  // Replaces `count` bytes at `offset` by `replacement`; 1 with 30044 when the range is not
  // inside the text.
  [[nodiscard]] KyStatus changeBytes(size_t offset, size_t count, std::string_view replacement);
  // Replaces the first occurrence of `what` at or after `from` (a character boundary); 0 also
  // when there is none (`found`, when given, tells which).
  [[nodiscard]] KyStatus replaceSubString(std::string_view what, std::string_view replacement,
                                          size_t from = 0, bool* found = nullptr);
  void unInitialize();

  const char* text() const { return text_.c_str(); }
  char* data() { return text_.data(); }
  size_t length() const { return text_.size(); }
  std::string_view view() const { return text_; }
  int compare(const KyObject& other) const override;

 private:
  std::string text_;
};

// An array of owned objects. A slot may be empty (null). deleteAtIndex and deleteContents
// delete the elements.
struct KyArray : KyObject {
  KyArray() = default;
  ~KyArray() override;
  KyArray(const KyArray&) = delete;
  KyArray& operator=(const KyArray&) = delete;

  // Reserves room for `count` slots; the number of slots stays as it is.
  [[nodiscard]] KyStatus setInitialSize(size_t count);
  // Inserts `element` (taking ownership, also on failure) at `index`: slots from there move up
  // one; an index past the end first adds empty slots.
  [[nodiscard]] KyStatus addAtIndex(size_t index, KyObject* element);
  [[nodiscard]] KyStatus add(KyObject* element) { return addAtIndex(count(), element); }
  // Puts `element` into slot `index` (growing the array), deleting what the slot held.
  [[nodiscard]] KyStatus setAtIndex(size_t index, KyObject* element);
  // Deletes the element at `index` and closes the gap; an index past the end does nothing.
  void deleteAtIndex(size_t index);
  // Takes the element out of slot `index` without deleting it, leaving the slot empty.
  KyObject* releaseAtIndex(size_t index);
  void deleteContents();

  KyObject* getAtIndex(size_t index) const {
    return index < slots_.size() ? slots_[index].get() : nullptr;
  }
  size_t count() const { return slots_.size(); }

 private:
  std::vector<std::unique_ptr<KyObject>> slots_;
};

// A sorted map of fixed-size keys to fixed-size data. Keys of 2, 4 or 8 bytes are compared as
// unsigned little-endian numbers, other sizes byte by byte (compareKeys may be overridden).
// Data pointers handed out stay valid until that entry is changed or deleted.
struct KyTree : KyObject {
  KyTree(size_t keySize, size_t dataSize);
  ~KyTree() override = default;

  // Adds an entry; 1 with 30044 when the key is already there. `data` null gives zero bytes.
  [[nodiscard]] KyStatus add(const void* key, const void* data);
  // The data of `key`, or null when the key is absent.
  void* getData(const void* key) const;
  [[nodiscard]] KyStatus changeData(const void* key, const void* data);
  // Gives an entry a new key; 1 when the old key is absent or the new one is taken.
  [[nodiscard]] KyStatus changeKey(const void* oldKey, const void* newKey);
  [[nodiscard]] KyStatus deleteKeyAndData(const void* key);

  // Iteration in key order: each returns the entry's data and copies its key to `keyOut` (may
  // be null), or returns null when there is no such entry.
  void* getFirst(void* keyOut) const;
  void* getLast(void* keyOut) const;
  void* getNext(const void* key, void* keyOut) const;
  void* getPrevious(const void* key, void* keyOut) const;
  // The entry with the greatest key not above `key`, or null.
  void* treeSearch(const void* key, void* keyOut) const;

  size_t count() const { return entries_.size(); }
  size_t keySize() const { return keySize_; }
  size_t dataSize() const { return dataSize_; }
  void clear() { entries_.clear(); }
  virtual int compareKeys(const void* a, const void* b) const;

 protected:
  struct KeyLess {
    const KyTree* tree;
    bool operator()(const std::string& a, const std::string& b) const {
      return tree->compareKeys(a.data(), b.data()) < 0;
    }
  };
  using Map = std::map<std::string, std::string, KeyLess>;
  std::string keyOf(const void* key) const;
  void* found(Map::const_iterator at, void* keyOut) const;
  void* guardedFind(const void* key) const;

  size_t keySize_;
  size_t dataSize_;
  Map entries_;
};

// A positional tree: entries keyed by a 32-bit position (a row number) that move when
// positions are opened or closed before them, so that an entry stays with its row.
struct KyPTree : KyTree {
  explicit KyPTree(size_t dataSize) : KyTree(sizeof(uint32_t), dataSize) {}

  // Opens position `position` (entries at and after it move up one) and adds an entry there.
  [[nodiscard]] KyStatus addAtPos(uint32_t position, const void* data);
  // Opens position `position` without adding an entry.
  [[nodiscard]] KyStatus addHoleAtPos(uint32_t position);
  // Deletes the entry at `position` (if any) and closes the position: entries after it move
  // down one.
  void deleteKeyAtPos(uint32_t position);

  void* getAt(uint32_t position) const { return getData(&position); }
  void* first(uint32_t* position) const { return getFirst(position); }
  void* last(uint32_t* position) const { return getLast(position); }
  void* next(uint32_t position, uint32_t* positionOut) const {
    return getNext(&position, positionOut);
  }
  void* previous(uint32_t position, uint32_t* positionOut) const {
    return getPrevious(&position, positionOut);
  }
  // The entry at `position` or the nearest one before it.
  void* atOrBefore(uint32_t position, uint32_t* positionOut) const {
    return treeSearch(&position, positionOut);
  }

 private:
  // Moves every entry at or after `from` by `delta` (+1 or -1).
  [[nodiscard]] KyStatus shiftFrom(uint32_t from, int delta);
};

#endif
