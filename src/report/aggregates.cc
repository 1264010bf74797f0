// Running aggregates: totals, minimums, maximums, counts and averages of columns over the rows
// read, for the whole result or per group of a break level. Each row read in order is taken in
// once (aggRow counts them); a deleted or re-read row is given back; the aggregates of a level
// that breaks start again with the row that broke it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "report/report_internal.h"
#include "util/memory.h"
#include "util/text.h"

namespace report::detail {
namespace {

// The sizes include the 4 bytes of the row count, so a count stores nothing more and a numeric
// aggregate has 8 bytes left for a double.
constexpr uint16_t kCountSize = 4;
constexpr uint16_t kNumericSize = 12;
constexpr unsigned char kNullDate = 0xFF;

bool isNumeric(const sql_qry_fld* f) { return (f->flags & FLD_CLASS_NUMERIC) != 0; }
bool isCharacter(const sql_qry_fld* f) {
  return f->libType == ZT_TYPE_CHAR || f->libType == ZT_TYPE_VARCHAR;
}

// The taken-in form of a column's current value.
struct Taken {
  // Stays false for a null value and for column types that aggregates do not handle; such a value
  // is not counted either.
  bool present = false;
  double number = 0;
  const unsigned char* bytes = nullptr;
  size_t length = 0;
  unsigned char text[kComparedBytes + 1];
};

double packedToDouble(const unsigned char* value, size_t bytes, int scale) {
  if (bytes == 0) return 0;
  double whole = 0;
  // There are two digits to a byte, except that the low half of the last byte is the sign. The
  // bytes 12 34 5D with scale 2 give 12345, then -12345, then -123.45.
  for (size_t i = 0; i + 1 < bytes * 2; ++i) {
    unsigned char b = value[i / 2];
    whole = whole * 10 + ((i % 2 == 0) ? b >> 4 : b & 0x0F);
  }
  if ((value[bytes - 1] & 0x0F) == 0x0D) whole = -whole;
  // A negative scale adds zeros: 5 with scale -2 is 500.
  return scale >= 0 ? whole / std::pow(10.0, scale) : whole * std::pow(10.0, -scale);
}

template <typename T>
double readAs(const void* value) {
  T v;
  // Copied and not cast, so the value buffer needs no particular alignment.
  std::memcpy(&v, value, sizeof v);
  return static_cast<double>(v);
}

// The character text of a value: at most 255 bytes, never splitting a character, with the
// blanks of a fixed-length value cut.
void takeText(const sql_qry_fld* f, Taken& t) {
  const auto* value = static_cast<const unsigned char*>(f->value);
  // The smallest of the value's length, the comparison limit and the buffer's size, so the copy
  // stays inside both the value and `text`.
  size_t n = std::min<size_t>({static_cast<size_t>(f->valueLen), kComparedBytes, f->valueAlloc});
  if (n == kComparedBytes && static_cast<size_t>(f->valueLen) > n) {
    // Step back over the continuation bytes of a character the cut would split.
    size_t start = n;
    while (start > 0 && (value[start - 1] & 0xC0) == 0x80) --start;
    if (start > 0 && (value[start - 1] & 0x80) != 0) n = start - 1;
  }
  if (f->libType == ZT_TYPE_CHAR) n = strRightTrim(reinterpret_cast<const char*>(value), n);
  std::memcpy(t.text, value, n);
  t.text[n] = 0;
  t.bytes = t.text;
  // Counts the closing 0, so that it is stored together with the text.
  t.length = n + 1;
}

Taken takenForm(const sql_qry_fld* f) {
  Taken t;
  // A negative length marks a null value.
  if (f->valueLen < 0 || f->value == nullptr) return t;
  t.present = true;
  switch (f->libType) {
    case ZT_TYPE_CHAR:
    case ZT_TYPE_VARCHAR:
      takeText(f, t);
      return t;
    case ZT_TYPE_DECIMAL: {
      // The scale is the third byte of xferLen, read as signed: 0x00020005 gives 2 and 0x00FE0005
      // gives -2.
      int scale = static_cast<int8_t>((f->xferLen >> 16) & 0xFF);
      t.number = packedToDouble(static_cast<const unsigned char*>(f->value),
                                static_cast<size_t>(f->valueLen), scale);
      break;
    }
    case ZT_TYPE_LONG:
      t.number = readAs<int32_t>(f->value);
      break;
    case ZT_TYPE_SHORT:
      t.number = readAs<int16_t>(f->value);
      break;
    case ZT_TYPE_FLOAT:
      t.number = readAs<float>(f->value);
      break;
    case ZT_TYPE_DOUBLE:
      t.number = readAs<double>(f->value);
      break;
    case ZT_TYPE_DATETIME:
      t.bytes = static_cast<const unsigned char*>(f->value);
      t.length = std::min<size_t>(static_cast<size_t>(f->valueLen), f->valueAlloc);
      return t;
    default:
      t.present = false;
      return t;
  }
  t.bytes = reinterpret_cast<const unsigned char*>(&t.number);
  t.length = sizeof t.number;
  return t;
}

uint16_t storedSize(const sql_qry_fld* f, uint16_t aggType) {
  if (aggType == ZT_AGG_COUNT) return kCountSize;
  // Totals and averages of columns that are not numeric get this size too, though deliver reports
  // no value for them.
  if (isNumeric(f) || aggType == ZT_AGG_TOTAL || aggType == ZT_AGG_AVERAGE) return kNumericSize;
  // The 5 is the row count's 4 bytes and one for the closing 0 of a text.
  return static_cast<uint16_t>(std::max<uint32_t>(f->valueSize, kComparedBytes) + 5);
}

double storedNumber(AggregateEntry* a) {
  double v;
  std::memcpy(&v, a->stored(), sizeof v);
  return v;
}
void storeNumber(AggregateEntry* a, double v) { std::memcpy(a->stored(), &v, sizeof v); }

void storeBytes(AggregateEntry* a, const Taken& t) {
  size_t room = a->size - 4u;
  // Clears what a longer value may have left behind a shorter one.
  std::memset(a->stored(), 0, room);
  std::memcpy(a->stored(), t.bytes, std::min(room, t.length));
}

// Three-way comparison of the stored extreme with the taken-in value.
int compareStored(const sql_qry_fld* f, AggregateEntry* a, const Taken& t) {
  if (isNumeric(f)) return floatCompare(storedNumber(a), t.number);
  if (isCharacter(f)) {
    const char* stored = reinterpret_cast<const char*>(a->stored());
    // Trailing blanks are cut on both sides, so texts that differ in them alone are equal.
    std::string_view left(stored, strRightTrim(stored));
    auto* text = reinterpret_cast<const char*>(t.bytes);
    std::string_view right(text, strRightTrim(text));
    return strCompareIntl(left, right);
  }
  return std::memcmp(a->stored(), t.bytes, std::min<size_t>(a->size - 4u, t.length));
}

bool isExtreme(uint16_t type) { return type == ZT_AGG_MINIMUM || type == ZT_AGG_MAXIMUM; }
bool sums(const sql_qry_fld* f, uint16_t type) {
  return isNumeric(f) && (type == ZT_AGG_TOTAL || type == ZT_AGG_AVERAGE);
}

void takeValue(const sql_qry_fld* f, AggregateEntry* a, const Taken& t) {
  a->rowCount += 1;
  if (a->aggType == ZT_AGG_COUNT) return;
  // The first value overwrites whatever is stored. That is why a reset or a new group has to clear
  // nothing but rowCount.
  if (a->rowCount == 1) {
    storeBytes(a, t);
    return;
  }
  // After the values 5 and 7 the stored sum is 12 for a total and for an average alike; the
  // division by the count waits until the value is asked for.
  if (sums(f, a->aggType)) {
    storeNumber(a, storedNumber(a) + t.number);
    return;
  }
  if (!isExtreme(a->aggType)) return;
  // Only a strictly smaller or greater value replaces the stored one. With 5 stored as the
  // minimum, a 3 gives an order above 0 and is stored; another 5 changes nothing.
  int order = compareStored(f, a, t);
  if ((a->aggType == ZT_AGG_MINIMUM && order > 0) || (a->aggType == ZT_AGG_MAXIMUM && order < 0))
    storeBytes(a, t);
}

template <typename Visit>
void forEachAggregate(sql_qry* q, Visit visit) {
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    for (AggregateEntry* a = aggregatesOf(q->fields[i]); a != nullptr; a = a->nextInField) {
      visit(q->fields[i], a);
    }
  }
}

void clearSavedGroups(sql_qry* q) {
  for (sql_qry* level = q->breakNext; level != nullptr; level = level->breakNext) {
    if (LevelGroups* g = groupsOf(level)) {
      // The slots themselves stay, so group numbers remain valid. restoreGroupValues finds such a
      // slot too short and leaves the current values alone.
      for (auto& saved : g->saved) saved.clear();
    }
  }
}

// Unlinks `a` from its level's list.
void unlinkFromLevel(AggregateEntry* a) {
  // An aggregate over the whole result has no level and so is in no level's list.
  if (a->level == nullptr) return;
  // Walks the links and not the entries, so removing the first entry updates the list head like
  // any other link.
  for (auto** at = reinterpret_cast<AggregateEntry**>(&a->level->aggList); *at != nullptr;
       at = &(*at)->nextInLevel) {
    if (*at == a) {
      *at = a->nextInLevel;
      return;
    }
  }
}

// Deletes the column's aggregates for `level` of `type` (ZT_AGG_ALL: every type).
void deleteFieldAggregates(sql_qry_fld* f, const sql_qry* level, uint16_t type) {
  auto** at = reinterpret_cast<AggregateEntry**>(&f->aggregates);
  while (*at != nullptr) {
    AggregateEntry* a = *at;
    if (a->level == level && (type == ZT_AGG_ALL || a->aggType == type)) {
      *at = a->nextInField;
      // Must come before the free, or the level's list would still lead to released memory. `at`
      // is not moved on after a removal, since its link already names the next entry.
      unlinkFromLevel(a);
      ramFree(a);
    } else {
      at = &a->nextInField;
    }
  }
}

AggregateEntry* findAggregate(const sql_qry_fld* f, const sql_qry* level, uint16_t type) {
  for (AggregateEntry* a = aggregatesOf(f); a != nullptr; a = a->nextInField) {
    if (a->level == level && a->aggType == type) return a;
  }
  return nullptr;
}

bool levelOfQuery(const sql_qry* q, const sql_qry* level) {
  // A null level stands for the whole result and fits any query.
  if (level == nullptr) return true;
  for (const sql_qry* l = q->breakNext; l != nullptr; l = l->breakNext) {
    if (l == level) return true;
  }
  return false;
}

[[nodiscard]] int checkTarget(const sql_qry* q, const sql_qry* level, unsigned short field) {
  if (field >= q->fieldCount || q->fields == nullptr) {
    addCatalogError(ZT_MSG_FIELD_NUMBER) << field;
    return 1;
  }
  if (!levelOfQuery(q, level)) {
    addCatalogError(ZT_MSG_INVALID_HANDLE);
    return 1;
  }
  return 0;
}

// Copies the value of `a` on column `f` into `out`; *len as sqlAggGetValue gives it.
void deliver(const sql_qry_fld* f, AggregateEntry* a, unsigned char* out, int32_t* len) {
  // A count is delivered even when it is 0, while the other types report no value then.
  if (a->aggType == ZT_AGG_COUNT) {
    std::memcpy(out, &a->rowCount, sizeof a->rowCount);
    *len = sizeof a->rowCount;
    return;
  }
  bool noSum = !isNumeric(f) && (a->aggType == ZT_AGG_TOTAL || a->aggType == ZT_AGG_AVERAGE);
  bool nullDate = (f->flags & FLD_CLASS_DATETIME) != 0 && a->stored()[0] == kNullDate;
  // A length of -1 says there is no value, and `out` is left as it was.
  if (a->rowCount == 0 || noSum || nullDate) {
    *len = -1;
    return;
  }
  if (a->aggType == ZT_AGG_AVERAGE) {
    // The stored number is the sum: 12 over 2 rows gives 6. The count cannot be 0 here, as that
    // case has returned above.
    double average = storedNumber(a) / a->rowCount;
    std::memcpy(out, &average, sizeof average);
    *len = sizeof average;
    return;
  }
  if (isCharacter(f) && !isNumeric(f)) {
    // `out` needs room for valueSize + 1 bytes. The length reported is the column's size, not that
    // of the text in it.
    std::memcpy(out, a->stored(), std::min<size_t>(f->valueSize + 1u, a->size - 4u));
    *len = f->valueSize;
    return;
  }
  // A numeric total, minimum or maximum goes out as an 8-byte double, whatever the column's own
  // type.
  std::memcpy(out, a->stored(), a->size - 4u);
  *len = a->size - 4;
}

}  // namespace

