// The exported catalog name list calls: each one line through the frame.
#include "connect/catalog.h"
#include "ztsql10/zt_catalog.h"

#include <algorithm>
#include <memory>

#include "util/util.h"

namespace {

using namespace catalog_detail;

// The environment passed in takes precedence; the connection's own is looked up only when none is
// given.
cmgInfo* gateOf(void* environment, const void* connection) {
  return environment != nullptr ? static_cast<cmgInfo*>(environment) : environmentOf(connection);
}

// A connection that may be null must, when given, be a live one.
bool liveOrNull(const void* connection) {
  // Null passes because a listing can run without a connection, over files only.
  if (connection == nullptr || isLiveConnection(connection)) return true;
  reportInvalidHandle();
  return false;
}

std::string textOf(const unsigned char* text) {
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// Hands out one procedure per call. The first call, with an empty slot, reads the whole listing
// into a vector that the slot then owns; later calls take one name each from it. The output
// buffers double as input: on the first call they hold the qualifier, owner and name patterns, and
// each step overwrites them.
KyStatus procedureStep(void** cursorSlot, cmg_capabilities* c, NameBuffers out) {
  if (cursorSlot == nullptr || !buffersGiven(out)) return 1;
  auto* names = static_cast<std::vector<CatalogName>*>(*cursorSlot);
  if (names == nullptr) {
    auto fresh = std::make_unique<std::vector<CatalogName>>();
    std::string qualifier = textOf(out.qualifier);
    // readProcedures takes an empty qualifier as none, so the match-all pattern is turned into
    // that.
    if (qualifier == "%") qualifier.clear();
    if (readProcedures(c, qualifier, textOf(out.owner), textOf(out.name), *fresh) != 0) return 1;
    // With A, B, C read, the vector becomes C, B, A; taking from the back then yields A first
    // without shifting the rest.
    std::reverse(fresh->begin(), fresh->end());  // handed out from the back
    // Ownership moves to the slot only after the read succeeded. On failure the unique_ptr frees
    // the vector and the slot stays null.
    names = fresh.release();
    *cursorSlot = names;
  }
  if (names->empty()) {
    // The end also returns 0, so the caller recognises it by the empty buffers. The slot is
    // cleared with the vector, and another call would start a new listing.
    delete names;
    *cursorSlot = nullptr;
    putName(CatalogName{}, out);
    return 0;
  }
  // The name must be copied out before pop_back, which destroys the entry that back() refers to.
  putName(names->back(), out);
  names->pop_back();
  return 0;
}

}  // namespace

ZT_EXTERN_C ZT_EXPORT KyStatus cmgListBoxNames(void* environment, void** cursor, void* connection,
                                               uint16_t changeQualifier, unsigned char* qualifier,
                                               unsigned char* owner, unsigned char* name,
                                               unsigned char* remarks, uint16_t* kinds) {
  return exportedCall(gateOf(environment, connection), KyStatus{1}, [&]() -> KyStatus {
    if (!liveOrNull(connection)) return 1;
    try {
      return listNames(cursor, static_cast<cmg_capabilities*>(connection), changeQualifier,
                       NameBuffers{qualifier, owner, name, remarks, kinds});
    } catch (...) {
      freeListCursor(cursor);  // a failed call never leaves a cursor behind
      throw;
    }
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgCloseListBoxNames(void* environment, void** cursor,
                                                    void* connection) {
  // The connection serves here only to find the environment when none is passed; the cursor is
  // freed without looking at it.
  return exportedCall(gateOf(environment, connection), KyStatus{1}, [&]() -> KyStatus {
    freeListCursor(cursor);
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgLBProcNames(cmgInfo* environment, void** cursor,
                                              cmg_capabilities* connection,
                                              unsigned char* qualifier, unsigned char* owner,
                                              unsigned char* name, unsigned char* remarks,
                                              uint16_t* kinds) {
  return recordCall(connection, gateOf(environment, connection), KyStatus{1}, [&]() -> KyStatus {
    if (!liveOrNull(connection)) return 1;
    return procedureStep(cursor, connection, NameBuffers{qualifier, owner, name, remarks, kinds});
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgModifyListBoxCache(const void* connection, uint16_t remove,
                                                     const unsigned char* qualifier,
                                                     const unsigned char* owner,
                                                     const unsigned char* table,
                                                     const unsigned char* remarks) {
  return recordCall(connection, environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    if (!liveOrNull(connection)) return 1;
    // Only the table name is required. A null qualifier, owner or remarks arrives as empty text,
    // and for a database source the key then takes the connection's current qualifier and, where
    // owners exist, its catalog owner.
    if (table == nullptr || table[0] == '\0') {
      addUtilityError(kUtlBadArgument, "The table name is empty.");
      return 1;
    }
    // The const is cast away because modifyTableCache takes the connection as non-const and locks
    // it while reading the cache path.
    return modifyTableCache(
        const_cast<cmg_capabilities*>(static_cast<const cmg_capabilities*>(connection)),
        remove != 0, textOf(qualifier), textOf(owner), textOf(table), textOf(remarks));
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgSQLTableInfo(cmg_capabilities* connection, unsigned char* table,
                                               uint16_t column, unsigned char* result) {
  return recordCall(connection, environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    if (!liveOrNull(connection)) return 1;
    if (result == nullptr || table == nullptr || table[0] == '\0') {
      addUtilityError(kUtlBadArgument, "The table name or the result buffer is missing.");
      return 1;
    }
    // Cleared before the lookup, so the caller reads an empty text when the lookup fails.
    result[0] = '\0';
    std::string out;
    if (tableInfo(connection, textOf(table), column, out) != 0) return 1;
    // The result buffer must hold 129 bytes, since the copy is bounded by that size and not by one
    // the caller states.
    strCopy(reinterpret_cast<char*>(result), out.c_str(), kQualifierSize);
    return 0;
  });
}
