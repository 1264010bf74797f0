// The query engine: the query record from open to close, its statement handles and its column
// descriptions. Other subsystems reach queries only through this header.
#ifndef ZTSQL_QUERY_QUERY_H
#define ZTSQL_QUERY_QUERY_H

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "connect/connect.h"
#include "frame/frame.h"
#include "ztsql10/zt_query.h"
#include "query/cache.h"

// Sentinels of the record.
constexpr uint32_t kNoRow = 0xFFFFFFFF;
constexpr uint16_t kNotBound = 0xFFFF;
constexpr uint16_t kNoRowidCol = 0xFFFF;
constexpr uint32_t kDriverMaxRows = 0xFFFFFFFF;
// Longest text that substitution or SQLNativeSql may produce.
constexpr uint32_t kMaxStatementText = 65435;
// Connection flag bits this subsystem tests by value.
constexpr uint32_t kCapStatementBit20 = 0x20;

// ---- Type mappings (types.cc) --------------------------------------------------------------
// The C type used to bind and fetch a column of `sqlType`, and the one used when its value is
// bound as a statement parameter; 0x7FFF for types the library cannot handle.
int16_t fetchCTypeFor(int16_t sqlType);
int16_t paramCTypeFor(int16_t sqlType);
// The value size the driver is given (SQLBindCol, SQLGetData) for a described column.
SQLLEN transferSize(const sql_qry_fld* field);
// The length of a column value bound as a statement parameter, from `length`.
SQLLEN parameterLength(int16_t sqlType, SQLLEN length);
// True for the ODBC character, binary and decimal type groups.
bool isCharacterType(int16_t sqlType);
bool isBinaryType(int16_t sqlType);
bool isDecimalType(int16_t sqlType);

// ---- Statements (statement.cc) -------------------------------------------------------------
// Whether a statement with the given connection-choice bits must run on the main connection
// handle. `choice` holds the two bits 0x0C00, `mainOnly` the 0x3000 test already made.
bool needsMainConnection(uint16_t choice, bool mainOnly, const char* sqlText);
// Allocates the query's hstmt (when it has none) on the connection handle the bookkeeping
// chooses, records it in the connection's map and applies the cursor, row-limit and time-out
// options. 0, or 1 with the reason in the error list (no handle is left allocated then).
[[nodiscard]] int allocateStatement(sql_qry* query, uint16_t options);
// Allocates a statement of the connection on a handle chosen for `needsMain`; recorded in the
// map. SQL_NULL_HSTMT with the reason in the error list on failure.
SQLHSTMT allocateConnectionStatement(cmg_capabilities* connection, bool needsMain);
// Drops `*hstmt` (SQL_DROP) when set and clears it; 1 when the drop failed (then it stays set).
[[nodiscard]] int dropQueryHandle(sql_qry* query, ZtHstmt* hstmt);
// Makes the query's qualifier current on the connection. On success the connection's lock is
// held and the caller releases it after its driver call; on failure it is released.
[[nodiscard]] int makeQualifierCurrent(sql_qry* query);
// Reports a return code of a call on one of the query's statements (lock held or not).
[[nodiscard]] uint16_t reportStatement(sql_qry* query, SQLHSTMT hstmt, SQLRETURN rc);
[[nodiscard]] uint16_t reportStatementHeld(sql_qry* query, SQLHSTMT hstmt, SQLRETURN rc);

// ---- Columns (columns.cc) ------------------------------------------------------------------
// Describes columns 1..fieldCount of the query's result from the driver (under the query lock)
// into query->fields, allocating descriptions that are missing. 0 or 1.
[[nodiscard]] int setupColumns(sql_qry* query);
// Applies the rules of FLD_NO_CHANGE again once the query model has marked expressions and
// aggregates, and sets qfReadOnly when no column can change.
void markUnchangeableColumns(sql_qry* query);
// Frees every column description and `fields`; fieldCount becomes 0.
void freeColumns(sql_qry* query);
// Column values as statement parameters: the value pointer and length of `field` (its current
// value, or with `old` its value on the database). Converted values are placed in blocks that
// the caller frees with freeConvertedValues. 0, or 1 with the reason in the error list.
struct ConvertedBlock;
struct ParameterValue {
  const void* data;
  SQLLEN length;
};
[[nodiscard]] int columnParameterValue(sql_qry* query, sql_qry_fld* field, bool old,
                                       ConvertedBlock** blocks, ParameterValue& out);