bool anyAggregate(const sql_qry* q) {
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    if (q->fields[i]->aggregates != nullptr) return true;
  }
  return false;
}

void takeRowIn(sql_qry* q, bool restart) {
  // kNoRow means the query keeps no aggregates, so rows are not counted.
  if (q->aggRow == kNoRow) return;
  q->flags |= qfAggregated;
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    const sql_qry_fld* f = q->fields[i];
    AggregateEntry* a = aggregatesOf(f);
    if (a == nullptr) continue;
    // Converted once per column and shared by all its aggregates.
    const Taken t = takenForm(f);
    for (; a != nullptr; a = a->nextInField) {
      // Restarts the levels below the one that broke: with breakLevel 1, levels 2 and 3 start
      // again while level 1 and the whole result carry on. This runs before the null test, so a
      // group that opens with a null still starts from 0.
      if (restart && a->level != nullptr && a->level->breakLevel > q->breakLevel) a->rowCount = 0;
      if (t.present) takeValue(f, a, t);
    }
  }
  // Counts the row even when its values were null.
  q->aggRow += 1;
}

// The fields must hold the row that is given back. True means everything was reset and the rows
// have to be taken in again; false means the row was undone, or that no aggregates are kept.
bool giveRowBack(sql_qry* q) {
  if (q->aggRow == kNoRow) return false;
  q->flags |= qfAggregated;
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    const sql_qry_fld* f = q->fields[i];
    AggregateEntry* a = aggregatesOf(f);
    if (a == nullptr) continue;
    const Taken t = takenForm(f);
    // A null was not counted when the row was taken in, so there is nothing to undo.
    if (!t.present) continue;
    for (; a != nullptr; a = a->nextInField) {
      // An extreme that leaves, or a last value, cannot be undone: all is taken in again.
      if (a->rowCount <= 1 || (isExtreme(a->aggType) && compareStored(f, a, t) == 0)) {
        // Aggregates handled earlier in this call may already be reduced, which does no harm
        // because the reset sets them all to 0. With a maximum of 9, giving back 9 ends here;
        // giving back 4 just lowers the count.
        resetAggregates(q);
        return true;
      }
      a->rowCount -= 1;
      // Giving back 7 from a total of 12 over two rows leaves 5 over one.
      if (sums(f, a->aggType)) storeNumber(a, storedNumber(a) - t.number);
    }
  }
  // The test keeps an unsigned row number from wrapping round below 0.
  if (q->aggRow > 0) q->aggRow -= 1;
  return false;
}

