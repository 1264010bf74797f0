// Edits of the row log for the modification layer, each with an entry in the cache-edit
// journal so that a rollback can put the log back; re-reading a row; caller-supplied long
// values; and parts of long values for the long-data readers.
//
// The journal (`cacheEdits`, `cacheEditCount`) holds CacheEdit entries; its room grows by 100
// entries up to 5400. Room is made before an edit, so a refused edit changes nothing. Old
// records are never freed: the journal may put them back.
#include <algorithm>
#include <cstring>
#include <new>

#include "query/query.h"
#include "util/memory.h"
#include "util/tmpfile.h"

namespace {

bool logging(const sql_qry* q) { return (q->flags & qfLogging) != 0; }
CacheEdit* journal(sql_qry* q) { return static_cast<CacheEdit*>(q->cacheEdits); }

// Makes room for one more journal entry; fails at the limit.
[[nodiscard]] int journalRoom(sql_qry* q) {
  uint32_t count = q->cacheEditCount;
  if (count >= kJournalLimit) {
    addOutOfMemoryError();
    return 1;
  }
  size_t room = q->cacheEdits == nullptr ? 0 : ramSize(q->cacheEdits) / sizeof(CacheEdit);
  if (count < room) return 0;
  void* block = q->cacheEdits;
  size_t size = (room + kJournalStep) * sizeof(CacheEdit);
  if (block == nullptr ? (block = ramAlloc(size)) == nullptr : ramResize(&block, size) != 0) {
    addOutOfMemoryError();
    return 1;
  }
  q->cacheEdits = block;
  return 0;
}

void journalAdd(sql_qry* q, CacheEditKind kind, uint32_t row, uint32_t oldPosition) {
  journal(q)[q->cacheEditCount++] = CacheEdit{oldPosition, row, kind};
}

// The long records of unchanged long columns are taken over from the row's old record.
[[nodiscard]] int carryLongRecords(sql_qry* q, uint32_t oldPosition) {
  if (oldPosition == kNoRow) return 0;
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    sql_qry_fld* f = q->fields[i];
    if ((f->flags & FLD_CHANGED) != 0 || f->longPos != 0 ||
        f->valueLen <= static_cast<int32_t>(kInlineValueLimit))
      continue;
    StoredValue stored{};
    if (findStoredValue(q, oldPosition, i, &stored) != 0) return 1;
    if (stored.longRecord != 0 && stored.length == f->valueLen) f->longPos = stored.longRecord;
  }
  return 0;
}

[[nodiscard]] int copyStored(sql_qry* q, const StoredValue& stored, uint64_t offset, void* buffer,
                             uint32_t wanted, uint32_t* got) {
  auto length = static_cast<uint64_t>(stored.length);
  if (offset >= length) return 0;
  auto n = static_cast<uint32_t>(std::min<uint64_t>(wanted, length - offset));
  if (q->cache->tmpRead(stored.position, buffer, n, stored.offset + offset) != 0) return 1;
  *got = n;
  return 0;
}

// A long record of a caller's value: 125 and a 2-byte length; values that a 2-byte length
// cannot hold get the 4-byte form.
[[nodiscard]] int writeCallerRecord(sql_qry* q, const char* data, uint32_t size, uint32_t* pos) {
  if (size > 0xFFFF) return writeLongRecord(q, data, size, pos);
  unsigned char head[3] = {kCodeLength2, static_cast<unsigned char>(size),
                           static_cast<unsigned char>(size >> 8)};
  if (q->cache->tmpFindSpace(size + 3, pos) != 0 || q->cache->tmpWrite(*pos, head, 3) != 0)
    return 1;
  return q->cache->tmpWrite(*pos, data, size, 3);
}

}  // namespace

int insertRowRecord(sql_qry* query, uint32_t row) {
  if (!logging(query)) return 0;
  if (journalRoom(query) != 0) return 1;
  uint32_t pos = 0;
  if (writeRowRecord(query, false, &pos) != 0) return 1;
  if (indexInsert(query, row - 1, pos) != 0) return 1;
  journalAdd(query, kEditInserted, row, 0);
  query->loggedRows = query->nextFetchRow;
  query->nextFetchRow += 1;
  return 0;
}

int deleteRowRecord(sql_qry* query, uint32_t row, uint32_t* oldPosition) {
  *oldPosition = kNoRow;
  if (!logging(query)) return 0;
  if (journalRoom(query) != 0) return 1;
  if (indexDelete(query, row, oldPosition) != 0) return 1;
  journalAdd(query, kEditDeleted, row, *oldPosition);
  query->nextFetchRow -= 1;
  query->loggedRows -= 1;
  return 0;
}

