// Statements of the connection itself and reporting through a connection's handles.
#include "connect/connect.h"
#include "util/lock.h"

// Opens, checks and drops statements that the connection runs for itself, and leads a statement's
// return codes to the database handle it was made on. open records the pair of statement and
// handle, which the reporting functions look up again and drop removes. Where both locks are
// needed, the environment's is taken before the connection's. The Held and Release variants are
// for callers that already hold the connection lock.
int ConnectionStatement::open() {
  connection_->lock->lock();
  SQLHDBC hdbc = takeHdbc(connection_, false);  // releases the lock
  if (hdbc == SQL_NULL_HDBC) return 1;
  SQLRETURN rc = SQLAllocStmt(hdbc, &hstmt_);
  if (cmgSetDriverError(connection_->environment, hdbc, nullptr, rc) != 0) {
    // Leaves nothing for drop to free.
    hstmt_ = SQL_NULL_HSTMT;
    KyLockGuard environmentGuard(multipleHandleMode(connection_) ? connection_->environment->lock
                                                                 : nullptr);
    KyLockGuard guard(connection_->lock);
    if (multipleHandleMode(connection_)) returnHdbc(connection_, hdbc);
    return 1;
  }
  KyLockGuard guard(connection_->lock);
  if (recordStatementHandle(connection_, hstmt_, hdbc) != 0) {
    addOutOfMemoryError();
    return 1;
  }
  return 0;
}

void ConnectionStatement::drop() {
  if (hstmt_ == SQL_NULL_HSTMT) return;
  bool multiple = multipleHandleMode(connection_);
  KyLockGuard environmentGuard(multiple ? connection_->environment->lock : nullptr);
  KyLockGuard guard(connection_->lock);
  // The lookup has to come before the pair is forgotten, since the handle is still needed for
  // returnHdbc.
  SQLHDBC hdbc = lookupStatementHdbc(connection_, hstmt_, true);
  SQLFreeStmt(hstmt_, SQL_DROP);
  forgetStatementHandle(connection_, hstmt_);
  if (multiple) returnHdbc(connection_, hdbc);
  // Makes a second call return at once.
  hstmt_ = SQL_NULL_HSTMT;
}

uint16_t ConnectionStatement::check(SQLRETURN returnCode) {
  return setStatementError(connection_, hstmt_, returnCode);
}

uint16_t setStatementErrorHeld(cmg_capabilities* connection, SQLHSTMT hstmt, SQLRETURN returnCode) {
  if (returnCode == SQL_SUCCESS) return 0;
  // The true tells the lookup that the connection lock is already held; setStatementError passes
  // false.
  SQLHDBC hdbc = lookupStatementHdbc(connection, hstmt, true);
  if (hdbc == SQL_NULL_HDBC) return 1;
  return cmgSetDriverError(connection->environment, hdbc, hstmt, returnCode);
}

uint16_t setStatementError(cmg_capabilities* connection, SQLHSTMT hstmt, SQLRETURN returnCode) {
  if (returnCode == SQL_SUCCESS) return 0;
  SQLHDBC hdbc = lookupStatementHdbc(connection, hstmt, false);
  if (hdbc == SQL_NULL_HDBC) return 1;
  return cmgSetDriverError(connection->environment, hdbc, hstmt, returnCode);
}

// The caller must have locked the connection and must not unlock it afterwards: the lock is
// released here whatever the status.
uint16_t setStatementErrorRelease(cmg_capabilities* connection, SQLHSTMT hstmt,
                                  SQLRETURN returnCode) {
  uint16_t status = setStatementErrorHeld(connection, hstmt, returnCode);
  connection->lock->unlock();
  return status;
}

int32_t readStatementDiagnostics(cmg_capabilities* connection, SQLHSTMT hstmt,
                                 DriverDiagnostics& record) {
  SQLHDBC hdbc = lookupStatementHdbc(connection, hstmt, false);
  // -1 means that no database handle was found for the statement, and the record is not filled.
  if (hdbc == SQL_NULL_HDBC) return -1;
  return gatherDiagnostics(connection->environment->henv, hdbc, hstmt, record);
}

int32_t readFetchDiagnostics(cmg_capabilities* connection, SQLHSTMT hstmt,
                             DriverDiagnostics& record) {
  SQLHDBC hdbc = lookupStatementHdbc(connection, hstmt, false);
  if (hdbc == SQL_NULL_HDBC) return -1;
  return gatherFetchDiagnostics(connection->environment->henv, hdbc, hstmt, record);
}