void resetAggregates(sql_qry* q) {
  bool any = false;
  forEachAggregate(q, [&](const sql_qry_fld*, AggregateEntry* a) {
    a->rowCount = 0;
    any = true;
  });
  clearSavedGroups(q);
  // With no aggregate left, kNoRow makes takeRowIn and giveRowBack return at once.
  if (!any) {
    q->aggRow = kNoRow;
    return;
  }
  q->flags &= ~qfAggregated;
  q->aggRow = 0;
  // The levels count their own rows and must start again along with the query.
  for (sql_qry* level = q->breakNext; level != nullptr; level = level->breakNext) level->aggRow = 0;
}

void deleteLevelAggregates(sql_qry* q, const sql_qry* level) {
  for (uint16_t i = 0; i < q->fieldCount; ++i)
    deleteFieldAggregates(q->fields[i], level, ZT_AGG_ALL);
  if (!anyAggregate(q)) q->aggRow = kNoRow;
}

void saveGroupValues(sql_qry* level) {
  LevelGroups* g = groupsOf(level);
  // Groups are numbered from 1, so group 3 is saved in slot 2. Row 0 or a row beyond the slots
  // saves nothing.
  if (level->aggList == nullptr || level->curRow == 0 || level->curRow > g->saved.size()) return;
  std::vector<unsigned char>& saved = g->saved[level->curRow - 1];
  saved.clear();
  for (auto* a = static_cast<AggregateEntry*>(level->aggList); a != nullptr; a = a->nextInLevel) {
    const auto* from = reinterpret_cast<const unsigned char*>(&a->rowCount);
    // Writes the count and then the stored bytes, a->size bytes per aggregate in list order.
    // Entries of size 4 and 12 take 16 bytes, the second starting at offset 4.
    saved.insert(saved.end(), from, from + sizeof a->rowCount);
    saved.insert(saved.end(), a->stored(), a->stored() + (a->size - 4u));
  }
}

