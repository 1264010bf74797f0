// Switching a connection's current qualifier. Every open query of the connection is held
// (its lock) while the driver's qualifier changes, so that no statement runs under the wrong
// one; locks are taken in the order statementLock, then the queries in list order.
#include <cstring>
#include <vector>

#include "connect/connect.h"
#include "util/lock.h"
#include "ztsql10/zt_query.h"

namespace {

bool has2(const cmg_capabilities* c, uint32_t flag) { return (c->capabilityFlags2 & flag) != 0; }

// Sets SQL_CURRENT_QUALIFIER on the main handle; S1C00 is accepted. 0, 1 failed (reported),
// and *set tells whether the driver took it.
[[nodiscard]] int setQualifierOption(cmg_capabilities* c, const char* name, bool* set) {
  *set = false;
  SQLRETURN rc =
      SQLSetConnectOption(c->hdbc, SQL_CURRENT_QUALIFIER, reinterpret_cast<SQLULEN>(name));
  if (SQL_SUCCEEDED(rc)) {
    *set = true;
    if (rc == SQL_SUCCESS_WITH_INFO) (void)cmgSetDriverError(c->environment, c->hdbc, nullptr, rc);
    return 0;
  }
  DriverDiagnostics record;
  gatherDiagnostics(c->environment->henv, c->hdbc, nullptr, record);
  if (std::strncmp(record.sqlState, "S1C00", 5) == 0) {
    c->capabilityFlags2 |= CMG_CAP2_QUALIFIER_REFUSED;
    return 0;
  }
  reportDiagnostics(rc, record);
  return 1;
}

// Checks that the new qualifier works by listing qualifiers on a short-lived statement of the
// main handle. 0 or 1 (reported).
[[nodiscard]] int verifyQualifier(cmg_capabilities* c) {
  c->capabilityFlags2 |= CMG_CAP2_QUALIFIER_SWITCHING;
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  SQLRETURN rc = SQLAllocStmt(c->hdbc, &hstmt);
  int status = cmgSetDriverError(c->environment, c->hdbc, nullptr, rc) != 0 ? 1 : 0;
  if (status == 0) {
    SQLCHAR all[] = "%";
    SQLCHAR empty[] = "";
    rc = SQLTables(hstmt, all, SQL_NTS, empty, SQL_NTS, empty, SQL_NTS, empty, SQL_NTS);
    status = cmgSetDriverError(c->environment, c->hdbc, hstmt, rc) != 0 ? 1 : 0;
    SQLFreeStmt(hstmt, SQL_DROP);
  }
  c->capabilityFlags2 &= ~CMG_CAP2_QUALIFIER_SWITCHING;
  return status;
}

// Records the new current qualifier; ".." clears it.
[[nodiscard]] int rememberQualifier(cmg_capabilities* c, const char* name) {
  if (std::strcmp(name, "..") == 0) {
    freeText(c->currentQualifier);
    c->capabilityFlags2 &= ~CMG_CAP2_QUALIFIER_REFUSED;
    return 0;
  }
  return replaceText(c->currentQualifier, name);
}

// The switch itself, with the statement lock and every query lock of the connection taken.
[[nodiscard]] int switchWithQueriesLocked(cmg_capabilities* c, const char* name) {
  bool set = false;
  if (setQualifierOption(c, name, &set) != 0) return 1;
  if (set && verifyQualifier(c) != 0) {
    const char* previous = c->currentQualifier != nullptr ? c->currentQualifier : "";
    (void)SQLSetConnectOption(c->hdbc, SQL_CURRENT_QUALIFIER, reinterpret_cast<SQLULEN>(previous));
    return 1;
  }
  return rememberQualifier(c, name);
}

}  // namespace

bool qualifierIsCurrent(const cmg_capabilities* c, const char* name) {
  if (name == nullptr || name[0] == '\0') return true;
  if (!has2(c, CMG_CAP2_HAS_QUALIFIERS) || c->maxQualifierNameLen == 0) return true;
  return c->currentQualifier != nullptr && std::strcmp(c->currentQualifier, name) == 0;
}

namespace {

// Locks every open query of the connection, in list order, and unlocks them in reverse.
class QueryLocks {
 public:
  explicit QueryLocks(cmg_capabilities* c) {
    // The room is made before the first lock, so that nothing can throw while one is held.
    size_t count = 0;
    for (sql_qry* q = c->queries; q != nullptr; q = q->nextOpen) ++count;
    held_.reserve(count);
    for (sql_qry* q = c->queries; q != nullptr; q = q->nextOpen) {
      q->lock->lock();
      held_.push_back(q->lock);
    }
  }
  ~QueryLocks() {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) (*it)->unlock();
  }
  QueryLocks(const QueryLocks&) = delete;
  QueryLocks& operator=(const QueryLocks&) = delete;

 private:
  std::vector<KySemaphore*> held_;
};

}  // namespace

int switchQualifier(cmg_capabilities* c, const char* name) {
  if ((c->capabilityFlags2 & CMG_CAP2_QUALIFIER_SWITCHING) != 0) {
    bool set = false;
    if (setQualifierOption(c, name, &set) != 0) return 1;
    return rememberQualifier(c, name);
  }
  KyLockGuard statementGuard(c->statementLock);
  QueryLocks queryLocks(c);
  return switchWithQueriesLocked(c, name);
}
