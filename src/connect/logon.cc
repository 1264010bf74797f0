// Logging on: finding a connection to reuse, numbering, the connect step and adopting a
// caller's handle.
//
// A connection record moves through these states: allocated (newRecord: locks and the data
// source name) -> connected (connectRecord: handles, connectString, serverName, the profile)
// -> listed (at the head of the environment's list, numbered, the slot's bit set) -> freed
// by logoffConnection. Invariants:
//   1. Only listed records are reachable from the environment; a record that fails before it
//      is listed is freed with every handle it opened.
//   2. connectionNumber is unique among the listed connections to the same data source.
// The connection list is read and changed under the environment's lock; the lock is not held
// across the driver calls that connect (the connect step takes it itself to allocate).
#include <strings.h>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <new>

#include "connect/connect.h"
#include "platform/platform.h"
#include "util/lock.h"
#include "util/memory.h"

namespace {

constexpr size_t kConnectOutputSize = 513;

// The value of `keyword` in a connection string, up to ";" (at most `limit` bytes); "" when
// the keyword is absent.
std::string itemValue(std::string_view text, std::string_view keyword, size_t limit = 127) {
  size_t at = findKeyword(text, keyword);
  if (at == std::string_view::npos) return std::string();
  std::string_view value = text.substr(at + keyword.size());
  value = value.substr(0, value.find(';'));
  return std::string(value.substr(0, limit));
}

// "host:name" gives "name": the part after the first ":" when something follows it.
std::string serverPart(std::string value) {
  size_t colon = value.find(':');
  if (colon != std::string::npos && colon + 1 < value.size()) value.erase(0, colon + 1);
  return value;
}

std::string trimBlanks(std::string text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Every keyword present in the new connection string matches the existing connection.
bool matchesForReuse(const cmg_capabilities* c, std::string_view wanted) {
  if (findKeyword(wanted, "UID=") != std::string_view::npos) {
    std::string user = trimBlanks(itemValue(wanted, "UID=", 1024));
    if (strcasecmp(user.c_str(), c->userId != nullptr ? c->userId : "") != 0) return false;
  }
  if (findKeyword(wanted, "SRVR=") != std::string_view::npos) {
    if (c->serverName == nullptr) return false;
    std::string server = serverPart(itemValue(wanted, "SRVR=", 1024));
    if (strcasecmp(server.c_str(), c->serverName) != 0) return false;
  }
  for (const char* keyword : {"WAREDIR=", "DBNAME="}) {
    if (findKeyword(wanted, keyword) == std::string_view::npos) continue;
    std::string_view own = c->connectString != nullptr ? c->connectString : "";
    if (findKeyword(own, keyword) == std::string_view::npos) return false;
    if (strcasecmp(itemValue(wanted, keyword, 1024).c_str(),
                   itemValue(own, keyword, 1024).c_str()) != 0) {
      return false;
    }
  }
  return true;
}

// Allocates a zero-filled record with its locks; null (with a message) when memory runs out.
cmg_capabilities* newRecord(cmgInfo* environment, const char* dataSourceName) {
  auto* c = static_cast<cmg_capabilities*>(ramAllocZ(sizeof(cmg_capabilities)));
  if (c != nullptr) {
    c->environment = environment;
    c->lock = new (std::nothrow) KySemaphore;
    c->statementLock = new (std::nothrow) KySemaphore;
    c->dataSourceName = copyText(dataSourceName != nullptr ? dataSourceName : "");
    if (c->lock != nullptr && c->statementLock != nullptr && c->dataSourceName != nullptr) {
      return c;
    }
    freeConnectionRecord(c);
  }
  addOutOfMemoryError();
  return nullptr;
}

// Disconnects and frees every handle of a record that failed to come up. releaseHandles
// stops at its first failure; what it leaves is freed without asking.
void discardHandles(cmg_capabilities* c, bool connected) {
  if (connected && releaseHandles(c) == 0) return;
  for (SQLHDBC h : ownedHandles(c)) {
    if (connected) SQLDisconnect(h);
    SQLFreeConnect(h);
  }
  c->hdbc = c->spareHdbc = SQL_NULL_HDBC;
  freeStatementMap(c);
}

// The slot bookkeeping of a new connection: slot 0 holds it too when another slot logs on.
void holdForSlotZero(cmg_capabilities* c) {
  if (c->environment->slot != 0 && (c->slotsLoggedOn & 1) == 0) {
    c->slotsLoggedOn |= 1;
    c->capabilityFlags |= CMG_CAP_HELD_FOR_OTHER_SLOT;
  }
}

// Numbers a new connection and puts it at the head of the list (environment lock held).
void insertNumbered(cmg_capabilities* c, bool dataSourceGiven) {
  std::bitset<512> used;
  for (cmg_capabilities* other = c->environment->connections; other != nullptr;
       other = other->next) {
    bool sameName = dataSourceGiven && strcasecmp(other->dataSourceName, c->dataSourceName) == 0;
    bool sameDsn = !dataSourceGiven && other->connectedDsn != nullptr &&
                   c->connectedDsn != nullptr &&
                   strcasecmp(other->connectedDsn, c->connectedDsn) == 0;
    if (sameName || sameDsn) used.set(other->connectionNumber & 511);
  }
  c->connectionNumber = 0;
  for (uint16_t n = 1; n < 512; ++n) {
    if (!used.test(n)) {
      c->connectionNumber = n;
      break;
    }
  }
  c->next = c->environment->connections;
  c->environment->connections = c;
}

// Data source name of a logon: the one given, else LOGN= of the string; EEDataMgr's alias.
std::string logonDataSource(const char* dataSourceName, const char* connectString, bool& given) {
  std::string name;
  given = dataSourceName != nullptr;
  if (given) {
    name = dataSourceName;
  } else if (connectString != nullptr) {
    // Found case-sensitively, at the start of an item like every keyword.
    std::string_view text(connectString);
    size_t at = findKeyword(text, "LOGN=");
    if (at != std::string_view::npos && text.compare(at, 5, "LOGN=") == 0) {
      std::string_view token = text.substr(at + 5);
      token = token.substr(0, token.find_first_of("; "));
      name = std::string(token.substr(0, 80));
      given = true;
    }
  }
  if (given && strcasecmp(name.c_str(), catalogText(21314)) == 0) name = catalogText(21327);
  return name;
}

}  // namespace

// The connect step: a new handle, the rewritten string, SQLDriverConnect and the profile.
// 0 with the record connected and described; 1 with every handle it opened released.
[[nodiscard]] int connectRecord(cmg_capabilities* c, const char* connectString, uint16_t flags) {
  cmgInfo* environment = c->environment;
  SQLHDBC hdbc = SQL_NULL_HDBC;
  {
    KyLockGuard guard(environment->lock);
    SQLRETURN rc = SQLAllocConnect(environment->henv, &hdbc);
    if (cmgSetDriverError(environment, nullptr, nullptr, rc) != 0) return 1;
    c->hdbc = c->spareHdbc = hdbc;
    SQLSetConnectOption(hdbc, SQL_LOGIN_TIMEOUT, environment->loginTimeout);
  }
  c->capabilityFlags &= CMG_CAP_HELD_FOR_OTHER_SLOT;
  c->capabilityFlags2 = 0;
  RewrittenConnectString rewritten;
  if (rewriteConnectString(connectString, c->dataSourceName, environment->clientLevel, rewritten) !=
      0) {
    discardHandles(c, false);
    return 1;
  }
  if (rewritten.rereadAfterInsert) c->capabilityFlags2 |= CMG_CAP2_REREAD_AFTER_INSERT;
  if (rewritten.rereadAfterUpdate) c->capabilityFlags2 |= CMG_CAP2_REREAD_AFTER_UPDATE;
  bool asks = (flags & (CMG_LOGON_COMPLETE | CMG_LOGON_PROMPT)) != 0;
  SQLUSMALLINT completion = (flags & CMG_LOGON_COMPLETE) != 0 ? SQL_DRIVER_COMPLETE
                            : (flags & CMG_LOGON_PROMPT) != 0 ? SQL_DRIVER_PROMPT
                                                              : SQL_DRIVER_NOPROMPT;
  std::vector<SQLCHAR> out(kConnectOutputSize, 0);
  SQLSMALLINT outLength = 0;
  SQLRETURN rc =
      SQLDriverConnect(hdbc, static_cast<SQLHWND>(asks ? environment->parentWindow : nullptr),
                       reinterpret_cast<SQLCHAR*>(rewritten.text.data()), SQL_NTS, out.data(),
                       static_cast<SQLSMALLINT>(out.size()), &outLength, completion);
  if (rc == SQL_NO_DATA_FOUND) {
    addCatalogError(ZT_MSG_CONNECTION_CANCELLED);
    discardHandles(c, false);
    return 1;
  }
  if (setOptionError(environment, hdbc, nullptr, rc) != 0) {
    discardHandles(c, false);
    return 1;
  }
  setDriverOptionsOn(environment, hdbc);
  if (rewritten.allowLocks) SQLSetConnectOption(hdbc, 1040, 1);
  std::string completed(reinterpret_cast<char*>(out.data()));
  std::fill(out.begin(), out.end(), 0);  // a completed string may hold a password
  std::string server = itemValue(completed, "SRVR=", 1024);
  if (replaceText(c->connectString, completed) != 0 ||
      (!server.empty() && replaceText(c->serverName, upperCopy(serverPart(server))) != 0)) {
    discardHandles(c, true);
    return 1;
  }
  char databaseName[256] = {};
  SQLSMALLINT nameLength = 0;
  if (!SQL_SUCCEEDED(
          SQLGetInfo(hdbc, SQL_DATABASE_NAME, databaseName, sizeof databaseName, &nameLength))) {
    databaseName[0] = '\0';
  }
  freeProfile(c);
  if (loadDriverProfile(c, hdbc, itemValue(completed, "DSN=").c_str(),
                        itemValue(completed, "UID=").c_str(), databaseName) != 0) {
    discardHandles(c, true);
    return 1;
  }
  return 0;
}

ZT_EXTERN_C ZT_EXPORT cmg_capabilities* cmgLogon(cmgInfo* environment, const char* dataSourceName,
                                                 const char* connectString, uint16_t flags) {
  return exportedCall(
      environment, static_cast<cmg_capabilities*>(nullptr), [&]() -> cmg_capabilities* {
        if (environment == nullptr) return nullptr;
        try {
          bool given = false;
          std::string name = logonDataSource(dataSourceName, connectString, given);
          std::string wanted = connectString != nullptr ? connectString : "";
          const uint64_t bit = slotBit(environment);
          cmg_capabilities* result = nullptr;
          if (given) {
            KyLockGuard guard(environment->lock);
            for (cmg_capabilities* c = environment->connections; c != nullptr; c = c->next) {
              if (strcasecmp(c->dataSourceName, name.c_str()) != 0) continue;
              if ((flags & CMG_LOGON_REUSE) != 0 && matchesForReuse(c, wanted)) {
                result = c;
                break;
              }
              if ((c->capabilityFlags & CMG_CAP_ONE_CONNECTION_ONLY) != 0 &&
                  (c->slotsLoggedOn & bit) != 0) {
                addCatalogError(ZT_MSG_LOGON_ONCE_ONLY);
                return nullptr;
              }
            }
          }
          if (result == nullptr) {
            result = newRecord(environment, given ? name.c_str() : "");
            if (result == nullptr) return nullptr;
            try {
              if (connectRecord(result, connectString, flags) != 0) {
                freeConnectionRecord(result);
                return nullptr;
              }
              holdForSlotZero(result);
              addLiveConnection(result);
            } catch (...) {
              // Not listed yet: the record and every handle it opened go with the failure.
              discardHandles(result, true);
              freeConnectionRecord(result);
              throw;
            }
            KyLockGuard guard(environment->lock);
            insertNumbered(result, given);
          }
          result->slotsLoggedOn |= bit;
          return result;
        } catch (...) {
          reportCaughtException();
          return nullptr;
        }
      });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgConnect(cmg_capabilities* connection, const char* connectString,
                                          uint16_t flags) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    if (connection == nullptr) return 1;
    if (connection->hdbc != SQL_NULL_HDBC) {
      addCatalogError(ZT_MSG_DRIVER_ERROR) << "The connection is connected already.";
      return 1;
    }
    try {
      return connectRecord(connection, connectString, flags) != 0 ? 1 : 0;
    } catch (...) {
      reportCaughtException();
      return 1;
    }
  });
}

