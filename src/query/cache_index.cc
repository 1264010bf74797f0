// The row index: a counted B-tree of 776-byte pages in the query's temporary file that maps
// row numbers to the positions of their records.
//
// What it keeps: `rowIndex` is the path from the root to the leaf used last, one slot per
// level (the page, the child taken there, the page's file position and whether the page is
// newer than the file); indexCtl[0] is the number of slots allocated, indexCtl[1] the depth.
// The root lives in slot 0 and only in memory. Every page written to the file is also kept
// in the query's state (`cacheState`), and the other slots view those copies, so that a
// lookup reads no page back from the file; an interior copy's child hints (cache.h) lead a
// random lookup from page to page without the hash probes.
// Invariants:
//   1. A page copy is the newest form of its page; a changed page on the path reaches the
//      file before its slot takes another page, and before the root splits.
//   2. Interior words 2..65 hold cumulative row counts; the last is the rows under the page.
//   3. Slots below level 0 are valid only while their filePos is non-zero.
//   4. While the whole path is valid and slot 0's leafBase is known, the rows before the
//      leaf stay leafBase: edits through the path change counts only at the leaf and after
//      it, so a lookup inside the leaf needs no descent.
#include <cstring>
#include <new>

#include "query/query.h"
#include "util/memory.h"
#include "util/tmpfile.h"

