// The connection handles of one connection record.
//
// What it keeps: `hdbc` (the main handle, on which transactions run), `spareHdbc` (at most one
// idle handle kept for reuse) and `statementHandles` (statement handle -> the connection handle
// it was allocated on).
// Invariants:
//   1. Outside multiple-handle mode every statement uses `hdbc`, and `spareHdbc` is `hdbc`.
//   2. In multiple-handle mode a handle other than `hdbc` carries at most one statement; a
//      handle that carries none is either `spareHdbc` or already freed.
//   3. Every handle the record owns is `hdbc`, `spareHdbc` or a value of the map, so that
//      releaseHandles reaches them all.
// States of a handle: spare (idle) -> taken by a statement (takeHdbc) -> given back
// (returnHdbc) -> spare again, or freed when a spare exists already.
// Locks: the environment's lock around allocating and connecting handles, then the
// connection's lock around the fields above.
#include <algorithm>
#include <map>
#include <vector>

#include "connect/connect.h"
#include "util/lock.h"

struct cmgHandleMap {
  std::map<SQLHSTMT, SQLHDBC> owners;
};

namespace {

// Disconnects and frees a handle; the first failure is reported and gives 1.
[[nodiscard]] int disconnectAndFree(cmgInfo* environment, SQLHDBC hdbc) {
  SQLRETURN rc = SQLDisconnect(hdbc);
  if (cmgSetDriverError(environment, hdbc, nullptr, rc) != 0) return 1;
  rc = SQLFreeConnect(hdbc);
  return cmgSetDriverError(environment, hdbc, nullptr, rc) != 0 ? 1 : 0;
}

}  // namespace

void setDriverOptionsOn(const cmgInfo* environment, SQLHDBC hdbc) {
  if (environment->driverOptionText == nullptr || environment->driverOptionText[0] == '\0') {
    return;
  }
  SQLRETURN rc =
      SQLSetConnectOption(hdbc, 1041, reinterpret_cast<SQLULEN>(environment->driverOptionText));
  if (SQL_SUCCEEDED(rc)) {
    SQLSetConnectOption(hdbc, 1042, static_cast<SQLULEN>(environment->driverOptionValue));
  }
}

namespace {

// Makes the main handle's current qualifier current on `hdbc` too; 1 on failure (reported).
[[nodiscard]] int copyQualifier(cmg_capabilities* connection, SQLHDBC hdbc) {
  KyLockGuard guard(connection->lock);
  char qualifier[SQL_MAX_OPTION_STRING_LENGTH + 1] = {};
  SQLRETURN rc = SQLGetConnectOption(connection->hdbc, SQL_CURRENT_QUALIFIER, qualifier);
  if (!SQL_SUCCEEDED(rc) || qualifier[0] == '\0') return 0;
  rc = SQLSetConnectOption(hdbc, SQL_CURRENT_QUALIFIER, reinterpret_cast<SQLULEN>(qualifier));
  return setOptionError(connection->environment, hdbc, nullptr, rc) != 0 ? 1 : 0;
}

}  // namespace

int recordStatementHandle(cmg_capabilities* connection, SQLHSTMT hstmt, SQLHDBC hdbc) {
  try {
    if (connection->statementHandles == nullptr) connection->statementHandles = new cmgHandleMap;
    connection->statementHandles->owners[hstmt] = hdbc;
    return 0;
  } catch (const std::bad_alloc&) {
    return 1;
  }
}

void forgetStatementHandle(cmg_capabilities* connection, SQLHSTMT hstmt) {
  if (connection->statementHandles != nullptr) connection->statementHandles->owners.erase(hstmt);
}

SQLHDBC lookupStatementHdbc(cmg_capabilities* connection, SQLHSTMT hstmt, bool lockHeld) {
  KyLockGuard guard(lockHeld ? nullptr : connection->lock);
  if (hstmt == SQL_NULL_HSTMT || !multipleHandleMode(connection)) return connection->hdbc;
  if (connection->statementHandles == nullptr) return SQL_NULL_HDBC;
  auto found = connection->statementHandles->owners.find(hstmt);
  return found == connection->statementHandles->owners.end() ? SQL_NULL_HDBC : found->second;
}

void forgetHandleOwner(cmg_capabilities* connection, SQLHDBC hdbc) {
  if (connection->statementHandles == nullptr) return;
  std::erase_if(connection->statementHandles->owners,
                [&](const auto& entry) { return entry.second == hdbc; });
}

std::vector<SQLHDBC> ownedHandles(const cmg_capabilities* connection) {
  std::vector<SQLHDBC> handles;
  auto add = [&](SQLHDBC h) {
    if (h != SQL_NULL_HDBC && std::find(handles.begin(), handles.end(), h) == handles.end()) {
      handles.push_back(h);
    }
  };
  add(connection->hdbc);
  add(connection->spareHdbc);
  if (connection->statementHandles != nullptr) {
    for (const auto& entry : connection->statementHandles->owners) add(entry.second);
  }
  return handles;
}

