// Long values of the current row for the caller: whole as a new text (sqlGetMemo), or piece by
// piece into the caller's buffer (sqlGetSomeMemo).
//
// Where the bytes are:
// 1. In the buffers, when the caller changed the column, when the query does not log (every
//    fetch then keeps the whole value in longValue), or when the value fits `value`, or when a
//    value a little longer than its buffer is held in longValue.
// 2. In the row log otherwise: in the long record the column refers to (longPos) or in the
//    current row's record. A piecewise read finds the value's first byte at offset 0 and keeps
//    its place (memoPos and the row cache's MemoPlace) for the reads at later offsets.
// A stored length that differs from the column's valueLen means the record is not this value:
// nothing is read.
#include <algorithm>
#include <cstring>
#include <string>

#include "query/query.h"
#include "util/memory.h"
#include "util/tmpfile.h"

namespace {

constexpr uint32_t kMemoTextLimit = 0xFFFF;  // the length of sqlGetMemo has 16 bits
constexpr int16_t kMemoEnd = 0;
constexpr int16_t kMemoMore = 1;
constexpr int16_t kMemoNull = 100;
constexpr int16_t kMemoFailed = -1;
constexpr uint32_t kPlainWarning = ZT_MSG_DRIVER_WARNING;

// The column's description; null with 4522 for a column the query does not have.
sql_qry_fld* memoField(sql_qry* q, uint16_t column) {
  if (column == 0 || column > q->fieldCount || q->fields == nullptr ||
      q->fields[column - 1] == nullptr) {
    addCatalogError(ZT_MSG_FIELD_NUMBER) << column;
    return nullptr;
  }
  return q->fields[column - 1];
}

uint32_t inlineCapacity(const sql_qry_fld* f) {
  return f->value == nullptr ? 0 : std::min<uint32_t>({255u, f->valueSize, f->valueAlloc});
}

// True when the buffers hold the whole value (or it is null).
bool heldInBuffers(const sql_qry* q, const sql_qry_fld* f) {
  if ((f->flags & FLD_CHANGED) != 0 || (q->flags & qfLogging) == 0) return true;
  if (f->longValue != nullptr || f->valueLen < 0) return true;
  return static_cast<uint32_t>(f->valueLen) <= inlineCapacity(f);
}

const unsigned char* bufferBytes(const sql_qry_fld* f) {
  return static_cast<const unsigned char*>(f->longValue != nullptr ? f->longValue : f->value);
}

// Where the current row's value of column `index` is in the log. *found false when the row has
// no record or the record holds another length than valueLen.
[[nodiscard]] int findInLog(sql_qry* q, uint16_t index, StoredValue* stored, bool* found) {
  const sql_qry_fld* f = q->fields[index];
  *found = false;
  if (f->longPos != 0) {
    if (findLongValue(q, f->longPos, stored) != 0) return 1;
  } else {
    uint32_t pos = kNoRow;
    if (q->curRow == 0 || q->curRow > indexRowCount(q)) return 0;  // no record for the row
    if (indexLookup(q, q->curRow, &pos) != 0) return 1;
    if (pos == kNoRow) return 0;
    if (findStoredValue(q, pos, index, stored) != 0) return 1;
  }
  *found = stored->length == f->valueLen;
  return 0;
}

// Copies `n` bytes from `offset` of the stored value.
[[nodiscard]] int readStored(sql_qry* q, const StoredValue& stored, uint64_t offset, void* to,
                             uint32_t n) {
  if (n == 0) return 0;
  return q->cache->tmpRead(stored.position, to, n, stored.offset + offset);
}

void warnCut(const sql_qry_fld* f, uint32_t kept) {
  KyError& entry = addCatalogWarning(kPlainWarning);
  entry << "The value of column '" + std::string(f->name != nullptr ? f->name : "") +
               "' is longer than " + std::to_string(kept) + " bytes; the text holds the first " +
               std::to_string(kept) + ".";
  entry.setSqlState("01004");
}

[[nodiscard]] int getMemo(sql_qry* q, uint16_t column, char** text, uint16_t* length) {
  sql_qry_fld* f = memoField(q, column);
  if (f == nullptr) return 1;
  uint64_t whole = f->valueLen > 0 ? static_cast<uint64_t>(f->valueLen) : 0;
  uint32_t limit = q->longLimit != 0 ? q->longLimit : kMemoTextLimit;
  auto size = static_cast<uint32_t>(std::min<uint64_t>(whole, limit));
  auto* out = static_cast<char*>(ramAlloc(size + 1u));
  if (out == nullptr) {
    addOutOfMemoryError();
    return 1;
  }
  uint32_t got = size;
  if (heldInBuffers(q, f)) {
    if (size > 0) std::memcpy(out, bufferBytes(f), size);
  } else {
    StoredValue stored{};
    bool found = false;
    if (findInLog(q, column - 1, &stored, &found) != 0 ||
        (found && readStored(q, stored, 0, out, size) != 0)) {
      ramFree(out);
      return 1;
    }
    if (!found) got = 0;
  }
  out[got] = 0;
  if (got < whole && got == size) warnCut(f, got);
  *text = out;
  *length = static_cast<uint16_t>(got);
  return 0;
}

// The bytes from `offset` of a value of `total` bytes, `n` of them wanted.
int16_t pieceCode(uint64_t offset, uint32_t n, uint64_t total) {
  return offset + n < total ? kMemoMore : kMemoEnd;
}

[[nodiscard]] int getSomeMemo(sql_qry* q, uint16_t column, void* buffer, uint16_t* length,
                              uint32_t offset, int16_t* code) {
  sql_qry_fld* f = memoField(q, column);
  if (f == nullptr) return 1;
  uint32_t room = *length;
  *length = 0;
  if (f->valueLen == SQL_NULL_DATA) {
    *code = kMemoNull;
    return 0;
  }
  uint64_t total = f->valueLen > 0 ? static_cast<uint64_t>(f->valueLen) : 0;
  uint32_t n = offset < total ? static_cast<uint32_t>(std::min<uint64_t>(room, total - offset)) : 0;
  if (heldInBuffers(q, f)) {
    if (n > 0) std::memcpy(buffer, bufferBytes(f) + offset, n);
  } else {
    RowCacheState* state = cacheStateOf(q);
    if (state == nullptr) return 1;
    MemoPlace& place = state->memoPlace;
    bool same = offset != 0 && place.row == q->curRow && place.column == column &&
                place.stored.position == q->memoPos;
    if (!same) {
      bool found = false;
      if (findInLog(q, column - 1, &place.stored, &found) != 0) return 1;
      if (!found) {
        *code = kMemoEnd;
        return 0;
      }
      place.row = q->curRow;
      place.column = column;
      q->memoPos = place.stored.position;
    }
    if (readStored(q, place.stored, offset, buffer, n) != 0) return 1;
  }
  *length = static_cast<uint16_t>(n);
  *code = pieceCode(offset, n, total);
  return 0;
}

}  // namespace

ZT_EXTERN_C ZT_EXPORT KyStatus sqlGetMemo(sql_qry* query, uint16_t column, char** text,
                                          uint16_t* length) {
  if (text != nullptr) *text = nullptr;
  if (length != nullptr) *length = 0;
  return guardedQueryCall(query, [&] {
    if (text == nullptr || length == nullptr) {
      addCatalogError(ZT_MSG_FIELD_NUMBER) << column;
      return 1;
    }
    return getMemo(query, column, text, length);
  });
}

ZT_EXTERN_C ZT_EXPORT int16_t sqlGetSomeMemo(sql_qry* query, uint16_t column, void* buffer,
                                             uint16_t* length, uint32_t offset) {
  int16_t code = kMemoFailed;
  if (buffer != nullptr && length != nullptr && *length > 0) *static_cast<char*>(buffer) = 0;
  KyStatus status = guardedQueryCall(query, [&] {
    if (buffer == nullptr || length == nullptr) {
      addCatalogError(ZT_MSG_FIELD_NUMBER) << column;
      return 1;
    }
    return getSomeMemo(query, column, buffer, length, offset, &code);
  });
  if (status != 0) {
    if (length != nullptr) *length = 0;
    return kMemoFailed;
  }
  return code;
}