ZT_EXTERN_C ZT_EXPORT cmg_capabilities* cmgLogonWithODBCHdbc(cmgInfo* environment, ZtHdbc hdbc) {
  return exportedCall(
      environment, static_cast<cmg_capabilities*>(nullptr), [&]() -> cmg_capabilities* {
        if (environment == nullptr) return nullptr;
        char dsn[80] = {}, user[80] = {}, database[256] = {};
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetInfo(hdbc, SQL_DATA_SOURCE_NAME, dsn, sizeof dsn, &length);
        if (cmgSetDriverError(environment, hdbc, nullptr, rc) != 0) return nullptr;
        rc = SQLGetInfo(hdbc, SQL_USER_NAME, user, sizeof user, &length);
        if (cmgSetDriverError(environment, hdbc, nullptr, rc) != 0) return nullptr;
        if (!SQL_SUCCEEDED(
                SQLGetInfo(hdbc, SQL_DATABASE_NAME, database, sizeof database, &length))) {
          database[0] = '\0';
        }
        cmg_capabilities* c = newRecord(environment, "");
        if (c == nullptr) return nullptr;
        c->connectionNumber = 1;
        c->hdbc = c->spareHdbc = hdbc;
        bool loaded = false;
        try {
          loaded = loadDriverProfile(c, hdbc, dsn, user, database) == 0;
          if (loaded) addLiveConnection(c);
        } catch (...) {
          reportCaughtException();
          loaded = false;
        }
        if (!loaded) {
          // The caller's handle stays the caller's: detach it before releasing the others.
          if (c->hdbc == hdbc) c->hdbc = SQL_NULL_HDBC;
          if (c->spareHdbc == hdbc) c->spareHdbc = SQL_NULL_HDBC;
          if (c->statementHandles != nullptr) forgetHandleOwner(c, hdbc);
          discardHandles(c, true);
          freeConnectionRecord(c);
          return nullptr;
        }
        holdForSlotZero(c);
        {
          KyLockGuard guard(environment->lock);
          c->next = environment->connections;
          environment->connections = c;
        }
        c->slotsLoggedOn |= slotBit(environment);
        return c;
      });
}
