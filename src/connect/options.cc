// The connection's settings: the values that every new query copies, the table-list cache file,
// and the literal forms of typed constants.
//
// Design note. The settings are fields of the connection record, read and written under its
// lock. The cache file is the one piece of state with rules of its own:
//  1. `tableCacheFile` names a file that could be opened or created when it was set; a name
//     that cannot be is refused and the old name and file stay.
//  2. In mode 2 (temporary) the library owns the file: replacing the name, forgetting it or
//     moving to mode 3 deletes it. In other modes the file is the caller's and is never deleted.
//  3. Setting the name the connection has already keeps its file.
#include "connect/options.h"

#include <cstring>
#include <new>
#include <vector>

#include "util/util.h"

namespace {

// Splits one 16-bit field, cursorOptions, into two groups that do not overlap: bits 0 to 6 here
// and bits 7 to 13 in kOneStatementBits. Each group has its own exported setter and getter, so the
// masks must stay disjoint or setting one group would change the other.
constexpr uint16_t kCursorBits = 0x007F;
constexpr uint16_t kOneStatementBits = 0x3F80;
constexpr uint16_t kCacheTemporary = 2;
constexpr uint16_t kCacheNone = 3;

// The member pointer picks the setting, so one body serves every plain setter, and the value is
// cast to the field's own type. A null connection is ignored without a message.
template <typename Field, typename Value>
void setField(void* connection, Field cmg_capabilities::*field, Value value) {
  cmg_capabilities* c = connectionOf(connection);
  if (c == nullptr) return;
  KyLockGuard guard(c->lock);
  c->*field = static_cast<Field>(value);
}

// A null connection yields the zero value of the field. The getters that write through a pointer
// test the connection themselves first, so there the caller's variable keeps its old content
// instead of becoming 0.
template <typename Field>
Field getField(void* connection, Field cmg_capabilities::*field) {
  cmg_capabilities* c = connectionOf(connection);
  if (c == nullptr) return Field{};
  KyLockGuard guard(c->lock);
  return c->*field;
}

// Replaces only the bits inside the mask and drops bits of the value outside it. With
// cursorOptions 0x0085, mask 0x007F and value 0x0102, the kept part is 0x0080, the new part 0x0002
// and the result 0x0082. Read and write happen under one lock, so a concurrent change to the other
// group is not lost.
void setCursorBits(void* connection, uint16_t mask, uint16_t value) {
  cmg_capabilities* c = connectionOf(connection);
  if (c == nullptr) return;
  KyLockGuard guard(c->lock);
  c->cursorOptions = static_cast<uint16_t>((c->cursorOptions & ~mask) | (value & mask));
}

// Linear search in which the first entry of the type wins. The result points into the connection's
// own table, not to a copy, so it is usable only as long as that table stays in place.
const cmgLiteralAffix* findAffix(void* connection, int16_t sqlType) {
  cmg_capabilities* c = connectionOf(connection);
  if (c == nullptr || c->literalAffixes == nullptr) return nullptr;
  KyLockGuard guard(c->lock);
  for (uint16_t i = 0; i < c->literalAffixCount; ++i) {
    if (c->literalAffixes[i].sqlType == sqlType) return &c->literalAffixes[i];
  }
  return nullptr;
}

// Opens the file, or creates it when it does not exist, and closes it again.
KyStatus ensureFile(const char* name) {
  BosFile* file = nullptr;
  if (bosFileOpen(name, kBosRead, &file) != 0) {
    // Only a missing file leads on to creation. Any other open failure refuses the name, so that a
    // file which exists but cannot be read is not replaced by a new one.
    if (kyErrorLastNumber() != kUtlFileNotFound) return 1;
    // Absence is an expected case here, so its error is cleared before the create attempt; an
    // error found afterwards belongs to that attempt.
    kyErrorClearLast();
    if (bosFileOpen(name, kBosCreate, &file) != 0) return 1;
  }
  return bosFileClose(file);
}

// Must run under the connection's lock. Everything that can fail, meaning the length check, the
// file check and the copy, comes before the first change to the record, so a refusal leaves the
// old name and file in place. A null name skips those checks and just forgets the current one.
KyStatus replaceCacheFile(cmg_capabilities* c, const char* name) {
  if (name != nullptr) {
    // The limit counts the terminator: a name may have at most CMG_PATH_SIZE - 1 characters.
    // cmgGetTableCacheFile relies on this when it assumes a buffer of CMG_PATH_SIZE bytes.
    if (std::strlen(name) >= CMG_PATH_SIZE) {
      addUtilityError(kUtlBadArgument, "The cache file name is too long.");
      return 1;
    }
    if (ensureFile(name) != 0) return 1;
  }
  char* copy = nullptr;
  if (name != nullptr && (copy = copyText(name)) == nullptr) return outOfMemory();
  // The same name again names the file just made sure of: it must survive.
  const bool sameFile =
      name != nullptr && c->tableCacheFile != nullptr && std::strcmp(name, c->tableCacheFile) == 0;
  // The comparison with the old name is by exact text. The result of the delete is dropped,
  // because the new name has already been accepted by this point.
  if (c->tableCaching == kCacheTemporary && c->tableCacheFile != nullptr && !sameFile)
    (void)bosFileDelete(c->tableCacheFile);
  // The old text is released only after the copy and the comparison, so the call also works when
  // the name passed in is the stored pointer itself.
  freeText(c->tableCacheFile);
  c->tableCacheFile = copy;
  return 0;
}

}  // namespace

