// Change statements: their parameters (a column's new value or its value on the database),
// running one on a statement of the query's connection, and the uniqueness check of a row
// named by fallback keys.
#include <algorithm>
#include <cstring>
#include <string>

#include "modify/modify.h"
#include "util/lock.h"
#include "util/memory.h"

namespace {

// The last change statements of the thread, for the tests to read; bounded, so that a long
// run of changes keeps no more than these.
constexpr size_t kSentStatementsKept = 64;
thread_local std::vector<std::string> sentStatements;

void noteSent(std::string text) {
  if (sentStatements.size() >= kSentStatementsKept) sentStatements.erase(sentStatements.begin());
  sentStatements.push_back(std::move(text));
}

// The column as it stood on the database, for the value converter: the saved record's bytes
// as its whole value.
sql_qry_fld databaseShadow(const sql_qry_fld* f) {
  sql_qry_fld shadow = *f;
  DatabaseValue v = databaseValueOf(f);
  shadow.valueLen = v.length;
  shadow.longValue = const_cast<void*>(v.data);
  shadow.databaseValue = nullptr;
  return shadow;
}

SQLULEN parameterPrecision(const sql_qry_fld* f, SQLLEN length) {
  if (f->precision != 0) return f->precision;
  return static_cast<SQLULEN>(std::max<SQLLEN>(length, 1));
}

int16_t parameterScale(const sql_qry_fld* f) {
  return static_cast<int8_t>((f->xferLen >> 16) & 0xFF);
}

[[nodiscard]] int prepareOn(sql_qry* q, SQLHSTMT hstmt, const char* text) {
  if (q->queryTimeout != 0) {
    SQLRETURN rc = SQLSetStmtOption(hstmt, SQL_QUERY_TIMEOUT, q->queryTimeout);
    if (reportStatement(q, hstmt, rc) != 0) return 1;
  }
  if (makeQualifierCurrent(q) != 0) return 1;
  // The qualifier stays current while the statement is prepared under the connection's lock.
  SQLRETURN rc = SQLPrepare(hstmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)), SQL_NTS);
  uint16_t failed = reportStatementHeld(q, hstmt, rc);
  q->conn->lock->unlock();
  return failed != 0 ? 1 : 0;
}

[[nodiscard]] int executeAndCount(sql_qry* q, SQLHSTMT hstmt, SQLLEN* rows) {
  SQLRETURN rc = SQLExecute(hstmt);
  if (rc != SQL_NO_DATA_FOUND && reportStatement(q, hstmt, rc) != 0) return 1;
  SQLLEN count = 0;
  rc = SQLRowCount(hstmt, &count);
  if (reportStatement(q, hstmt, rc) != 0) return 1;
  *rows = count;
  return 0;
}

}  // namespace

ChangeParameters::~ChangeParameters() { freeConvertedValues(blocks_); }

int ChangeParameters::bind(sql_qry* q, SQLHSTMT hstmt) {
  freeConvertedValues(blocks_);
  blocks_ = nullptr;
  lengths_.assign(entries_.size(), 0);
  shadows_.clear();
  shadows_.reserve(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) {
    sql_qry_fld* f = entries_[i].field;
    if (entries_[i].databaseSide) {
      shadows_.push_back(databaseShadow(f));
      f = &shadows_.back();
    }
    ParameterValue value{};
    if (columnParameterValue(q, f, false, &blocks_, value) != 0) return 1;
    lengths_[i] = value.length;
    // A long binary parameter is sent as VARBINARY: some drivers take the long type for their
    // large-object handles instead of the value.
    int16_t sqlType = f->sqlType == SQL_LONGVARBINARY ? SQL_VARBINARY : f->sqlType;
    SQLRETURN rc = SQLSetParam(hstmt, static_cast<SQLUSMALLINT>(i + 1), paramCTypeFor(f->sqlType),
                               sqlType, parameterPrecision(f, value.length), parameterScale(f),
                               const_cast<void*>(value.data), &lengths_[i]);
    if (reportStatement(q, hstmt, rc) != 0) return 1;
  }
  return 0;
}

int runChangeStatement(sql_qry* q, const char* text, ChangeParameters& params, SQLLEN* rows,
                       ZtHstmt* keep) {
  *rows = 0;
  bool reuse = keep != nullptr && *keep != nullptr;
  SQLHSTMT hstmt =
      reuse ? static_cast<SQLHSTMT>(*keep) : allocateConnectionStatement(q->conn, true);
  if (hstmt == SQL_NULL_HSTMT) return 1;
  noteSent(reuse ? std::string("(again) ") + text : std::string(text));
  int status = reuse ? 0 : prepareOn(q, hstmt, text);
  if (status == 0) status = params.bind(q, hstmt);
  if (status == 0) status = executeAndCount(q, hstmt, rows);
  if (keep != nullptr && status == 0) {
    *keep = hstmt;
    return 0;
  }
  if (keep != nullptr) *keep = nullptr;
  (void)sqlDropHstmt(q->conn, hstmt, SQL_DROP);
  return status;
}

int countMatchingRows(sql_qry* q, const std::string& table, const std::string& condition,
                      ChangeParameters& params, SQLLEN* count) {
  *count = 0;
  std::string text = "SELECT COUNT(*) FROM " + table + " WHERE " + condition;
  SQLHSTMT hstmt = allocateConnectionStatement(q->conn, true);
  if (hstmt == SQL_NULL_HSTMT) return 1;
  noteSent(text);
  int status = prepareOn(q, hstmt, text.c_str());
  if (status == 0) status = params.bind(q, hstmt);
  if (status == 0 && reportStatement(q, hstmt, SQLExecute(hstmt)) != 0) status = 1;
  if (status == 0 && reportStatement(q, hstmt, SQLFetch(hstmt)) != 0) status = 1;
  SQLINTEGER n = 0;
  SQLLEN length = 0;
  if (status == 0 &&
      reportStatement(q, hstmt, SQLGetData(hstmt, 1, SQL_C_SLONG, &n, 0, &length)) != 0)
    status = 1;
  *count = n;
  (void)sqlDropHstmt(q->conn, hstmt, SQL_DROP);
  return status;
}

int rowConditionFor(sql_qry* q, uint16_t table, const ChangeTable& t, std::string& condition,
                    ChangeParameters& params) {
  SqlTextBuffer b;
  bool setParam = (q->conn->capabilityFlags & CMG_CAP_HAS_SET_PARAM) != 0;
  bool fallback = false;
  if (reserve(b, 100) != 0 ||
      writeRowCondition(q, b, table, "", true, setParam ? &params : nullptr, &fallback) != 0)
    return 1;
  condition.assign(b.start, b.used());
  if (!fallback) return 0;
  SQLLEN matching = 0;
  if (countMatchingRows(q, t.name, condition, params, &matching) != 0) return 1;
  if (matching <= 1) return 0;
  // Rows that agree in every comparable column cannot be told apart.
  addCatalogError(ZT_MSG_NO_PRIMARY_KEY);
  return 1;
}

void forgetCommittedEdits(sql_qry* q) {
  if (q->conn->transactionState == 0) emptyCacheEdits(q);
}

std::vector<std::string> takeSentChangeStatements() {
  std::vector<std::string> taken;
  taken.swap(sentStatements);
  return taken;
}
