// Ending connections: the unforced logoff (stops at the first failure, the connection stays
// listed) and the forced one of cmgTerm (goes on through failures and always frees).
#include <cstdio>

#include "connect/connect.h"
#include "util/lock.h"
#include "util/memory.h"

namespace {

void unlink(cmg_capabilities* connection) {
  cmgInfo* environment = connection->environment;
  KyLockGuard guard(environment->lock);
  for (cmg_capabilities** at = &environment->connections; *at != nullptr; at = &(*at)->next) {
    if (*at == connection) {
      *at = connection->next;
      return;
    }
  }
}

// Other slots hold the connection, so it stays open.
bool heldElsewhere(const cmg_capabilities* connection) {
  if (connection->environment->slot == 0) return false;
  bool onlySlotZero = (connection->capabilityFlags & CMG_CAP_HELD_FOR_OTHER_SLOT) != 0 &&
                      connection->slotsLoggedOn == 1;
  return !onlySlotZero;
}

}  // namespace

void freeConnectionRecord(cmg_capabilities* c) {
  if (c == nullptr) return;
  removeLiveConnection(c);
  freeProfile(c);
  // The completed string may hold a password: it is wiped before its memory goes back.
  if (c->connectString != nullptr) {
    volatile char* text = c->connectString;
    while (*text != '\0') *text++ = '\0';
  }
  freeText(c->connectString);
  freeText(c->dataSourceName);
  freeText(c->serverName);
  freeText(c->tableCacheFile);
  freeStatementMap(c);
  delete c->lock;
  delete c->statementLock;
  ramFree(c);
}

int logoffConnection(cmg_capabilities* c, bool forced) {
  cmgInfo* environment = c->environment;
  const uint64_t bit = slotBit(environment);
  c->slotsLoggedOn &= ~bit;
  c->slotsCurrent &= ~bit;
  // The forced logoff ends the environment, so no other slot's hold can keep the connection.
  if (!forced && heldElsewhere(c)) return 0;
  if (c->tableCaching != 1 && c->tableCacheFile != nullptr) {
    if (std::remove(c->tableCacheFile) != 0 && !forced) {
      addCatalogError(ZT_MSG_DRIVER_ERROR)
          << std::string("Unable to delete the table cache file '") + c->tableCacheFile + "'.";
      return 1;
    }
  }
  if (forced && c->transactionState != 0 && c->hdbc != SQL_NULL_HDBC &&
      (c->capabilityFlags2 & CMG_CAP2_TRANSACTIONS) != 0) {
    SQLTransact(environment->henv, c->hdbc, SQL_ROLLBACK);
  }
  const QueryHooks& hooks = queryHooks();
  int failed = hooks.dropLockStatements != nullptr ? hooks.dropLockStatements(c) : 0;
  if (failed != 0 && !forced) return 1;
  if (hooks.detachQueries != nullptr) hooks.detachQueries(c);
  if (releaseHandles(c) != 0) {
    if (!forced) return 1;
    for (SQLHDBC h : ownedHandles(c)) {
      SQLDisconnect(h);
      SQLFreeConnect(h);
    }
  }
  if (hooks.freeChangeRecords != nullptr) hooks.freeChangeRecords(c);
  c->hdbc = c->spareHdbc = SQL_NULL_HDBC;
  unlink(c);
  freeConnectionRecord(c);
  return 0;
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgLogoff(cmg_capabilities* connection) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    if (connection == nullptr) return 1;
    return logoffConnection(connection, false) != 0 ? 1 : 0;
  });
}
