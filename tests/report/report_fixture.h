// Helpers of the report suites: reading aggregate values as numbers and texts, and the column
// values of the current row.
#ifndef ZTSQL_TESTS_REPORT_FIXTURE_H
#define ZTSQL_TESTS_REPORT_FIXTURE_H

#include <cstring>
#include <optional>
#include <string>

#include "../query/query_fixture.h"
#include "report/report_internal.h"
#include "ztsql10/zt_report.h"

namespace reporttest {

// An aggregate's value as a double (a count as its number); nullopt for a null value. A
// missing aggregate is a test failure.
inline std::optional<double> aggNumber(sql_qry* q, sql_qry* level, uint16_t field, uint16_t type) {
  unsigned char out[512] = {};
  int32_t len = 0;
  if (sqlAggGetValue(q, level, field, type, out, &len) != 1) {
    ADD_FAILURE() << "no aggregate " << type << " on column " << field;
    return std::nullopt;
  }
  if (len < 0) return std::nullopt;
  if (type == ZT_AGG_COUNT) {
    uint32_t count = 0;
    std::memcpy(&count, out, sizeof count);
    return count;
  }
  double value = 0;
  std::memcpy(&value, out, sizeof value);
  return value;
}

// An aggregate's value as text ("<null>" for null).
inline std::string aggText(sql_qry* q, sql_qry* level, uint16_t field, uint16_t type) {
  unsigned char out[512] = {};
  int32_t len = 0;
  if (sqlAggGetValue(q, level, field, type, out, &len) != 1) return "<missing>";
  if (len < 0) return "<null>";
  return reinterpret_cast<const char*>(out);
}

// The current text of a character column.
inline std::string columnText(const sql_qry* q, uint16_t field) {
  const sql_qry_fld* f = q->fields[field];
  if (f->valueLen < 0) return "<null>";
  return std::string(static_cast<const char*>(f->value), static_cast<size_t>(f->valueLen));
}

// The innermost level first, as the chain runs; level(q, 1) is the outermost.
inline sql_qry* level(sql_qry* q, uint16_t number) {
  for (sql_qry* l = q->breakNext; l != nullptr; l = l->breakNext) {
    if (l->breakLevel == number) return l;
  }
  return nullptr;
}

}  // namespace reporttest

#endif