// Takes no lock, unlike findAffix, and the view refers to the table's own text. An unknown type
// and a null prefix both come back as an empty view, so callers cannot tell them apart.
std::string_view literalPrefix(const cmg_capabilities* c, int16_t sqlType) {
  if (c == nullptr || c->literalAffixes == nullptr) return {};
  for (uint16_t i = 0; i < c->literalAffixCount; ++i) {
    const cmgLiteralAffix& affix = c->literalAffixes[i];
    if (affix.sqlType == sqlType) return affix.prefix != nullptr ? affix.prefix : "";
  }
  return {};
}

bool isFileDatabase(const cmg_capabilities* c) {
  return c == nullptr || (c->capabilityFlags2 & CMG_CAP2_FILE_BASED) != 0;
}

// The text needs room for its terminator too: a size of 10 takes at most 9 characters. Longer text
// is refused, not cut.
KyStatus copyOut(const std::string& text, char* out, size_t size) {
  if (out == nullptr || text.size() >= size) {
    addUtilityError(kUtlBadArgument, "The answer does not fit the caller's buffer.");
    return 1;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 0;
}

KyStatus outOfMemory() {
  addOutOfMemoryError();
  return 1;
}

bool nativeSql(SQLHDBC hdbc, const std::string& text, size_t size, bool strict, std::string& out) {
  if (hdbc == nullptr || size == 0) return false;
  // SQL_NTS tells the driver to find the end of the input itself, so the copy needs the terminator
  // added here.
  std::vector<char> input(text.begin(), text.end());
  input.push_back('\0');
  std::vector<char> output(size + 1, '\0');
  SQLINTEGER length = 0;
  const SQLRETURN rc = SQLNativeSql(hdbc, reinterpret_cast<SQLCHAR*>(input.data()), SQL_NTS,
                                    reinterpret_cast<SQLCHAR*>(output.data()),
                                    static_cast<SQLINTEGER>(size), &length);
  // A driver answers SQL_SUCCESS_WITH_INFO when it had to cut the text, among other cases. Strict
  // callers reject that; the others accept what fitted.
  if (rc != SQL_SUCCESS && (strict || rc != SQL_SUCCESS_WITH_INFO)) return false;
  // Ends the text inside the size announced to the driver even if it filled the whole buffer: size
  // 10 gives at most 9 characters. The caller's string is assigned only after success.
  output[size - 1] = '\0';
  out = output.data();
  return true;
}

ZT_EXTERN_C ZT_EXPORT void cmgSetQueryTimeout(void* connection, uint32_t seconds) {
  exportedAction(environmentOf(connection),
                 [&] { setField(connection, &cmg_capabilities::queryTimeout, seconds); });
}

ZT_EXTERN_C ZT_EXPORT uint32_t cmgGetQueryTimeout(void* connection) {
  return exportedCall(environmentOf(connection), uint32_t{0}, [&]() -> uint32_t {
    return getField(connection, &cmg_capabilities::queryTimeout);
  });
}

ZT_EXTERN_C ZT_EXPORT void cmgSetMaxRows(void* connection, uint32_t rows) {
  exportedAction(environmentOf(connection),
                 [&] { setField(connection, &cmg_capabilities::maxRows, rows); });
}

// The answer goes through a pointer, which stays untouched when either argument is null.
ZT_EXTERN_C ZT_EXPORT void cmgGetMaxRows(void* connection, uint32_t* rows) {
  exportedAction(environmentOf(connection), [&] {
    if (rows != nullptr && connection != nullptr)
      *rows = getField(connection, &cmg_capabilities::maxRows);
  });
}

ZT_EXTERN_C ZT_EXPORT void cmgSetLockOptions(void* connection, uint16_t options) {
  exportedAction(environmentOf(connection),
                 [&] { setField(connection, &cmg_capabilities::lockOptions, options); });
}

ZT_EXTERN_C ZT_EXPORT void cmgGetLockOptions(void* connection, uint16_t* options) {
  exportedAction(environmentOf(connection), [&] {
    if (options != nullptr && connection != nullptr)
      *options = getField(connection, &cmg_capabilities::lockOptions);
  });
}

ZT_EXTERN_C ZT_EXPORT void cmgSetAutoUpdate(void* connection, uint16_t mode) {
  exportedAction(environmentOf(connection),
                 [&] { setField(connection, &cmg_capabilities::autoUpdate, mode); });
}

ZT_EXTERN_C ZT_EXPORT void cmgGetAutoUpdate(void* connection, uint16_t* mode) {
  exportedAction(environmentOf(connection), [&] {
    if (mode != nullptr && connection != nullptr)
      *mode = getField(connection, &cmg_capabilities::autoUpdate);
  });
}

// Only the low seven bits are taken; the one-statement bits in the same field keep their value.
ZT_EXTERN_C ZT_EXPORT void cmgSetCursorOptions(void* connection, uint16_t options) {
  exportedAction(environmentOf(connection),
                 [&] { setCursorBits(connection, kCursorBits, options); });
}

ZT_EXTERN_C ZT_EXPORT uint16_t cmgGetCursorOptions(void* connection) {
  return exportedCall(environmentOf(connection), uint16_t{0}, [&]() -> uint16_t {
    return getField(connection, &cmg_capabilities::cursorOptions) & kCursorBits;
  });
}

ZT_EXTERN_C ZT_EXPORT void cmgSetOneHstmtOptions(void* connection, uint16_t options) {
  exportedAction(environmentOf(connection),
                 [&] { setCursorBits(connection, kOneStatementBits, options); });
}

// The bits are returned in place, not shifted down: a field of 0x0082 gives 0x0080. The result can
// therefore go straight back into cmgSetOneHstmtOptions.
ZT_EXTERN_C ZT_EXPORT uint16_t cmgGetOneHstmtOptions(void* connection) {
  return exportedCall(environmentOf(connection), uint16_t{0}, [&]() -> uint16_t {
    return getField(connection, &cmg_capabilities::cursorOptions) & kOneStatementBits;
  });
}

// Null means either that the type has no entry or that its entry has no prefix. The text belongs
// to the connection's table, so the caller must not free it.
ZT_EXTERN_C ZT_EXPORT const char* cmgLiteralPrefix(void* connection, int16_t sqlType) {
  return exportedCall(environmentOf(connection), static_cast<const char*>(nullptr),
                      [&]() -> const char* {
                        const cmgLiteralAffix* affix = findAffix(connection, sqlType);
                        return affix != nullptr ? affix->prefix : nullptr;
                      });
}

ZT_EXTERN_C ZT_EXPORT const char* cmgLiteralSuffix(void* connection, int16_t sqlType) {
  return exportedCall(environmentOf(connection), static_cast<const char*>(nullptr),
                      [&]() -> const char* {
                        const cmgLiteralAffix* affix = findAffix(connection, sqlType);
                        return affix != nullptr ? affix->suffix : nullptr;
                      });
}

// Accepts the call and does nothing; neither argument is read.
ZT_EXTERN_C ZT_EXPORT void cmgProcessEsc(void*, uint16_t) {}

ZT_EXTERN_C ZT_EXPORT void cmgGetTableCaching(void* connection, uint16_t* mode) {
  exportedAction(environmentOf(connection), [&] {
    if (mode != nullptr && connection != nullptr)
      *mode = getField(connection, &cmg_capabilities::tableCaching);
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgSetTableCaching(void* connection, uint16_t mode) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    cmg_capabilities* c = connectionOf(connection);
    if (c == nullptr) return 1;
    KyLockGuard guard(c->lock);
    KyStatus status = 0;
    // The old mode decides who owns the file, so this test must come before the new mode is
    // stored. Moving from mode 2 to a mode other than 3 deletes nothing and keeps the name, and
    // the file then counts as the caller's.
    if (mode == kCacheNone && c->tableCaching == kCacheTemporary && c->tableCacheFile != nullptr) {
      status = bosFileDelete(c->tableCacheFile);
      freeText(c->tableCacheFile);
    }
    // The mode changes even when the delete failed; the returned status tells of the delete only.
    c->tableCaching = mode;
    return status;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgSetTableCacheFile(void* connection, const char* name) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    cmg_capabilities* c = connectionOf(connection);
    if (c == nullptr) return 1;
    try {
      // The lock covers the file checks as well as the swap, so two threads setting names cannot
      // interleave. It is released before the handler below runs, since the guard lives inside the
      // try block.
      KyLockGuard guard(c->lock);
      return replaceCacheFile(c, name);
    } catch (const std::bad_alloc&) {
      return outOfMemory();
    }
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgGetTableCacheFileSized(void* connection, char* name,
                                                         size_t size) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    cmg_capabilities* c = connectionOf(connection);
    if (name == nullptr || size == 0) return 1;
    // Cleared first, so that a failure further down leaves an empty text in the caller's buffer.
    // No connection then counts as success with an empty name.
    name[0] = '\0';
    if (c == nullptr) return 0;
    try {
      KyLockGuard guard(c->lock);
      return copyOut(c->tableCacheFile != nullptr ? c->tableCacheFile : "", name, size);
    } catch (const std::bad_alloc&) {
      return outOfMemory();
    }
  });
}

// The caller's buffer must hold CMG_PATH_SIZE bytes, as no size is passed. The status is dropped,
// so an empty text stands for both no name and a failure.
ZT_EXTERN_C ZT_EXPORT void cmgGetTableCacheFile(void* connection, char* name) {
  exportedAction(environmentOf(connection),
                 [&] { (void)cmgGetTableCacheFileSized(connection, name, CMG_PATH_SIZE); });
}