void freeConvertedValues(ConvertedBlock* blocks);
size_t convertedBlockCount(const ConvertedBlock* blocks);
// Brings a fetched value into the library's form: fixed characters padded with blanks to
// `characters` characters (0: to valueSize bytes; never past valueSize), CHAR values of
// variable columns cut at trailing blanks, decimal text packed (the point may be '.' or ','),
// timestamp structures written as 26-character text. Binary values stay as they are.
// False when a decimal had more digits than its precision holds (the value is then wrong).
bool normaliseFetchedValue(sql_qry_fld* field, uint32_t characters = 0);

// ---- Later layers (pending.cc) --------------------------------------------------------------
// The points where execution and close hand over to the row cache, the query model, parameters,
// breaks, locks and pending changes. Each does the least the query can honestly do until those
// layers exist.
void resetRowCache(sql_qry* query);
void resetBreakLevels(sql_qry* query);
void discardBreakLevels(sql_qry* query);
void releaseRecordLocks(sql_qry* query);
void freePendingChanges(sql_qry* query);
void emptyCacheEdits(sql_qry* query);
// The query model sits above this layer and registers how the model of a new result is built
// (its select list mapped onto the columns, its tables numbered); 0 or 1. Until it does, a
// result has only its column descriptions.
using ModelBuilder = KyStatus (*)(sql_qry* query);
void setModelBuilder(ModelBuilder builder);
// Builds the column descriptions of a new result (the select-list builder's work).
[[nodiscard]] int buildSelectList(sql_qry* query, bool withText);
// The number of tables of the FROM list.
uint16_t countFromTables(const sql_qry* query);
// Binds the parameters before an execution; 1 with the reason in the error list.
[[nodiscard]] int bindParameters(sql_qry* query);
// A new copy of `text` with parameter values written in; null with the reason on failure.
char* substituteParameters(const sql_qry* query, const char* text);
// Reads a logging query to its end and back to its current row.
[[nodiscard]] int readToEndAndBack(sql_qry* query);

// ---- Record (record.cc) --------------------------------------------------------------------
// Parses the query's text on the way to the database. 0 or 1.
[[nodiscard]] int parseQuery(sql_qry* query);
// Parses the statement; 1 with the parser's message when it cannot be read (sqlOpen with the
// parse option and sqlOpenParse ask for exactly this). parseQuery, used on the way to the
// database, instead keeps a statement the parser cannot read as it is, without a query model.
[[nodiscard]] int parseStatement(sql_qry* query);
// Frees the parameter records.
void freeParams(sql_qry* query);
// Prepares the statement; with `substitute` the parameter values are written into the text.
[[nodiscard]] int prepareQuery(sql_qry* query, bool substitute);
// Runs the query's close (sqlClose without the gate).
[[nodiscard]] KyStatus closeQuery(sql_qry* query);
// Called when a connection ends with queries still open: their statement handles went with
// the disconnect, so they are forgotten, and each query is left without a connection (later
// calls fail with 4525; sqlClose still frees it).
void detachConnectionQueries(cmg_capabilities* connection);
// Fails with 4525 for a null query or one whose connection has ended.
[[nodiscard]] int checkQuery(const sql_qry* query);

// The frame of an exported call on a query: a null query or one whose connection has ended
// fails with 4525; otherwise the library's frame (entry gate, exceptions) runs `body`.
// queryCall returns `failure` on every failure; guardedQueryCall gives a status 0 or 1.
template <typename Result, typename Body>
Result queryCall(const sql_qry* query, Result failure, Body&& body) noexcept {
  if (checkQuery(query) != 0) return failure;
  return exportedCall(query->conn->environment, failure, std::forward<Body>(body));
}
template <typename Body>
KyStatus guardedQueryCall(const sql_qry* query, Body&& body) noexcept {
  return queryCall(query, KyStatus{1}, [&]() -> KyStatus { return body() != 0 ? 1 : 0; });
}

// Test hook: the number of statement handles allocated through this subsystem and not dropped.
int64_t liveQueryStatements();
// Counts a statement freed outside sqlDropHstmt (a connection that ends under open queries).
void noteStatementDropped();

#endif
