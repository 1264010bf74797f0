// The row cache: the query's row log in its temporary file, the counted B-tree over it, the
// cache-edit journal and moving between rows. Reached through query/query.h.
#ifndef ZTSQL_QUERY_CACHE_H
#define ZTSQL_QUERY_CACHE_H

#include <sql.h>
#include <sqlext.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ztsql10/zt_query.h"

// Values of up to this many bytes are kept in the row record itself; longer ones go to long
// records, and a fetch reads this much of a long value inline.
constexpr uint32_t kInlineValueLimit = 255;

// Index pages: 776-byte blocks of 32-bit words.
constexpr uint32_t kIndexPageWords = 194;
constexpr uint32_t kIndexPageBytes = kIndexPageWords * 4;
constexpr uint32_t kLeafEntries = 96;
constexpr uint32_t kInteriorEntries = 64;
// Journal bounds and kinds.
constexpr uint32_t kJournalStep = 100;
constexpr uint32_t kJournalLimit = 5400;
enum CacheEditKind : uint8_t { kEditInserted = 1, kEditReplaced = 2, kEditDeleted = 3 };
struct CacheEdit {
  uint32_t oldPosition;
  uint32_t row;
  uint8_t kind;
};
// The length assumed for a long value of unknown total when longLimit is 0.
constexpr uint32_t kDefaultLongLimit = 65435;
// Entry codes of row and long records.
constexpr uint8_t kCodeContinue = 122;
constexpr uint8_t kCodeAggregate = 123;
constexpr uint8_t kCodeLong4 = 124;
constexpr uint8_t kCodeLength2 = 125;
constexpr uint8_t kCodeLongRecord = 126;
constexpr uint8_t kCodeNull = 127;

// The in-memory copy of an index page. An interior page also remembers, per entry, the copy
// of the child last reached through it: a hint, trusted only while that copy's position is the
// entry's, which spares a random lookup the hash probes on every level.
struct IndexPageCopy {
  uint32_t position = 0;  // first, so that checking a hint touches the page's first line
  std::array<uint32_t, kIndexPageWords> words{};
  std::unique_ptr<IndexPageCopy*[]> children;
};
// Where the bytes of a stored value start: the position and offset of its first byte, its
// stored length (-1 for null) and the long record holding it (0 when inline).
struct StoredValue {
  uint32_t position;
  uint64_t offset;
  int64_t length;
  uint32_t longRecord;
};
// The value a piecewise long-value read is going through (row, 1-based column, its place).
struct MemoPlace {
  uint32_t row = 0;
  uint16_t column = 0;
  StoredValue stored{};
};
// What the query model gave a column, kept for a later description of the same result: the
// parse tree is gone after the first execution, and the driver alone knows only the names.
struct SelectListEntry {
  std::string expression;
  std::string alias;
  uint32_t flags;
  uint16_t tableNum;
};
// What the row cache keeps beside the record (`cacheState`): the length words of the bound
// columns (their addresses stay fixed while bound) and a copy of every index page written to
// the file, so that a lookup reads no page back from the file. Copies stay at one address
// until the index is reset, which also forgets the root's hints.
struct RowCacheState {
  std::vector<SQLLEN> boundLengths;
  // Per column, the characters a fixed-length character value is padded to (0: its bytes).
  std::vector<uint32_t> declaredCharacters;
  // A value was cut to longLimit since the last execution (reported once).
  bool cutReported = false;
  // A decimal too long for its precision was read as null since the last execution.
  bool overflowReported = false;
  MemoPlace memoPlace;
  std::vector<SelectListEntry> selectList;
  std::unordered_map<uint32_t, IndexPageCopy> pages;
  std::array<IndexPageCopy*, kInteriorEntries> rootChildren{};
};
// The query's state, created on first use; null with the error added when memory runs out.
RowCacheState* cacheStateOf(sql_qry* query);

// ---- Index (cache_index.cc) ----------------------------------------------------------------
// Empties the index (one leaf in memory, depth 1); pages already in the file stay there.
void resetRowIndex(sql_qry* query);
// The number of rows in the index.
uint32_t indexRowCount(sql_qry* query);
// The record position of row `row` (1-based); 1 when the row is not in the index.
[[nodiscard]] int indexLookup(sql_qry* query, uint32_t row, uint32_t* position);
// indexLookup that also gives in *extent the bytes from the record to the next row's record
// when that follows closely in the file (a read of the record need not look further), else 0.
[[nodiscard]] int indexLookupExtent(sql_qry* query, uint32_t row, uint32_t* position,
                                    uint32_t* extent);