void restoreGroupValues(sql_qry* level, uint32_t group) {
  LevelGroups* g = groupsOf(level);
  if (group == 0 || group > g->saved.size()) return;
  const std::vector<unsigned char>& saved = g->saved[group - 1];
  size_t at = 0;
  for (auto* a = static_cast<AggregateEntry*>(level->aggList); a != nullptr; a = a->nextInLevel) {
    // Also ends the restore for a slot that is empty because the group was not saved or was
    // cleared. The bytes carry no labels, so the level's list must be the same as when they were
    // saved.
    if (at + a->size > saved.size()) return;
    std::memcpy(&a->rowCount, saved.data() + at, sizeof a->rowCount);
    std::memcpy(a->stored(), saved.data() + at + 4, a->size - 4u);
    at += a->size;
  }
}

}  // namespace report::detail

using namespace report::detail;

ZT_EXTERN_C ZT_EXPORT KyStatus sqlAggCreate(sql_qry* qry, sql_qry* level, unsigned short field,
                                            unsigned short aggType, unsigned short tag) {
  return guardedQueryCall(qry, [&] {
    installReportLayer();
    if (checkTarget(qry, level, field) != 0) return 1;
    if (aggType > ZT_AGG_AVERAGE) {
      addCatalogError(ZT_MSG_FIELD_NUMBER) << aggType;
      return 1;
    }
    sql_qry_fld* f = qry->fields[field];
    // An aggregate that exists already gets the new tag and no second entry, but all values are
    // still reset below.
    if (AggregateEntry* a = findAggregate(f, level, aggType)) {
      a->tag = tag;
    } else {
      uint16_t size = storedSize(f, aggType);
      // AggregateEntry already holds the 4 bytes of the count, so just the stored bytes are added
      // to its size.
      auto* entry = static_cast<AggregateEntry*>(ramAllocZ(sizeof(AggregateEntry) + size - 4u));
      if (entry == nullptr) {
        addOutOfMemoryError();
        return 1;
      }
      *entry = AggregateEntry{aggregatesOf(f), nullptr, level, aggType, tag, size, 0};
      f->aggregates = entry;
      // The entry is in two lists, its column's and its level's; deleteFieldAggregates takes it
      // out of both.
      if (level != nullptr) {
        entry->nextInLevel = static_cast<AggregateEntry*>(level->aggList);
        level->aggList = entry;
      }
    }
    // A new aggregate has not seen the rows read so far, so all of them start again together. This
    // also drops the saved groups, whose layout the new entry has changed.
    resetAggregates(qry);
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlAggDelete(sql_qry* qry, sql_qry* level, unsigned short field,
                                            unsigned short aggType) {
  return guardedQueryCall(qry, [&] {
    if (checkTarget(qry, level, field) != 0) return 1;
    // Finding no such aggregate is not an error. ZT_AGG_ALL removes every type this column has for
    // the level.
    deleteFieldAggregates(qry->fields[field], level, aggType);
    // The groups' saved values were laid out for the old list.
    clearSavedGroups(qry);
    if (!anyAggregate(qry)) qry->aggRow = kNoRow;
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT unsigned short sqlAggGetValue(sql_qry* qry, sql_qry* level,
                                                    unsigned short field, unsigned short aggType,
                                                    unsigned char* out, int32_t* len) {
  return queryCall(qry, static_cast<unsigned short>(0), [&]() -> unsigned short {
    if (field >= qry->fieldCount || qry->fields == nullptr) return 0;
    const sql_qry_fld* f = qry->fields[field];
    AggregateEntry* a = findAggregate(f, level, aggType);
    if (a == nullptr) return 0;
    // With a null `out` or `len` the call just tells whether the aggregate exists. The result 1
    // does not promise a value: `len` may still be -1.
    if (out != nullptr && len != nullptr) deliver(f, a, out, len);
    return 1;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlAggReset(sql_qry* qry) {
  return guardedQueryCall(qry, [&] {
    resetAggregates(qry);
    return 0;
  });
}