int replaceRowRecord(sql_qry* query, uint32_t row) {
  if (journalRoom(query) != 0) return 1;
  uint32_t old = 0;
  if (indexLookup(query, row, &old) != 0 || carryLongRecords(query, old) != 0) return 1;
  uint32_t pos = 0;
  if (writeRowRecord(query, true, &pos) != 0) return 1;
  if (indexReplace(query, row, pos, &old) != 0) return 1;
  journalAdd(query, kEditReplaced, row, old);
  return 0;
}

int undoCacheEdits(sql_qry* query) {
  while (query->cacheEditCount > 0) {
    const CacheEdit edit = journal(query)[query->cacheEditCount - 1];
    uint32_t ignored = 0;
    if (edit.kind == kEditInserted) {
      if (indexDelete(query, edit.row, &ignored) != 0) return 1;
      query->nextFetchRow -= 1;
      query->loggedRows -= 1;
    } else if (edit.kind == kEditReplaced) {
      if (indexReplace(query, edit.row, edit.oldPosition, &ignored) != 0) return 1;
    } else {
      if (indexInsert(query, edit.row - 1, edit.oldPosition) != 0) return 1;
      query->nextFetchRow += 1;
      query->loggedRows += 1;
    }
    query->cacheEditCount -= 1;
  }
  emptyCacheEdits(query);
  // The buffers may hold an edit that is gone: the current row is read again.
  uint32_t row = query->curRow;
  if (!logging(query) || row == 0 || row > indexRowCount(query)) return 0;
  uint32_t pos = 0;
  if (indexLookup(query, row, &pos) != 0) return 1;
  return pos == kNoRow ? 0 : readRowRecord(query, pos);
}

int rereadRow(sql_qry* query, SQLHSTMT hstmt, uint32_t row, bool replace) {
  bool intoLog = replace && logging(query);
  if (readAllColumns(query, hstmt, intoLog) != 0) return 1;
  if (!intoLog) return 0;
  uint32_t pos = 0;
  uint32_t old = 0;
  if (writeRowRecord(query, false, &pos) != 0) return 1;
  return indexReplace(query, row, pos, &old);
}

int storeLongValue(sql_qry* query, sql_qry_fld* field, const void* data, uint32_t length) {
  uint32_t size = length;
  if (field->libType == ZT_TYPE_CHAR && field->precision > length) {
    size = std::max(length, std::min<uint32_t>(field->precision, 65000));
  }
  auto* copy = static_cast<char*>(ramAlloc(size + 1u));
  if (copy == nullptr) {
    addOutOfMemoryError();
    return 1;
  }
  if (length > 0) std::memcpy(copy, data, length);
  std::memset(copy + length, ' ', size - length);
  copy[size] = 0;
  if (logging(query)) {
    uint32_t pos = 0;
    if (writeCallerRecord(query, copy, size, &pos) != 0) {
      ramFree(copy);
      return 1;
    }
    field->longPos = pos;
  }
  ramFree(field->longValue);
  field->longValue = copy;
  return 0;
}

int readLongPart(sql_qry* query, uint16_t column, uint32_t row, uint64_t offset, void* buffer,
                 uint32_t wanted, uint32_t* got) {
  *got = 0;
  sql_qry_fld* f = query->fields[column];
  if (f->valueLen < static_cast<int32_t>(kInlineValueLimit)) return 0;
  StoredValue stored{};
  if (f->longPos != 0) {
    if (findLongValue(query, f->longPos, &stored) != 0) return 1;
  } else {
    uint32_t pos = 0;
    if (indexLookup(query, row, &pos) != 0) return 1;
    if (pos == kNoRow || findStoredValue(query, pos, column, &stored) != 0) return pos != kNoRow;
  }
  if (stored.length != f->valueLen) return 0;
  return copyStored(query, stored, offset, buffer, wanted, got);
}

RowCacheState* cacheStateOf(sql_qry* query) {
  if (query->cacheState == nullptr) {
    query->cacheState = new (std::nothrow) RowCacheState;
    if (query->cacheState == nullptr) addOutOfMemoryError();
  }
  return static_cast<RowCacheState*>(query->cacheState);
}

void releaseRowCache(sql_qry* query) {
  delete static_cast<RowCacheState*>(query->cacheState);
  query->cacheState = nullptr;
}