// Stores `position` as a new entry after entry `after` (0: before the first).
[[nodiscard]] int indexInsert(sql_qry* query, uint32_t after, uint32_t position);
// Removes entry `row`; *oldPosition receives its position.
[[nodiscard]] int indexDelete(sql_qry* query, uint32_t row, uint32_t* oldPosition);
// Stores `position` at entry `row`; *oldPosition receives the one it replaces.
[[nodiscard]] int indexReplace(sql_qry* query, uint32_t row, uint32_t position,
                               uint32_t* oldPosition);
// The depth of the tree (1: one leaf in memory).
uint32_t indexDepth(const sql_qry* query);

// ---- Records (cache_record.cc) -------------------------------------------------------------
// The size of the row record for the current buffers; `replacing` counts kept long records.
uint32_t rowRecordSize(const sql_qry* query, bool replacing);
// Writes the row record of the current buffers at a new position. Values of 256 bytes or more
// without a long record get one first; with `replacing` kept long records are referenced and
// their longPos cleared.
[[nodiscard]] int writeRowRecord(sql_qry* query, bool replacing, uint32_t* position);
// Reads the record at `position` into the column buffers; `extent` (0: unknown) is a hint of
// how many bytes the record may take.
[[nodiscard]] int readRowRecord(sql_qry* query, uint32_t position, uint32_t extent = 0);
// Writes a long record (124, 4-byte length, bytes) holding `data`; *position receives it.
[[nodiscard]] int writeLongRecord(sql_qry* query, const void* data, uint32_t length,
                                  uint32_t* position);
// The stored value of column `column` (0-based) in the row record at `position`.
[[nodiscard]] int findStoredValue(sql_qry* query, uint32_t position, uint16_t column,
                                  StoredValue* out);
// The stored value of the long record at `position` (following references).
[[nodiscard]] int findLongValue(sql_qry* query, uint32_t position, StoredValue* out);

// ---- Driver (cache_fetch.cc) ---------------------------------------------------------------
// Binds the leading columns up to the first long one; sets boundCols.
[[nodiscard]] int bindLeadingColumns(sql_qry* query);
// Fetches the next driver row into the buffers and logs it; *gotRow false at the end.
[[nodiscard]] int fetchNextRow(sql_qry* query, bool* gotRow);
// Positions a scrollable cursor on row `row`.
[[nodiscard]] int fetchAbsoluteRow(sql_qry* query, uint32_t row);
// Reads every column of `hstmt`'s current row with SQLGetData into the buffers.
[[nodiscard]] int readAllColumns(sql_qry* query, SQLHSTMT hstmt, bool toLongRecords);

// ---- Moves (cache_move.cc) -----------------------------------------------------------------
// Makes row `row` current (sqlXFetch without the gate).
[[nodiscard]] int makeRowCurrent(sql_qry* query, uint32_t row);
// Reads ahead to row `row` and comes back to the current row with its edits (sqlReadToRowNum
// without the gate).
[[nodiscard]] int readAheadTo(sql_qry* query, uint32_t row);
// Empties the log of the query and of its break levels.
void logInit(sql_qry* query);
// Logging switched on after rows were read without it: the index gains an entry without a
// record for each row read since the log last kept one (those rows cannot be read again, 4518),
// and the current row's record when it is the last row read. 0 or 1.
[[nodiscard]] int startLogging(sql_qry* query);
// Positions on row `row` in the query's reading mode.
[[nodiscard]] int positionOnRow(sql_qry* query, uint32_t row);

// ---- Edits (cache_edit.cc) -----------------------------------------------------------------
// Row records for the modification layer, each with its journal entry. Insert and delete
// apply to logging queries only.
[[nodiscard]] int insertRowRecord(sql_qry* query, uint32_t row);
[[nodiscard]] int deleteRowRecord(sql_qry* query, uint32_t row, uint32_t* oldPosition);
[[nodiscard]] int replaceRowRecord(sql_qry* query, uint32_t row);
// Undoes the journal's edits, newest first, and empties it (rollback).
[[nodiscard]] int undoCacheEdits(sql_qry* query);
// Re-reads row `row` from `hstmt`'s current row; with `replace` and logging its record is
// replaced.
[[nodiscard]] int rereadRow(sql_qry* query, SQLHSTMT hstmt, uint32_t row, bool replace);
// Stores a caller-supplied long value for `field` (column `column`, 0-based).
[[nodiscard]] int storeLongValue(sql_qry* query, sql_qry_fld* field, const void* data,
                                 uint32_t length);
// Copies up to `wanted` bytes from `offset` of column `column`'s (0-based) long value in row
// `row`; *got receives the count (0 when the stored value does not match valueLen).
[[nodiscard]] int readLongPart(sql_qry* query, uint16_t column, uint32_t row, uint64_t offset,
                               void* buffer, uint32_t wanted, uint32_t* got);
// Frees what the row cache allocated for the query (closing).
void releaseRowCache(sql_qry* query);

#endif
