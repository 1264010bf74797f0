// The procedure stage of the name lists, and how catalog calls that a driver lacks are told
// from real failures.
#include <cstring>
#include <memory>

#include "connect/catalog.h"
#include "util/lock.h"
#include "util/util.h"

namespace catalog_detail {
namespace {

// A search pattern for the driver: `*` becomes `%`, `*.*` and an empty pattern mean all, and
// `_` stands for itself.
std::string procedurePattern(const cmg_capabilities* c, std::string pattern) {
  if (pattern.empty() || pattern == "*.*") return "%";
  for (char& ch : pattern)
    if (ch == '*') ch = '%';
  std::string out;
  for (char ch : pattern) {
    // With a backslash as escapeChar, MY_PROC* becomes MY\_PROC%, so the driver matches the
    // underscore literally. The star was turned into % beforehand and stays a wildcard. A zero
    // escapeChar adds nothing.
    if (c->escapeChar != 0 && (ch == '_' || ch == c->escapeChar)) out += c->escapeChar;
    out += ch;
  }
  return out;
}

SQLCHAR* argument(std::string& text) { return reinterpret_cast<SQLCHAR*>(text.data()); }

}  // namespace

// True means the driver lacks the function and nothing was reported, so callers return 0 with no
// rows. False means the reason has been reported and callers return 1.
bool quietCatalogFailure(cmg_capabilities* c, SQLHSTMT hstmt, SQLRETURN rc) {
  DriverDiagnostics record;
  if (readStatementDiagnostics(c, hstmt, record) < 0) {
    reportInvalidHandle();
    return false;
  }
  if (std::strncmp(record.sqlState, "S1C00", 5) == 0 ||
      std::strncmp(record.sqlState, "IM001", 5) == 0)
    return true;
  reportDiagnostics(rc, record);
  return false;
}

int readProcedures(cmg_capabilities* c, const std::string& qualifier, const std::string& owner,
                   const std::string& pattern, std::vector<CatalogName>& names) {
  // Declared before the statement, so the statement is dropped while this lock is still held.
  KyLockGuard guard(c->statementLock);
  ConnectionStatement statement(c);
  if (statement.open() != 0) return 1;
  // The driver call takes non-const text, hence these local copies.
  std::string q = qualifier, o = owner.empty() ? std::string("%") : procedurePattern(c, owner);
  std::string n = procedurePattern(c, pattern);
  // A maximum owner length of 0 makes the owner argument null, whatever pattern was asked for.
  const bool passOwner = c->maxOwnerNameLen != 0;
  SQLRETURN rc = SQLProcedures(statement.handle(), q.empty() ? nullptr : argument(q),
                               q.empty() ? 0 : SQL_NTS, passOwner ? argument(o) : nullptr,
                               passOwner ? SQL_NTS : 0, argument(n), SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) return quietCatalogFailure(c, statement.handle(), rc) ? 0 : 1;
  while ((rc = SQLFetch(statement.handle())) != SQL_NO_DATA_FOUND) {
    // When check gives 0, the list ends here as a success with the rows read so far.
    if (!SQL_SUCCEEDED(rc)) return statement.check(rc) != 0 ? 1 : 0;
    CatalogName row;
    const SQLHSTMT h = statement.handle();
    // Remarks are column 7 of a SQLProcedures row, not column 5 as with SQLTables.
    if (!readTextColumn(h, 1, kQualifierSize, row.qualifier) ||
        !readTextColumn(h, 2, kOwnerSize, row.owner) ||
        !readTextColumn(h, 3, kNameSize, row.name) ||
        !readTextColumn(h, 7, kRemarksSize, row.remarks))
      return statement.check(SQL_ERROR) != 0 ? 1 : 0;
    row.kinds = kKindProcedure;
    names.push_back(std::move(row));
  }
  return 0;
}

}  // namespace catalog_detail
