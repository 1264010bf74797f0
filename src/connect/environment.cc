// The environment record: creation and end, its settings, the data source and name lists.
#include <cctype>
#include <cstring>
#include <new>
#include <vector>

#include "connect/connect.h"
#include "util/lock.h"
#include "util/memory.h"

namespace {

constexpr const char* kWinIni = "WIN.INI";

// Closes the connection's queries; 1 when one of them cannot be closed.
[[nodiscard]] int closeQueries(cmg_capabilities* connection) {
  connection->transactionState = 12292;
  // The head is read again on each pass, so the close hook has to take a closed query off the
  // list; nothing here unlinks it after a success.
  while (connection->queries != nullptr) {
    sql_qry* query = connection->queries;
    const QueryHooks& hooks = queryHooks();
    // A hook that was not set counts as a refusal, so a connection with queries cannot be ended
    // before setQueryHooks has supplied one.
    if (hooks.close == nullptr || hooks.close(query) != 0) {
      connection->transactionState = 1;
      // The head moves on only if the hook left the refused query there. A later call then starts
      // with the query after it.
      if (connection->queries == query && hooks.next != nullptr) {
        connection->queries = hooks.next(query);
      }
      return 1;
    }
  }
  return 0;
}

// One of the caller's prefix characters: a letter or a digit, so the module name stays a name.
bool isNameChar(char ch) {
  // Plain ranges keep the result independent of the locale, and the terminating zero fails the
  // test, which cmgSetDllPrefix relies on for short texts.
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

}  // namespace

ZT_EXTERN_C ZT_EXPORT cmgInfo* cmgInit(uint16_t flags) {
  return exportedCall(nullptr, static_cast<cmgInfo*>(nullptr), [&]() -> cmgInfo* {
    cmgInfo* environment = static_cast<cmgInfo*>(ramAllocZ(sizeof(cmgInfo)));
    if (environment == nullptr) {
      addOutOfMemoryError();
      return nullptr;
    }
    // This handle is the one sign of success. It stays null after an exception as well as after a
    // failed SQLAllocEnv, so a single cleanup below serves both.
    SQLHENV henv = SQL_NULL_HENV;
    try {
      environment->lock = new KySemaphore;
      environment->flags = flags;
      environment->initialised = 1;
      environment->loginTimeout = 15;
      environment->defaultDigits =
          static_cast<int16_t>(readProfileNumber("Intl", "iDigits", 2, kWinIni));
      if (!SQL_SUCCEEDED(SQLAllocEnv(&henv))) {
        addCatalogError(ZT_MSG_DRIVER_ERROR)
            << "The driver manager could not make an ODBC environment.";
        henv = SQL_NULL_HENV;
      }
    } catch (...) {
      reportCaughtException();
    }
    if (henv == SQL_NULL_HENV) {
      // If making the semaphore threw, the lock must still be null from the allocation for this
      // delete to do nothing.
      delete environment->lock;
      ramFree(environment);
      return nullptr;
    }
    environment->henv = henv;
    return environment;
  });
}

// Ends the connections one by one from the head of the list, which logoffConnection must therefore
// shorten. A failure returns 1 with the environment still allocated and the remaining connections
// in place, so the call can be repeated; after 0 the pointer is no longer valid.
ZT_EXTERN_C ZT_EXPORT KyStatus cmgTerm(cmgInfo* environment) {
  return exportedCall(environment, KyStatus{1}, [&]() -> KyStatus {
    if (environment == nullptr) return 1;
    while (environment->connections != nullptr) {
      cmg_capabilities* connection = environment->connections;
      if (closeQueries(connection) != 0) return 1;
      if (logoffConnection(connection, true) != 0) return 1;
    }
    // ODBC refuses to free an environment that still has connection handles, so this comes after
    // the loop. The lock and the record go last.
    SQLFreeEnv(environment->henv);
    freeIterationCursor(environment);
    freeText(environment->driverOptionText);
    delete environment->lock;
    ramFree(environment);
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgSetDllPrefix(cmgInfo* environment, const char* prefix) {
  return exportedCall(environment, KyStatus{1}, [&]() -> KyStatus {
    if (environment == nullptr) return 1;
    // The tests run from left to right and stop at the first failure, so neither a null prefix nor
    // an empty one is read too far. Characters after the second are ignored: "abc" sets "ab".
    if (prefix == nullptr || !isNameChar(prefix[0]) || !isNameChar(prefix[1])) {
      std::string shown =
          prefix == nullptr ? std::string("<NULL>") : std::string(prefix).substr(0, 16);
      addCatalogError(ZT_MSG_DRIVER_ERROR)
          << "The SQL builder prefix must be two letters or digits: '" + shown + "'";
      return 1;
    }
    KyLockGuard guard(environment->lock);
    environment->dllPrefix[0] = prefix[0];
    environment->dllPrefix[1] = prefix[1];
    return 0;
  });
}

// openExtraHdbc applies the value before it connects, so a change reaches handles opened later and
// not those already connected. A new environment starts with 15.
ZT_EXTERN_C ZT_EXPORT KyStatus cmgSetLoginTimeout(cmgInfo* environment, uint32_t seconds) {
  return exportedCall(environment, KyStatus{1}, [&]() -> KyStatus {
    if (environment == nullptr) return 1;
    KyLockGuard guard(environment->lock);
    environment->loginTimeout = seconds;
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT uint32_t cmgGetLoginTimeout(cmgInfo* environment) {
  return exportedCall(environment, uint32_t{0}, [&]() -> uint32_t {
    // A missing environment gives 0, the same answer as a timeout that was set to 0.
    if (environment == nullptr) return 0;
    KyLockGuard guard(environment->lock);
    return environment->loginTimeout;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgSetParentWindow(cmgInfo* environment, ZtWindow window) {
  return exportedCall(environment, KyStatus{1}, [&]() -> KyStatus {
    if (environment == nullptr) return 1;
    KyLockGuard guard(environment->lock);
    environment->parentWindow = window;
    return 0;
  });
}

// setDriverOptionsOn sends the value only after the driver has accepted the text, and sends
// neither when the text is null or empty. Passing null therefore switches both off, although the
// value is still stored.
ZT_EXTERN_C ZT_EXPORT KyStatus cmgSetDriverOption(cmgInfo* environment, const char* text,
                                                  int32_t value) {
  return exportedCall(environment, KyStatus{1}, [&]() -> KyStatus {
    if (environment == nullptr) return 1;
    KyLockGuard guard(environment->lock);
    if (text == nullptr) {
      freeText(environment->driverOptionText);
    } else if (replaceText(environment->driverOptionText, text) != 0) {
      // Leaving here keeps the old value, so a new value is not stored when its text could not be.
      return 1;
    }
    environment->driverOptionValue = value;
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgSetSlot(cmgInfo* environment, uint16_t slot) {
  return exportedCall(environment, KyStatus{1}, [&]() -> KyStatus {
    if (environment == nullptr) return 1;
    // The slots are bits of 64-bit masks such as slotsCurrent, so 63 is the highest slot that has
    // a bit.
    if (slot > 63) {
      addCatalogError(ZT_MSG_DRIVER_ERROR)
          << "The caller's slot must be 0 to 63: '" + std::to_string(slot) + "'";
      return 1;
    }
    KyLockGuard guard(environment->lock);
    environment->slot = slot;
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgSetClientLevel(cmgInfo* environment, int16_t level) {
  return exportedCall(environment, KyStatus{1}, [&]() -> KyStatus {
    if (environment == nullptr) return 1;
    KyLockGuard guard(environment->lock);
    environment->clientLevel = level;
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgSources(cmgInfo* environment, uint16_t direction, char* name,
                                          int16_t nameSize, int16_t* nameLength, char* description,
                                          int16_t descriptionSize, int16_t* descriptionLength) {
  return exportedCall(environment, KyStatus{1}, [&]() -> KyStatus {
    if (environment == nullptr) return 1;
    SQLSMALLINT gotName = 0, gotDescription = 0;
    SQLRETURN rc = SQLDataSources(environment->henv, direction, reinterpret_cast<SQLCHAR*>(name),
                                  nameSize, &gotName, reinterpret_cast<SQLCHAR*>(description),
                                  descriptionSize, &gotDescription);
    // The end of the list is a success with an empty name and zero lengths, so a caller's loop has
    // to stop on the empty name and not on the status.
    if (rc == SQL_NO_DATA_FOUND) {
      if (name != nullptr && nameSize > 0) name[0] = '\0';
      if (description != nullptr && descriptionSize > 0) description[0] = '\0';
      gotName = gotDescription = 0;
    } else if (cmgSetDriverError(environment, nullptr, nullptr, rc) != 0) {
      return 1;
    }
    // The driver manager reports the full length of a name, so after truncation this can exceed
    // what the buffer holds.
    if (nameLength != nullptr) *nameLength = gotName;
    if (descriptionLength != nullptr) *descriptionLength = gotDescription;
    return 0;
  });
}