void freeStatementMap(cmg_capabilities* connection) {
  delete connection->statementHandles;
  connection->statementHandles = nullptr;
}

SQLHDBC openExtraHdbc(cmg_capabilities* connection) {
  cmgInfo* environment = connection->environment;
  SQLHDBC hdbc = SQL_NULL_HDBC;
  {
    KyLockGuard guard(environment->lock);
    SQLRETURN rc = SQLAllocConnect(environment->henv, &hdbc);
    if (cmgSetDriverError(environment, nullptr, nullptr, rc) != 0) return SQL_NULL_HDBC;
    SQLSetConnectOption(hdbc, SQL_LOGIN_TIMEOUT, environment->loginTimeout);
    SQLCHAR out[513] = {};
    SQLSMALLINT outLength = 0;
    const char* text = connection->connectString != nullptr ? connection->connectString : "";
    rc = SQLDriverConnect(hdbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)),
                          SQL_NTS, out, sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
    if (setOptionError(environment, hdbc, nullptr, rc) != 0) {
      SQLFreeConnect(hdbc);
      return SQL_NULL_HDBC;
    }
  }
  if (copyQualifier(connection, hdbc) != 0) {
    SQLDisconnect(hdbc);
    SQLFreeConnect(hdbc);
    return SQL_NULL_HDBC;
  }
  setDriverOptionsOn(environment, hdbc);
  return hdbc;
}

SQLHDBC takeHdbc(cmg_capabilities* connection, bool forTransaction) {
  std::unique_lock<KySemaphore> held(*connection->lock, std::adopt_lock);
  SQLHDBC chosen = connection->hdbc;
  if (!multipleHandleMode(connection)) return chosen;
  if (forTransaction) {
    if (connection->transactionState != 0) {
      if (connection->spareHdbc == chosen) connection->spareHdbc = SQL_NULL_HDBC;
      return chosen;
    }
    if (connection->spareHdbc != SQL_NULL_HDBC) {
      connection->hdbc = connection->spareHdbc;
      connection->spareHdbc = SQL_NULL_HDBC;
      return connection->hdbc;
    }
    held.unlock();
    chosen = openExtraHdbc(connection);
    if (chosen == SQL_NULL_HDBC) return chosen;
    held.lock();
    connection->hdbc = chosen;
    return chosen;
  }
  SQLHDBC spare = connection->spareHdbc;
  bool spareInTransaction = spare == connection->hdbc && connection->transactionState != 0;
  if (spare != SQL_NULL_HDBC && !spareInTransaction) {
    connection->spareHdbc = SQL_NULL_HDBC;
    return spare;
  }
  held.unlock();
  return openExtraHdbc(connection);
}

void returnHdbc(cmg_capabilities* connection, SQLHDBC hdbc) {
  if (hdbc == SQL_NULL_HDBC) return;
  cmgInfo* environment = connection->environment;
  if (hdbc == connection->hdbc) {
    SQLHDBC spare = connection->spareHdbc;
    if (spare != SQL_NULL_HDBC && spare != hdbc) (void)disconnectAndFree(environment, spare);
    connection->spareHdbc = hdbc;
  } else if (connection->spareHdbc == SQL_NULL_HDBC) {
    connection->spareHdbc = hdbc;
  } else if (connection->spareHdbc != hdbc) {
    (void)disconnectAndFree(environment, hdbc);
  }
}

int releaseHandles(cmg_capabilities* connection) {
  cmgInfo* environment = connection->environment;
  KyLockGuard environmentGuard(environment->lock);
  KyLockGuard connectionGuard(connection->lock);
  if (connection->hdbc != SQL_NULL_HDBC) {
    if (disconnectAndFree(environment, connection->hdbc) != 0) return 1;
    if (connection->spareHdbc == connection->hdbc) connection->spareHdbc = SQL_NULL_HDBC;
    forgetHandleOwner(connection, connection->hdbc);
    connection->hdbc = SQL_NULL_HDBC;
  }
  if (connection->spareHdbc != SQL_NULL_HDBC) {
    if (disconnectAndFree(environment, connection->spareHdbc) != 0) return 1;
    forgetHandleOwner(connection, connection->spareHdbc);
    connection->spareHdbc = SQL_NULL_HDBC;
  }
  while (connection->statementHandles != nullptr && !connection->statementHandles->owners.empty()) {
    SQLHDBC other = connection->statementHandles->owners.begin()->second;
    if (disconnectAndFree(environment, other) != 0) return 1;
    forgetHandleOwner(connection, other);
  }
  freeStatementMap(connection);
  return 0;
}