namespace {

// Slot 0 holds the root itself; the other slots view the page copies of the query's state.
struct IndexSlot {
  uint32_t page[kIndexPageWords];
  uint32_t* view;
  IndexPageCopy* copy;
  uint32_t child;
  uint32_t filePos;
  uint32_t dirty;
  uint32_t leafBase;  // slot 0: the rows before the path's leaf (kNoRow: unknown)
};

// Records closer than this (in file units) count as neighbours for a read's extent.
constexpr uint32_t kCloseRecordUnits = 64;
// Page word offsets.
constexpr uint32_t kLeafPos = 2;
constexpr uint32_t kLeafBreaks = 98;
constexpr uint32_t kInnerCounts = 2;
constexpr uint32_t kInnerBreaks = 66;
constexpr uint32_t kInnerChildren = 130;

IndexSlot* slots(sql_qry* q) { return static_cast<IndexSlot*>(q->rowIndex); }
uint32_t* pageAt(sql_qry* q, uint32_t level) {
  return level == 0 ? slots(q)[0].page : slots(q)[level].view;
}
bool isLeaf(const uint32_t* page) { return page[0] == 1; }
uint32_t rowsUnder(const uint32_t* page) {
  if (isLeaf(page)) return page[1];
  return page[1] == 0 ? 0 : page[kInnerCounts + page[1] - 1];
}

void emptyLeaf(IndexSlot& slot) {
  std::memset(&slot, 0, sizeof slot);
  slot.page[0] = 1;
}

// Makes room for `count` slots (keeping those there); 1 when memory runs out.
[[nodiscard]] int ensureSlots(sql_qry* q, uint32_t count) {
  if (q->rowIndex != nullptr && ramSize(q->rowIndex) / sizeof(IndexSlot) >= count) {
    q->indexCtl[0] = static_cast<uint8_t>(ramSize(q->rowIndex) / sizeof(IndexSlot));
    return 0;
  }
  bool fresh = q->rowIndex == nullptr;
  void* block = q->rowIndex;
  if (fresh) {
    block = ramAllocZ(sizeof(IndexSlot) * count);
    if (block == nullptr) {
      addOutOfMemoryError();
      return 1;
    }
  } else if (ramResizeZ(&block, sizeof(IndexSlot) * count) != 0) {
    addOutOfMemoryError();
    return 1;
  }
  q->rowIndex = block;
  q->indexCtl[0] = static_cast<uint8_t>(count);
  if (fresh) {
    emptyLeaf(slots(q)[0]);
    q->indexCtl[1] = 1;
  }
  return 0;
}

[[nodiscard]] int ensureIndex(sql_qry* q) { return ensureSlots(q, 1); }

// Writes a page to the file and keeps its copy.
[[nodiscard]] int writePage(sql_qry* q, uint32_t pos, const uint32_t* page) {
  RowCacheState* state = cacheStateOf(q);
  if (state == nullptr || q->cache->tmpWrite(pos, page, kIndexPageBytes) != 0) return 1;
  IndexPageCopy& copy = state->pages[pos];
  copy.position = pos;
  if (copy.words.data() != page) std::memcpy(copy.words.data(), page, kIndexPageBytes);
  return 0;
}

[[nodiscard]] int flushSlot(sql_qry* q, IndexSlot& slot) {
  if (slot.dirty == 0 || slot.filePos == 0) return 0;
  // The slot views the page's copy: only the file is behind.
  if (q->cache->tmpWrite(slot.filePos, slot.view, kIndexPageBytes) != 0) return 1;
  slot.dirty = 0;
  return 0;
}

[[nodiscard]] int flushPath(sql_qry* q) {
  for (uint32_t level = 1; level < q->indexCtl[1]; ++level) {
    if (flushSlot(q, slots(q)[level]) != 0) return 1;
  }
  return 0;
}

// The copy of the page at `pos`, read from the file when there is none yet.
[[nodiscard]] int findCopy(sql_qry* q, RowCacheState* state, uint32_t pos, IndexPageCopy** out) {
  auto copy = state->pages.find(pos);
  if (copy == state->pages.end()) {
    copy = state->pages.try_emplace(pos).first;
    if (q->cache->tmpRead(pos, copy->second.words.data(), kIndexPageBytes) != 0) {
      state->pages.erase(copy);
      return 1;
    }
    copy->second.position = pos;
  }
  *out = &copy->second;
  return 0;
}

// Where the child hints of path level `level` live (null when there is no room for them).
IndexPageCopy** hintsAt(sql_qry* q, RowCacheState* state, uint32_t level) {
  if (level == 0) return state->rootChildren.data();
  IndexPageCopy* parent = slots(q)[level].copy;
  if (!parent->children)
    parent->children.reset(new (std::nothrow) IndexPageCopy*[kInteriorEntries]());
  return parent->children.get();
}

// Loads child `child` of path level `level - 1`, the page at `pos`, into slot `level` unless it
// is there already; `local` is the row sought relative to that page.
[[nodiscard]] int loadSlot(sql_qry* q, uint32_t level, uint32_t child, uint32_t pos,
                           uint32_t local) {
  IndexSlot& slot = slots(q)[level];
  if (slot.filePos == pos) return 0;
  if (flushSlot(q, slot) != 0) return 1;
  slot.filePos = 0;
  RowCacheState* state = cacheStateOf(q);
  if (state == nullptr) return 1;
  IndexPageCopy** hints = child < kInteriorEntries ? hintsAt(q, state, level - 1) : nullptr;
  IndexPageCopy* copy = hints != nullptr ? hints[child] : nullptr;
  // A scattered lookup waits on memory: ask for the leaf entry while its first line comes in.
  if (copy != nullptr && level + 1 == q->indexCtl[1] && local >= 1 && local <= kLeafEntries) {
    __builtin_prefetch(&copy->words[kLeafPos + local - 1]);
  }
  if (copy == nullptr || copy->position != pos) {
    if (findCopy(q, state, pos, &copy) != 0) return 1;
    if (hints != nullptr) hints[child] = copy;
  }
  slot.copy = copy;
  slot.view = copy->words.data();
  slot.filePos = pos;
  slot.dirty = 0;
  return 0;
}

// The first child of an interior page whose cumulative count reaches `row` (0 for row 0).
uint32_t childFor(const uint32_t* page, uint32_t row) {
  uint32_t low = 0;
  uint32_t high = page[1] - 1;
  while (low < high) {
    uint32_t mid = (low + high) / 2;
    if (page[kInnerCounts + mid] >= row) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

// Whether the leaf of the path is the one a descent for `row` would reach (see invariant 4):
// rows after leafBase up to its last, and row 0 for the first leaf.
bool pathHolds(sql_qry* q, uint32_t row) {
  const uint32_t depth = q->indexCtl[1];
  const uint32_t base = slots(q)[0].leafBase;
  if (base == kNoRow) return false;
  for (uint32_t level = 1; level < depth; ++level) {
    if (slots(q)[level].filePos == 0) return false;
  }
  const uint32_t count = pageAt(q, depth - 1)[1];
  return (row > base && row - base <= count) || (row == 0 && base == 0);
}

// Descends to the leaf that holds `row` (or, for an insert, the place after entry `row`);
// *local is the row relative to that leaf.
[[nodiscard]] int descend(sql_qry* q, uint32_t row, uint32_t* local) {
  uint32_t depth = q->indexCtl[1];
  IndexSlot& root = slots(q)[0];
  if (pathHolds(q, row)) {
    *local = row - root.leafBase;
    return 0;
  }
  const uint32_t wanted = row;
  root.leafBase = kNoRow;
  for (uint32_t level = 0; level + 1 < depth; ++level) {
    const uint32_t* page = pageAt(q, level);
    uint32_t child = childFor(page, row);
    if (child > 0) row -= page[kInnerCounts + child - 1];
    slots(q)[level].child = child;
    if (loadSlot(q, level + 1, child, page[kInnerChildren + child], row) != 0) return 1;
  }
  root.leafBase = wanted - row;
  *local = row;
  return 0;
}

// Adds `delta` to the counts along the path above the leaf.
void adjustCounts(sql_qry* q, int32_t delta) {
  for (uint32_t level = 0; level + 1 < q->indexCtl[1]; ++level) {
    IndexSlot& slot = slots(q)[level];
    uint32_t* page = pageAt(q, level);
    for (uint32_t i = slot.child; i < page[1]; ++i) page[kInnerCounts + i] += delta;
    slot.dirty = 1;
  }
}

[[nodiscard]] int newPage(sql_qry* q, const uint32_t* page, uint32_t* pos) {
  if (q->cache->tmpFindSpace(kIndexPageBytes, pos) != 0) return 1;
  return writePage(q, *pos, page);
}

// Splits a full page at `keep` entries; `page` keeps the first part, `right` the rest.
void splitPage(uint32_t* page, uint32_t* right, uint32_t keep) {
  std::memset(right, 0, kIndexPageBytes);
  right[0] = page[0];
  uint32_t n = page[1];
  uint32_t moved = n - keep;
  if (isLeaf(page)) {
    std::memcpy(right + kLeafPos, page + kLeafPos + keep, moved * 4);
    std::memcpy(right + kLeafBreaks, page + kLeafBreaks + keep, moved * 4);
  } else {
    uint32_t before = page[kInnerCounts + keep - 1];
    uint32_t breaksBefore = page[kInnerBreaks + keep - 1];
    for (uint32_t i = 0; i < moved; ++i) {
      right[kInnerCounts + i] = page[kInnerCounts + keep + i] - before;
      right[kInnerBreaks + i] = page[kInnerBreaks + keep + i] - breaksBefore;
      right[kInnerChildren + i] = page[kInnerChildren + keep + i];
    }
  }
  page[1] = keep;
  right[1] = moved;
}

// Inserts a child entry into interior `page` after child `at`, whose own count became
// `leftRows`; the new child holds `rightRows` rows.
void addChild(uint32_t* page, uint32_t at, uint32_t leftRows, uint32_t rightPos,
              uint32_t rightRows) {
  uint32_t n = page[1];
  for (uint32_t i = n; i > at + 1; --i) {
    page[kInnerCounts + i] = page[kInnerCounts + i - 1];
    page[kInnerBreaks + i] = page[kInnerBreaks + i - 1];
    page[kInnerChildren + i] = page[kInnerChildren + i - 1];
  }
  uint32_t before = at == 0 ? 0 : page[kInnerCounts + at - 1];
  page[kInnerCounts + at] = before + leftRows;
  page[kInnerCounts + at + 1] = before + leftRows + rightRows;
  page[kInnerBreaks + at + 1] = page[kInnerBreaks + at];
  page[kInnerChildren + at + 1] = rightPos;
  page[1] = n + 1;
}

// The root split: both halves go to the file and the root gains a level.
[[nodiscard]] int growRoot(sql_qry* q, uint32_t* right) {
  uint32_t depth = q->indexCtl[1];
  if (flushPath(q) != 0) return 1;
  if (depth >= 255 || ensureSlots(q, depth + 1) != 0) return 1;
  IndexSlot& root = slots(q)[0];
  uint32_t leftPos = 0;
  uint32_t rightPos = 0;
  if (newPage(q, root.page, &leftPos) != 0 || newPage(q, right, &rightPos) != 0) return 1;
  uint32_t leftRows = rowsUnder(root.page);
  uint32_t rightRows = rowsUnder(right);
  std::memset(root.page, 0, kIndexPageBytes);
  root.page[1] = 2;
  root.page[kInnerCounts] = leftRows;
  root.page[kInnerCounts + 1] = leftRows + rightRows;
  root.page[kInnerChildren] = leftPos;
  root.page[kInnerChildren + 1] = rightPos;
  q->indexCtl[1] = static_cast<uint8_t>(depth + 1);
  for (uint32_t level = 1; level <= depth; ++level) slots(q)[level].filePos = 0;
  return 0;
}

// Splits the full page of path level `level` and gives its parent (which has room) the new
// entry; a split of the root adds a level.
[[nodiscard]] int splitLevel(sql_qry* q, uint32_t level) {
  uint32_t right[kIndexPageWords];
  IndexSlot& slot = slots(q)[level];
  uint32_t* page = pageAt(q, level);
  splitPage(page, right, isLeaf(page) ? kLeafEntries / 2 : kInteriorEntries / 2);
  slot.dirty = 1;
  if (level == 0) return growRoot(q, right);
  uint32_t rightPos = 0;
  if (newPage(q, right, &rightPos) != 0 || flushSlot(q, slot) != 0) return 1;
  IndexSlot& parent = slots(q)[level - 1];
  addChild(pageAt(q, level - 1), parent.child, rowsUnder(page), rightPos, rowsUnder(right));
  parent.dirty = 1;
  return 0;
}

// Puts `pos` into the leaf of the path at `local`.
void leafInsert(IndexSlot& leaf, uint32_t* page, uint32_t local, uint32_t pos) {
  uint32_t n = page[1];
  std::memmove(page + kLeafPos + local + 1, page + kLeafPos + local, (n - local) * 4);
  std::memmove(page + kLeafBreaks + local + 1, page + kLeafBreaks + local, (n - local) * 4);
  page[kLeafPos + local] = pos;
  page[kLeafBreaks + local] = (local == 0 ? 0 : page[kLeafBreaks + local - 1]);
  page[1] = n + 1;
  leaf.dirty = 1;
}

}  // namespace

void resetRowIndex(sql_qry* query) {
  query->rowIndexPos = kNoRow;
  // The pages of the old tree stay in the file but are never read again.
  if (query->cacheState != nullptr) {
    auto* state = static_cast<RowCacheState*>(query->cacheState);
    state->pages.clear();
    state->rootChildren.fill(nullptr);
  }
  query->indexCtl[1] = 1;
  if (query->rowIndex == nullptr) {
    query->indexCtl[0] = 0;
    return;
  }
  query->indexCtl[0] = static_cast<uint8_t>(ramSize(query->rowIndex) / sizeof(IndexSlot));
  emptyLeaf(slots(query)[0]);
}

uint32_t indexDepth(const sql_qry* query) {
  return query->rowIndex == nullptr ? 1 : query->indexCtl[1];
}

uint32_t indexRowCount(sql_qry* query) {
  if (query->rowIndex == nullptr) return 0;
  return rowsUnder(slots(query)[0].page);
}

int indexLookup(sql_qry* query, uint32_t row, uint32_t* position) {
  uint32_t extent = 0;
  return indexLookupExtent(query, row, position, &extent);
}

int indexLookupExtent(sql_qry* query, uint32_t row, uint32_t* position, uint32_t* extent) {
  if (ensureIndex(query) != 0) return 1;
  if (row == 0 || row > indexRowCount(query)) {
    addCatalogError(ZT_MSG_END_OF_ROWS);
    return 1;
  }
  uint32_t local = 0;
  if (descend(query, row, &local) != 0) return 1;
  const uint32_t* leaf = pageAt(query, query->indexCtl[1] - 1);
  *position = leaf[kLeafPos + local - 1];
  // Rows logged in order lie one after the other: the next row's record bounds this one.
  *extent = 0;
  if (local < leaf[1] && *position != kNoRow) {
    uint32_t next = leaf[kLeafPos + local];
    if (next != kNoRow && next > *position && next - *position <= kCloseRecordUnits) {
      *extent = (next - *position) * kTmpUnit;
    }
  }
  query->rowIndexPos = row;
  return 0;
}

int indexInsert(sql_qry* query, uint32_t after, uint32_t position) {
  if (ensureIndex(query) != 0) return 1;
  if (after > indexRowCount(query)) {
    addCatalogError(ZT_MSG_INSERT_POSITION) << after + 1 << query->cursorRow;
    return 1;
  }
  for (;;) {
    uint32_t local = 0;
    if (descend(query, after, &local) != 0) return 1;
    uint32_t leafLevel = query->indexCtl[1] - 1;
    IndexSlot& leaf = slots(query)[leafLevel];
    uint32_t* page = pageAt(query, leafLevel);
    if (page[1] < kLeafEntries) {
      leafInsert(leaf, page, local, position);
      adjustCounts(query, 1);
      return 0;
    }
    // A full leaf: split the lowest page whose parent has room (the root when every page on
    // the path is full) and descend again until the leaf has room.
    uint32_t level = leafLevel;
    while (level > 0 && pageAt(query, level - 1)[1] == kInteriorEntries) --level;
    // The path's pages stay in their slots, changed ones included: each reaches the file when
    // its slot takes another page, so appends rewrite no upper page at every split.
    if (splitLevel(query, level) != 0) return 1;
    slots(query)[0].leafBase = kNoRow;
    query->rowIndexPos = kNoRow;
  }
}

int indexDelete(sql_qry* query, uint32_t row, uint32_t* oldPosition) {
  if (ensureIndex(query) != 0) return 1;
  if (row == 0 || row > indexRowCount(query)) {
    addCatalogError(ZT_MSG_END_OF_ROWS);
    return 1;
  }
  uint32_t local = 0;
  if (descend(query, row, &local) != 0) return 1;
  IndexSlot& leaf = slots(query)[query->indexCtl[1] - 1];
  uint32_t* page = pageAt(query, query->indexCtl[1] - 1);
  uint32_t n = page[1];
  *oldPosition = page[kLeafPos + local - 1];
  std::memmove(page + kLeafPos + local - 1, page + kLeafPos + local, (n - local) * 4);
  std::memmove(page + kLeafBreaks + local - 1, page + kLeafBreaks + local, (n - local) * 4);
  page[1] = n - 1;
  leaf.dirty = 1;
  adjustCounts(query, -1);
  query->rowIndexPos = kNoRow;
  return 0;
}

int indexReplace(sql_qry* query, uint32_t row, uint32_t position, uint32_t* oldPosition) {
  if (ensureIndex(query) != 0) return 1;
  if (row == 0 || row > indexRowCount(query)) {
    addCatalogError(ZT_MSG_END_OF_ROWS);
    return 1;
  }
  uint32_t local = 0;
  if (descend(query, row, &local) != 0) return 1;
  IndexSlot& leaf = slots(query)[query->indexCtl[1] - 1];
  uint32_t* page = pageAt(query, query->indexCtl[1] - 1);
  *oldPosition = page[kLeafPos + local - 1];
  page[kLeafPos + local - 1] = position;
  leaf.dirty = 1;
  return 0;
}
