// The exported ODBC entry points. Each one forwards to the real driver with the real driver's
// handles, after asking the registry whether its data source wants this call changed.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "fault_config.h"
#include "fault_state.h"
#include "option_log.h"
#include "real_driver.h"

// Stands between an ODBC application and a real driver, and changes the outcome of calls where the
// settings of a data source ask for it. Connecting loads those settings into the shared registry,
// allocation makes new handles known to it, and later calls are looked up there by handle. Most
// calls run through callThrough, which either replaces the real call with a fault or adds one to
// its success; openResult puts the limit of one active statement on top. Injected records stay in
// the registry until the diagnostic calls read them, ahead of the real driver's own.
#define ZTFAULT_API extern "C" __attribute__((visibility("default")))

namespace ztfault {
namespace {

Registry& registry() { return Registry::instance(); }

// Put before the texts that failWith injects, which tells them apart from messages of the real
// driver. Faults that callThrough takes from the registry are injected as they come, without it.
constexpr const char* kPrefix = "[ZtFault] ";

// Injects one record of the driver's own and returns `rc`.
SQLRETURN failWith(void* handle, SQLRETURN rc, const char* state, const std::string& text) {
  // The record replaces nothing in the real driver: it is kept in the registry under the handle,
  // where SQLError, SQLGetDiagRec and SQLGetDiagField look first. The native error number is 0.
  registry().inject(handle, Fault{rc, {DiagRecord{state, 0, kPrefix + text}}});
  return rc;
}

SQLRETURN notSupported(void* handle) {
  return failWith(handle, SQL_ERROR, "IM001", "the real driver lacks this function");
}

// Looks up one function pointer of the real driver by its member. The result is null both when
// there is no driver and when the driver has no such function, so callers test it before the call
// and usually answer with notSupported.
template <class Member>
auto real(Member RealDriver::*member) -> Member {
  const RealDriver* driver = realDriver();
  return driver == nullptr ? nullptr : driver->*member;
}

// Turns an ODBC text argument into a string. A null pointer gives an empty text, a negative
// length, SQL_NTS among them, means the text ends at its NUL, and any other length is taken as a
// byte count, so the text then needs no terminator.
std::string textArg(const SQLCHAR* text, SQLINTEGER length) {
  if (text == nullptr) return "";
  const char* chars = reinterpret_cast<const char*>(text);
  return length == SQL_NTS || length < 0 ? std::string(chars) : std::string(chars, length);
}

// Copies `text` into a caller buffer of `room` bytes, always NUL-terminated; a cut text gives
// 01004 and SQL_SUCCESS_WITH_INFO. The full length goes to `length`.
template <class Length>
SQLRETURN copyText(void* handle, const std::string& text, void* out, SQLLEN room, Length* length) {
  // The length is reported before anything can return, so a caller may pass no buffer, or one
  // without room, just to learn the size it needs.
  if (length != nullptr) *length = static_cast<Length>(text.size());
  if (out == nullptr || room <= 0) return SQL_SUCCESS;
  // One byte is kept for the terminator. "abcdef" into a room of 4 copies "abc" and a NUL, reports
  // the length 6 and ends as a cut text.
  size_t n = std::min(text.size(), static_cast<size_t>(room - 1));
  std::memcpy(out, text.data(), n);
  static_cast<char*>(out)[n] = '\0';
  if (n == text.size()) return SQL_SUCCESS;
  // The diagnostic calls pass a null handle. They get the return code alone, because a new record
  // injected here would disturb the very list that is being read.
  if (handle == nullptr) return SQL_SUCCESS_WITH_INFO;
  return failWith(handle, SQL_SUCCESS_WITH_INFO, "01004", "String data right truncated");
}

// Counts the call, shows the fault its data source asks for, and otherwise runs `forward`.
// A failing fault replaces the call; a succeeding one follows a call that succeeded.
template <class Forward>
SQLRETURN callThrough(void* handle, const char* entry, Forward forward, int option = -1) {
  // The registry is asked before the real call, with the family of the entry name and, for option
  // calls, the option number. Calls without an option pass -1.
  std::optional<Fault> fault = registry().beginCall(handle, functionFamily(entry), option);
  // With a failing fault `forward` does not run at all, so neither the real driver nor the
  // registry updates inside the lambda see the call. A faulted SQLDisconnect, for example, leaves
  // the connection marked as connected.
  if (fault && !SQL_SUCCEEDED(fault->returnCode)) {
    // The code is read first because the fault is moved into the registry on the next line.
    SQLRETURN rc = fault->returnCode;
    registry().inject(handle, std::move(*fault));
    return rc;
  }
  SQLRETURN rc = forward();
  // When the real call fails, a succeeding fault is dropped, and the caller sees the real return
  // code with the diagnostics that belong to it.
  if (fault && SQL_SUCCEEDED(rc)) {
    rc = fault->returnCode;
    registry().inject(handle, std::move(*fault));
  }
  return rc;
}

// For the calls that open a result: refuses while the connection's only active statement is
// busy, and records whether this one now has a result.
template <class Forward>
SQLRETURN openResult(SQLHSTMT hstmt, const char* entry, Forward forward) {
  return callThrough(hstmt, entry, [&]() -> SQLRETURN {
    // Tested inside the lambda, after a failing fault has had its turn and before the real driver
    // is reached. A refused statement therefore leaves the result of the other one untouched.
    if (registry().connectionBusy(hstmt)) {
      return failWith(hstmt, SQL_ERROR, "S1000",
                      "Connection is busy with results for another statement");
    }
    SQLRETURN rc = forward();
    if (SQL_SUCCEEDED(rc)) {
      // Only a statement with columns occupies the connection. An INSERT reports 0 columns and is
      // marked as having no open result, and so is a statement whose column count cannot be read.
      SQLSMALLINT columns = 0;
      auto count = real(&RealDriver::SQLNumResultCols);
      registry().setResultOpen(
          hstmt, count != nullptr && SQL_SUCCEEDED(count(hstmt, &columns)) && columns > 0);
    }
    return rc;
  });
}

// A fetch that reaches the end frees the connection for another statement.
SQLRETURN afterFetch(SQLHSTMT hstmt, SQLRETURN rc) {
  // Only SQL_NO_DATA clears the mark. After a row, or after an error, the statement still counts
  // as holding its result.
  if (rc == SQL_NO_DATA) registry().setResultOpen(hstmt, false);
  return rc;
}

// Runs a one-value query on a statement of the real driver's own, bypassing the registry.
bool queryNumber(SQLHDBC hdbc, const std::string& sql, int64_t& value) {
  // Works on the real driver's table directly, so the helper statement is not registered, is not
  // counted, meets no injected fault and cannot be refused as busy.
  const RealDriver* d = realDriver();
  if (d == nullptr || d->SQLAllocHandle == nullptr) return false;
  SQLHSTMT hstmt = nullptr;
  if (!SQL_SUCCEEDED(d->SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &hstmt))) return false;
  // SQLExecDirect takes a pointer to non-const text, hence the copy.
  std::string text = sql;
  SQLLEN indicator = 0;
  // The steps stop at the first one that fails. A NULL in the first column also counts as failure,
  // since there is no number to return.
  bool ok =
      SQL_SUCCEEDED(d->SQLExecDirect(hstmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS)) &&
      SQL_SUCCEEDED(d->SQLFetch(hstmt)) &&
      SQL_SUCCEEDED(d->SQLGetData(hstmt, 1, SQL_C_SBIGINT, &value, 0, &indicator)) &&
      indicator != SQL_NULL_DATA;
  // Freed on success and failure alike; dropping the statement also closes its cursor, so the
  // connection is left without a pending result.
  d->SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
  return ok;
}

}  // namespace
}  // namespace ztfault

using namespace ztfault;

// Entry points that only forward. The first argument named is the handle the call is on.
#define ZTFAULT_FORWARD(name, handle, params, args)          \
  ZTFAULT_API SQLRETURN SQL_API name params {                \
    return callThrough(handle, #name, [&]() -> SQLRETURN {   \
      auto fn = real(&RealDriver::name);                     \
      return fn != nullptr ? fn args : notSupported(handle); \
    });                                                      \
  }
// For calls that produce a result set. `params` must name the statement handle `hstmt`, because
// the macro body uses that name. Both lists are passed in parentheses so that their commas do not
// split the macro arguments, and `args` must repeat the parameters in the same order.
#define ZTFAULT_OPEN_RESULT(name, params, args)             \
  ZTFAULT_API SQLRETURN SQL_API name params {               \
    return openResult(hstmt, #name, [&]() -> SQLRETURN {    \
      auto fn = real(&RealDriver::name);                    \
      return fn != nullptr ? fn args : notSupported(hstmt); \
    });                                                     \
  }

// ---- environments (no settings: forwarded as they are) ----

ZTFAULT_FORWARD(SQLAllocEnv, nullptr, (SQLHENV * out), (out))
ZTFAULT_FORWARD(SQLFreeEnv, henv, (SQLHENV henv), (henv))
ZTFAULT_FORWARD(SQLSetEnvAttr, henv, (SQLHENV henv, SQLINTEGER a, SQLPOINTER v, SQLINTEGER n),
                (henv, a, v, n))
ZTFAULT_FORWARD(SQLGetEnvAttr, henv,
                (SQLHENV henv, SQLINTEGER a, SQLPOINTER v, SQLINTEGER n, SQLINTEGER* l),
                (henv, a, v, n, l))

// ---- allocation and release ----

ZTFAULT_API SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE in, SQLHANDLE* out) {
  // A statement allocated the ODBC 3 way is reported under the ODBC 2 name, so a fault set for
  // statement allocation applies whichever of the two calls the application uses.
  const char* entry = type == SQL_HANDLE_STMT ? "SQLAllocStmt" : "SQLAllocHandle";
  return callThrough(in, entry, [&]() -> SQLRETURN {
    auto fn = real(&RealDriver::SQLAllocHandle);
    if (fn == nullptr) return notSupported(in);
    SQLRETURN rc = fn(type, in, out);
    // New handles are registered only after success, as `*out` has no usable value before. A
    // statement is stored together with its connection `in`, which is how later calls on it find
    // the connection. Environment and descriptor handles are not registered.
    if (SQL_SUCCEEDED(rc) && type == SQL_HANDLE_DBC) registry().addConnection(*out);
    if (SQL_SUCCEEDED(rc) && type == SQL_HANDLE_STMT) registry().addStatement(*out, in);
    return rc;
  });
}

ZTFAULT_API SQLRETURN SQL_API SQLAllocConnect(SQLHENV henv, SQLHDBC* out) {
  // Called on an environment, which has no data source yet, so the call skips callThrough and no
  // fault can be set for it. Without a real function it returns SQL_ERROR and injects no record.
  auto fn = real(&RealDriver::SQLAllocConnect);
  if (fn == nullptr) return SQL_ERROR;
  SQLRETURN rc = fn(henv, out);
  if (SQL_SUCCEEDED(rc)) registry().addConnection(*out);
  return rc;
}

ZTFAULT_API SQLRETURN SQL_API SQLAllocStmt(SQLHDBC hdbc, SQLHSTMT* out) {
  // The fault lookup uses the connection, because the new statement has no handle until the real
  // call returns.
  return callThrough(hdbc, "SQLAllocStmt", [&]() -> SQLRETURN {
    auto fn = real(&RealDriver::SQLAllocStmt);
    if (fn == nullptr) return notSupported(hdbc);
    SQLRETURN rc = fn(hdbc, out);
    if (SQL_SUCCEEDED(rc)) registry().addStatement(*out, hdbc);
    return rc;
  });
}

ZTFAULT_API SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  // Freeing skips callThrough, so it is neither counted nor faulted. The registry forgets the
  // handle only when the real driver has released it; after a failure the handle is still valid
  // and keeps its state.
  auto fn = real(&RealDriver::SQLFreeHandle);
  if (fn == nullptr) return SQL_ERROR;
  SQLRETURN rc = fn(type, handle);
  if (SQL_SUCCEEDED(rc)) registry().removeHandle(handle);
  return rc;
}

ZTFAULT_API SQLRETURN SQL_API SQLFreeConnect(SQLHDBC hdbc) {
  // Same order as in SQLFreeHandle: the registry entry has to stay as long as the real connection
  // handle does.
  auto fn = real(&RealDriver::SQLFreeConnect);
  if (fn == nullptr) return SQL_ERROR;
  SQLRETURN rc = fn(hdbc);
  if (SQL_SUCCEEDED(rc)) registry().removeHandle(hdbc);
  return rc;
}

ZTFAULT_API SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT hstmt, SQLUSMALLINT option) {
  return callThrough(hstmt, "SQLFreeStmt", [&]() -> SQLRETURN {
    auto fn = real(&RealDriver::SQLFreeStmt);
    if (fn == nullptr) return notSupported(hstmt);
    SQLRETURN rc = fn(hstmt, option);
    // SQL_DROP ends the handle itself, while SQL_CLOSE ends only its result and leaves the
    // statement usable. The other options, such as SQL_UNBIND and SQL_RESET_PARAMS, change nothing
    // the registry tracks.
    if (SQL_SUCCEEDED(rc) && option == SQL_DROP) registry().removeHandle(hstmt);
    if (SQL_SUCCEEDED(rc) && option == SQL_CLOSE) registry().setResultOpen(hstmt, false);
    return rc;
  });
}

ZTFAULT_API SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT hstmt) {
  return callThrough(hstmt, "SQLCloseCursor", [&]() -> SQLRETURN {
    auto fn = real(&RealDriver::SQLCloseCursor);
    if (fn == nullptr) return notSupported(hstmt);
    SQLRETURN rc = fn(hstmt);
    // Frees the connection for another statement, just as SQLFreeStmt with SQL_CLOSE does. If the
    // real driver refuses to close, the result stays marked as open.
    if (SQL_SUCCEEDED(rc)) registry().setResultOpen(hstmt, false);
    return rc;
  });
}

// ---- connecting ----

namespace ztfault {
namespace {

// The DSN= value of a connection string ("" when absent); a value may be in braces.
std::string dsnOf(const std::string& text) {
  // Walks the string one key=value pair at a time. "DRIVER={a;b};DSN=x" first gives DRIVER with
  // the value "a;b", then starts again behind the semicolon that follows the brace and finds DSN
  // with "x".
  size_t at = 0;
  while (at < text.size()) {
    size_t equals = text.find('=', at);
    if (equals == std::string::npos) break;
    std::string key = text.substr(at, equals - at);
    // Leading spaces are dropped so that "; DSN=x" is recognised as well. A key of nothing but
    // spaces becomes empty.
    key.erase(0, key.find_first_not_of(' '));
    size_t end = text.find(';', equals + 1);
    // A semicolon within braces belongs to the value, so the end of the pair is looked for only
    // behind the closing brace. With no closing brace the value runs to the end of the string.
    if (equals + 1 < text.size() && text[equals + 1] == '{') {
      size_t close = text.find('}', equals + 2);
      end = close == std::string::npos ? std::string::npos : text.find(';', close);
    }
    std::string value = text.substr(equals + 1, end == std::string::npos ? end : end - equals - 1);
    if (value.size() >= 2 && value.front() == '{' && value.back() == '}') {
      value = value.substr(1, value.size() - 2);
    }
    // Keys are compared without regard to case, and the first DSN wins.
    if (strcasecmp(key.c_str(), "DSN") == 0) return value;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

// Reads the data source's settings and applies its connection limit before `connect` runs.
template <class Connect>
SQLRETURN connectWith(SQLHDBC hdbc, const char* entry, const std::string& dsn,
                      const std::string& received, Connect connect) {
  // Old records go first, so that whatever is injected below is all the caller finds for this
  // attempt.
  registry().clearDiagnostics(hdbc);
  // Must come before mayConnect and callThrough, since the limit and the faults of the data source
  // are only known once its settings are loaded. A non-empty return is the reason they could not
  // be, and it becomes the message of the failed connect.
  std::string problem = registry().configure(hdbc, dsn, received);
  if (!problem.empty()) return failWith(hdbc, SQL_ERROR, "08001", problem);
  // A refusal here happens without contacting the real driver, and `connect` is not run.
  if (!registry().mayConnect(hdbc)) {
    return failWith(hdbc, SQL_ERROR, "08004",
                    "No more connections to data source " + dsn + " are allowed");
  }
  SQLRETURN rc = callThrough(hdbc, entry, connect);
  // Marked only when the whole call succeeded, including a fault that turned the success into
  // SQL_SUCCESS_WITH_INFO. A failed attempt is not marked as connected.
  if (SQL_SUCCEEDED(rc)) registry().setConnected(hdbc, true);
  return rc;
}

}  // namespace
}  // namespace ztfault

ZTFAULT_API SQLRETURN SQL_API SQLConnect(SQLHDBC hdbc, SQLCHAR* dsn, SQLSMALLINT dsnLength,
                                         SQLCHAR* uid, SQLSMALLINT uidLength, SQLCHAR* pwd,
                                         SQLSMALLINT pwdLength) {
  // The strings are copies for the registry only. The real driver gets the caller's own pointers
  // and lengths further down.
  std::string name = textArg(dsn, dsnLength);
  std::string user = textArg(uid, uidLength);
  // The password is left out of what the driver reports having received.
  std::string received = "DSN=" + name + (user.empty() ? "" : ";UID=" + user);
  return connectWith(hdbc, "SQLConnect", name, received, [&]() -> SQLRETURN {
    auto fn = real(&RealDriver::SQLConnect);
    return fn != nullptr ? fn(hdbc, dsn, dsnLength, uid, uidLength, pwd, pwdLength)
                         : notSupported(hdbc);
  });
}

ZTFAULT_API SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND window, SQLCHAR* in,
                                               SQLSMALLINT inLength, SQLCHAR* out,
                                               SQLSMALLINT outMax, SQLSMALLINT* outLength,
                                               SQLUSMALLINT completion) {
  std::string text = textArg(in, inLength);
  // The DSN taken from the text serves only to find the settings; it is empty when the string has
  // no DSN key, and configure then decides on an empty name. The real driver receives the
  // connection string unchanged.
  return connectWith(hdbc, "SQLDriverConnect", dsnOf(text), text, [&]() -> SQLRETURN {
    auto fn = real(&RealDriver::SQLDriverConnect);
    return fn != nullptr ? fn(hdbc, window, in, inLength, out, outMax, outLength, completion)
                         : notSupported(hdbc);
  });
}

ZTFAULT_API SQLRETURN SQL_API SQLDisconnect(SQLHDBC hdbc) {
  return callThrough(hdbc, "SQLDisconnect", [&]() -> SQLRETURN {
    auto fn = real(&RealDriver::SQLDisconnect);
    if (fn == nullptr) return notSupported(hdbc);
    SQLRETURN rc = fn(hdbc);
    // Changes the mark only after a real disconnect. If the driver refuses, for instance because a
    // transaction is open, the registry goes on seeing the connection as connected.
    if (SQL_SUCCEEDED(rc)) registry().setConnected(hdbc, false);
    return rc;
  });
}

ZTFAULT_FORWARD(SQLBrowseConnect, hdbc,
                (SQLHDBC hdbc, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out, SQLSMALLINT outMax,
                 SQLSMALLINT* outLength),
                (hdbc, in, inLength, out, outMax, outLength))

// ---- diagnostics: the injected records first, else the real driver's ----

namespace ztfault {
namespace {

void writeState(SQLCHAR* out, const std::string& state) {
  if (out == nullptr) return;
  // A state of five characters is copied with its terminator, six bytes in all, the size ODBC
  // expects of the caller's buffer.
  std::memcpy(out, state.c_str(), std::min<size_t>(state.size(), 5) + 1);
}

SQLRETURN writeRecord(const DiagRecord& record, SQLCHAR* state, SQLINTEGER* native, SQLCHAR* text,
                      SQLSMALLINT room, SQLSMALLINT* length) {
  writeState(state, record.state);
  if (native != nullptr) *native = record.native;
  // Gives the full length of the text even when less of it fits, so the caller can tell how large
  // a buffer to bring.
  if (length != nullptr) *length = static_cast<SQLSMALLINT>(record.text.size());
  if (text == nullptr || room <= 0) return SQL_SUCCESS;
  size_t n = std::min(record.text.size(), static_cast<size_t>(room - 1));
  std::memcpy(text, record.text.data(), n);
  text[n] = '\0';
  // A cut message is reported by the return code alone. Unlike copyText on a live handle, no 01004
  // record is added, because the list would change while it is being read.
  return n == record.text.size() ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}

// The type T decides how many bytes are written, so callers name or cast it to the width ODBC
// defines for the field. memcpy puts no demand on the alignment of `out`, and a null `out` is
// accepted and writes nothing.
template <class T>
SQLRETURN writeNumber(SQLPOINTER out, T value) {
  if (out != nullptr) std::memcpy(out, &value, sizeof value);
  return SQL_SUCCESS;
}

SQLRETURN diagHeaderField(void* handle, SQLSMALLINT id, SQLPOINTER out, SQLSMALLINT room,
                          SQLSMALLINT* length) {
  // Answers record number 0, the header, for a handle whose diagnostics come from the registry.
  // Count and return code are the injected ones; the rest are neutral answers, as no real
  // statement stands behind them.
  switch (id) {
    case SQL_DIAG_NUMBER:
      return writeNumber<SQLINTEGER>(out, registry().injectedCount(handle));
    case SQL_DIAG_RETURNCODE:
      return writeNumber<SQLRETURN>(out, registry().injectedReturnCode(handle));
    case SQL_DIAG_ROW_COUNT:
    case SQL_DIAG_CURSOR_ROW_COUNT:
      return writeNumber<SQLLEN>(out, 0);
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
      return writeNumber<SQLINTEGER>(out, SQL_DIAG_UNKNOWN_STATEMENT);
    case SQL_DIAG_DYNAMIC_FUNCTION:
      return copyText(nullptr, "", out, room, length);
    default:
      return SQL_ERROR;
  }
}

SQLRETURN diagRecordField(const DiagRecord& record, SQLSMALLINT id, SQLPOINTER out,
                          SQLSMALLINT room, SQLSMALLINT* length) {
  // Answers one field of an injected record. Fields that the record does not hold get fixed
  // answers: an empty connection and server name, and the ODBC constants for an unknown row or
  // column.
  switch (id) {
    case SQL_DIAG_SQLSTATE:
      return copyText(nullptr, record.state, out, room, length);
    case SQL_DIAG_NATIVE:
      return writeNumber<SQLINTEGER>(out, record.native);
    case SQL_DIAG_MESSAGE_TEXT:
      return copyText(nullptr, record.text, out, room, length);
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
      return copyText(nullptr, "ODBC 3.0", out, room, length);
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
      return copyText(nullptr, "", out, room, length);
    case SQL_DIAG_COLUMN_NUMBER:
      return writeNumber<SQLINTEGER>(out, SQL_COLUMN_NUMBER_UNKNOWN);
    case SQL_DIAG_ROW_NUMBER:
      return writeNumber<SQLLEN>(out, SQL_ROW_NUMBER_UNKNOWN);
    default:
      return SQL_ERROR;
  }
}

}  // namespace
}  // namespace ztfault

ZTFAULT_API SQLRETURN SQL_API SQLError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLCHAR* state,
                                       SQLINTEGER* native, SQLCHAR* text, SQLSMALLINT room,
                                       SQLSMALLINT* length) {
  // SQLError reports on the innermost handle given: the statement if there is one, else the
  // connection, else the environment. The injected records are looked up under that same handle.
  void* handle = hstmt != nullptr ? hstmt : hdbc != nullptr ? hdbc : henv;
  // A negative count means that the registry has nothing to say about this handle, and the real
  // driver answers. From 0 upwards the registry answers alone, so injected and real records are
  // not mixed in one list.
  if (registry().injectedCount(handle) >= 0) {
    // SQLError has no record number, so the registry supplies the next record; when none remains
    // the answer is SQL_NO_DATA, which ends the caller's loop.
    std::optional<DiagRecord> record = registry().nextInjected(handle);
    return record ? writeRecord(*record, state, native, text, room, length) : SQL_NO_DATA;
  }
  auto fn = real(&RealDriver::SQLError);
  return fn != nullptr ? fn(henv, hdbc, hstmt, state, native, text, room, length) : SQL_ERROR;
}

ZTFAULT_API SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number,
                                            SQLCHAR* state, SQLINTEGER* native, SQLCHAR* text,
                                            SQLSMALLINT room, SQLSMALLINT* length) {
  if (registry().injectedCount(handle) >= 0) {
    // Records are numbered from 1. A number past the last one is no error but SQL_NO_DATA.
    if (number < 1) return SQL_ERROR;
    std::optional<DiagRecord> record = registry().injectedRecord(handle, number);
    return record ? writeRecord(*record, state, native, text, room, length) : SQL_NO_DATA;
  }
  auto fn = real(&RealDriver::SQLGetDiagRec);
  return fn != nullptr ? fn(type, handle, number, state, native, text, room, length) : SQL_ERROR;
}

ZTFAULT_API SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle,
                                              SQLSMALLINT number, SQLSMALLINT id, SQLPOINTER out,
                                              SQLSMALLINT room, SQLSMALLINT* length) {
  if (registry().injectedCount(handle) >= 0) {
    // Number 0 asks for the header, which exists even when the list of records is empty. It is
    // therefore handled before a record is looked up.
    if (number == 0) return diagHeaderField(handle, id, out, room, length);
    std::optional<DiagRecord> record = registry().injectedRecord(handle, number);
    return record ? diagRecordField(*record, id, out, room, length) : SQL_NO_DATA;
  }
  auto fn = real(&RealDriver::SQLGetDiagField);
  return fn != nullptr ? fn(type, handle, number, id, out, room, length) : SQL_ERROR;
}

// ---- what the driver says about itself ----

namespace ztfault {
namespace {

SQLRETURN answerInfo(SQLHDBC hdbc, const InfoAnswer& answer, SQLPOINTER out, SQLSMALLINT room,
                     SQLSMALLINT* length) {
  // A setting can also make one information type fail. The record goes to the connection, where
  // the caller reads it like any other error.
  if (answer.fail) return failWith(hdbc, SQL_ERROR, "S1096", "Information type out of range");
  switch (answer.kind) {
    case InfoKind::kText:
      return copyText(hdbc, answer.text, out, room, length);
    case InfoKind::kU16:
      // Fixed-size answers report their width in bytes and ignore `room`, as ODBC does for numeric
      // information types.
      if (length != nullptr) *length = sizeof(SQLUSMALLINT);
      return writeNumber(out, static_cast<SQLUSMALLINT>(answer.number));
    case InfoKind::kU32:
      if (length != nullptr) *length = sizeof(SQLUINTEGER);
      return writeNumber(out, static_cast<SQLUINTEGER>(answer.number));
  }
  return SQL_ERROR;
}

// Sets or clears one function's entry in the answer of SQLGetFunctions for `requested`.
void overrideFunction(SQLUSMALLINT requested, SQLUSMALLINT id, bool supported,
                      SQLUSMALLINT* answer) {
  if (requested == SQL_API_ALL_FUNCTIONS) {
    // This form of the answer is an array of 100 flags indexed by function id. Higher ids have no
    // place in it, and writing them would run past the caller's array.
    if (id < 100) answer[id] = supported ? SQL_TRUE : SQL_FALSE;
  } else if (requested == SQL_API_ODBC3_ALL_FUNCTIONS) {
    // The ODBC 3 answer is a bitmap with 16 functions to a word; ids beyond its last bit are
    // ignored.
    if (id >= SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16) return;
    // The low four bits of the id choose the bit, the rest the word: id 58 is bit 10 of word 3, as
    // 58 = 3 * 16 + 10.
    SQLUSMALLINT bit = static_cast<SQLUSMALLINT>(1u << (id & 0xF));
    answer[id >> 4] = supported ? (answer[id >> 4] | bit) : (answer[id >> 4] & ~bit);
  } else if (requested == id) {
    *answer = supported ? SQL_TRUE : SQL_FALSE;
  }
}

}  // namespace
}  // namespace ztfault

ZTFAULT_API SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT type, SQLPOINTER out,
                                         SQLSMALLINT room, SQLSMALLINT* length) {
  return callThrough(hdbc, "SQLGetInfo", [&]() -> SQLRETURN {
    // The two private information types are answered first, from the registry, so neither the
    // settings nor the real driver can take them over. They let a test read back what the driver
    // received.
    if (type == kInfoReceivedConnectString) {
      return copyText(hdbc, registry().receivedConnectString(hdbc), out, room, length);
    }
    if (type == kInfoOptionLog)
      return copyText(hdbc, registry().optionLog(hdbc), out, room, length);
    // The shared pointer keeps the settings alive while the entry found in them is in use.
    std::shared_ptr<const FaultConfig> config = registry().configOf(hdbc);
    if (config) {
      auto answer = config->info.find(type);
      if (answer != config->info.end()) return answerInfo(hdbc, answer->second, out, room, length);
    }
    auto fn = real(&RealDriver::SQLGetInfo);
    return fn != nullptr ? fn(hdbc, type, out, room, length) : notSupported(hdbc);
  });
}

ZTFAULT_API SQLRETURN SQL_API SQLGetFunctions(SQLHDBC hdbc, SQLUSMALLINT id,
                                              SQLUSMALLINT* supported) {
  return callThrough(hdbc, "SQLGetFunctions", [&]() -> SQLRETURN {
    auto fn = real(&RealDriver::SQLGetFunctions);
    if (fn == nullptr) return notSupported(hdbc);
    // The real driver fills in the answer first, since the settings only correct single entries of
    // it. Overriding before the call would lose the changes.
    SQLRETURN rc = fn(hdbc, id, supported);
    std::shared_ptr<const FaultConfig> config = registry().configOf(hdbc);
    if (SQL_SUCCEEDED(rc) && config && supported != nullptr) {
      // The loop tries each configured function. When the caller asked about one id,
      // overrideFunction acts only on the entry with that id and passes over the rest.
      for (const auto& [function, flag] : config->functions) {
        overrideFunction(id, function, flag, supported);
      }
    }
    return rc;
  });
}

ZTFAULT_API SQLRETURN SQL_API SQLNativeSql(SQLHDBC hdbc, SQLCHAR* in, SQLINTEGER inLength,
                                           SQLCHAR* out, SQLINTEGER outMax, SQLINTEGER* outLength) {
  return callThrough(hdbc, "SQLNativeSql", [&]() -> SQLRETURN {
    std::shared_ptr<const FaultConfig> config = registry().configOf(hdbc);
    // The rule is chosen by the text to be translated. No rule, or a connection without settings,
    // leads to the real driver; a rule either fails the call or supplies the finished output.
    // `rule` points into `config`, which must outlive it.
    const NativeSqlRule* rule = config ? config->nativeSqlFor(textArg(in, inLength)) : nullptr;
    if (rule != nullptr && rule->fail) {
      return failWith(hdbc, SQL_ERROR, "S1000", "Cannot translate this text");
    }
    if (rule != nullptr) return copyText(hdbc, rule->output, out, outMax, outLength);
    auto fn = real(&RealDriver::SQLNativeSql);
    return fn != nullptr ? fn(hdbc, in, inLength, out, outMax, outLength) : notSupported(hdbc);
  });
}

// ---- options: 1040 to 1050 belong to this driver, the rest to the real one ----

namespace ztfault {
namespace {

constexpr SQLINTEGER kTextOption = 1041;  // a connection's 1041 carries a text
constexpr SQLINTEGER kRowCountOption = 1047;
constexpr SQLINTEGER kRowIdOption = 1048;
// Serves in both directions: as the most that is read from a caller's text, and as the size
// assumed for an output buffer when the call does not tell it.
constexpr size_t kMaxOptionText = SQL_MAX_OPTION_STRING_LENGTH;

bool isDriverOption(SQLINTEGER option) { return option >= 1040 && option <= 1050; }

SQLRETURN setConnectionOption(SQLHDBC hdbc, SQLINTEGER option, SQLPOINTER value) {
  // Logged before the value is stored. The first argument tells connection options (false) from
  // statement options (true).
  registry().appendOptionLog(hdbc, describeOptionSet(false, option, value));
  std::string text;
  if (option == kTextOption && value != nullptr) {
    const char* chars = static_cast<const char*>(value);
    // Stops at the NUL or at the limit, whichever comes first, so an unterminated text is not read
    // without end. The copy matters because the caller may reuse its buffer after the call.
    text.assign(chars, strnlen(chars, kMaxOptionText));
  }
  // The argument is stored as a number in each case. For the text option that number is just the
  // caller's pointer, and getConnectionOption reads the stored text instead.
  registry().setOption(hdbc, option, reinterpret_cast<SQLULEN>(value),
                       option == kTextOption ? text.c_str() : nullptr);
  return SQL_SUCCESS;
}

SQLRETURN getConnectionOption(SQLHDBC hdbc, SQLINTEGER option, SQLPOINTER out, SQLINTEGER room,
                              SQLINTEGER* length) {
  if (option == kTextOption) {
    // SQLGetConnectOption has no parameter for the buffer size and passes 0 here. ODBC asks its
    // callers for a buffer that holds the longest option string, so that size is used.
    SQLINTEGER size = room > 0 ? room : static_cast<SQLINTEGER>(kMaxOptionText);
    return copyText(hdbc, registry().optionText(hdbc, option).value_or(""), out, size, length);
  }
  std::optional<SQLULEN> value = registry().option(hdbc, option);
  if (length != nullptr) *length = sizeof(SQLUINTEGER);
  // An option that has not been set reads as 0. Values are returned as 32 bits, whatever width
  // SQLULEN has.
  return writeNumber(out, static_cast<SQLUINTEGER>(value.value_or(0)));
}

// A standard connection option that FaultConnectOption fixes, or null: the driver answers it,
// and a set of it is kept here instead of reaching the real driver.
const InfoAnswer* fixedConnectOption(const FaultConfig* config, SQLINTEGER option) {
  if (config == nullptr) return nullptr;
  // The returned pointer leads into the settings, so callers hold their shared pointer until they
  // are done with it.
  auto found = config->connectOptions.find(option);
  return found == config->connectOptions.end() ? nullptr : &found->second;
}

SQLRETURN setFixedOption(SQLHDBC hdbc, const InfoAnswer& fixed, SQLINTEGER option,
                         SQLPOINTER value) {
  // An option set to fail does so on setting and on reading, and nothing is stored.
  if (fixed.fail) return failWith(hdbc, SQL_ERROR, "S1C00", "Driver not capable");
  std::string text;
  if (fixed.kind == InfoKind::kText && value != nullptr) {
    const char* chars = static_cast<const char*>(value);
    text.assign(chars, strnlen(chars, kMaxOptionText));
  }
  // Kept under the same option number that getFixedOption reads, so the application gets back what
  // it set while the real driver never learns of it.
  registry().setOption(hdbc, option, reinterpret_cast<SQLULEN>(value),
                       fixed.kind == InfoKind::kText ? text.c_str() : nullptr);
  return SQL_SUCCESS;
}

SQLRETURN getFixedOption(SQLHDBC hdbc, const InfoAnswer& fixed, SQLINTEGER option, SQLPOINTER out,
                         SQLINTEGER room, SQLINTEGER* length) {
  if (fixed.fail) return failWith(hdbc, SQL_ERROR, "S1C00", "Driver not capable");
  if (fixed.kind == InfoKind::kText) {
    SQLINTEGER size = room > 0 ? room : static_cast<SQLINTEGER>(kMaxOptionText);
    // A text the application has set wins over the configured one, which is only the starting
    // value.
    std::string text = registry().optionText(hdbc, option).value_or(fixed.text);
    return copyText(hdbc, text, out, size, length);
  }
  std::optional<SQLULEN> set = registry().option(hdbc, option);
  if (length != nullptr) *length = sizeof(SQLUINTEGER);
  // Likewise for numbers: with 5 configured, a read gives 5 until the application sets 9, and 9
  // from then on. The answer is 32 bits wide for both numeric kinds.
  return writeNumber(out, static_cast<SQLUINTEGER>(set.value_or(fixed.number)));
}

// The rows of the statement's last query: FaultRowCount, else counted by the real driver.
bool rowCount(SQLHSTMT hstmt, uint32_t& count) {
  std::shared_ptr<const FaultConfig> config = registry().configOf(hstmt);
  // A configured count wins and needs no query, so it also works for a statement without recorded
  // text.
  if (config && config->rowCount) {
    count = *config->rowCount;
    return true;
  }
  std::string sql = registry().statementSql(hstmt);
  // The text is about to become a subquery, where a trailing semicolon would be a syntax error:
  // "SELECT a FROM t; " is counted as SELECT COUNT(*) FROM (SELECT a FROM t). The cast is needed
  // because isspace is undefined for negative char values.
  while (!sql.empty() &&
         (sql.back() == ';' || std::isspace(static_cast<unsigned char>(sql.back())))) {
    sql.pop_back();
  }
  int64_t rows = 0;
  // Fails for a statement with no recorded text, and for one the database does not accept as a
  // subquery, such as an INSERT. Counting runs the statement's query a second time.
  if (sql.empty() ||
      !queryNumber(registry().connectionOf(hstmt), "SELECT COUNT(*) FROM (" + sql + ")", rows)) {
    return false;
  }
  count = static_cast<uint32_t>(rows);
  return true;
}

// The row id of the connection's last insert: FaultOption.1048, else the real database's.
bool lastRowId(SQLHSTMT hstmt, int32_t& rowId) {
  // A value held for the option is taken first, and the database is then not asked.
  std::optional<SQLULEN> fixed = registry().option(hstmt, kRowIdOption);
  if (fixed) {
    rowId = static_cast<int32_t>(*fixed);
    return true;
  }
  int64_t value = 0;
  // last_insert_rowid() is a SQLite function that answers per connection, so the query has to run
  // on the connection the statement belongs to. A database without it makes the call fail, and the
  // caller reports that there is no row id.
  if (!queryNumber(registry().connectionOf(hstmt), "SELECT last_insert_rowid()", value)) {
    return false;
  }
  rowId = static_cast<int32_t>(value);
  return true;
}

SQLRETURN setStatementOption(SQLHSTMT hstmt, SQLINTEGER option, SQLPOINTER value) {
  registry().appendOptionLog(hstmt, describeOptionSet(true, option, value));
  registry().setOption(hstmt, option, reinterpret_cast<SQLULEN>(value), nullptr);
  // The row count is the one option whose set also answers: `value` is then a pointer to the
  // caller's 32-bit counter, which is filled in below. For the others the stored value is all
  // there is to do.
  if (option != kRowCountOption) return SQL_SUCCESS;
  uint32_t count = 0;
  if (!rowCount(hstmt, count)) return failWith(hstmt, SQL_ERROR, "S1000", "No row count");
  return writeNumber(value, count);
}

SQLRETURN getStatementOption(SQLHSTMT hstmt, SQLINTEGER option, SQLPOINTER out,
                             SQLINTEGER* length) {
  // Every value in this function is four bytes wide, so the length can be written before the
  // option is known.
  if (length != nullptr) *length = sizeof(SQLUINTEGER);
  if (option == kRowCountOption) {
    uint32_t count = 0;
    if (!rowCount(hstmt, count)) return failWith(hstmt, SQL_ERROR, "S1000", "No row count");
    return writeNumber(out, count);
  }
  if (option == kRowIdOption) {
    int32_t rowId = 0;
    // The id is fetched afresh on each read rather than remembered, so it follows later inserts on
    // the connection.
    if (!lastRowId(hstmt, rowId)) return failWith(hstmt, SQL_ERROR, "S1000", "No row id");
    return writeNumber(out, rowId);
  }
  return writeNumber(out, static_cast<SQLUINTEGER>(registry().option(hstmt, option).value_or(0)));
}

}  // namespace
}  // namespace ztfault

ZTFAULT_API SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC hdbc, SQLUSMALLINT option,
                                                  SQLULEN value) {
  return callThrough(
      hdbc, "SQLSetConnectOption",
      [&]() -> SQLRETURN {
        // The order of the three cases matters: the driver's own options are taken first, then
        // those the settings fix, and only the remainder reaches the real driver. The other
        // connection option calls keep the same order.
        if (isDriverOption(option)) {
          return setConnectionOption(hdbc, option, reinterpret_cast<SQLPOINTER>(value));
        }
        std::shared_ptr<const FaultConfig> config = registry().configOf(hdbc);
        if (const InfoAnswer* fixed = fixedConnectOption(config.get(), option)) {
          return setFixedOption(hdbc, *fixed, option, reinterpret_cast<SQLPOINTER>(value));
        }
        auto fn = real(&RealDriver::SQLSetConnectOption);
        return fn != nullptr ? fn(hdbc, option, value) : notSupported(hdbc);
      },
      option);
}

ZTFAULT_API SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC hdbc, SQLINTEGER option, SQLPOINTER value,
                                                SQLINTEGER length) {
  return callThrough(
      hdbc, "SQLSetConnectAttr",
      [&]() -> SQLRETURN {
        if (isDriverOption(option)) return setConnectionOption(hdbc, option, value);
        // Held in a local variable because `fixed` points into it.
        std::shared_ptr<const FaultConfig> config = registry().configOf(hdbc);
        if (const InfoAnswer* fixed = fixedConnectOption(config.get(), option)) {
          return setFixedOption(hdbc, *fixed, option, value);
        }
        auto fn = real(&RealDriver::SQLSetConnectAttr);
        return fn != nullptr ? fn(hdbc, option, value, length) : notSupported(hdbc);
      },
      option);
}

ZTFAULT_API SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC hdbc, SQLUSMALLINT option,
                                                  SQLPOINTER out) {
  return callThrough(
      hdbc, "SQLGetConnectOption",
      [&]() -> SQLRETURN {
        // This older call has neither a buffer size nor a length to fill in, hence the 0 and the
        // null pointer.
        if (isDriverOption(option)) return getConnectionOption(hdbc, option, out, 0, nullptr);
        std::shared_ptr<const FaultConfig> config = registry().configOf(hdbc);
        if (const InfoAnswer* fixed = fixedConnectOption(config.get(), option)) {
          return getFixedOption(hdbc, *fixed, option, out, 0, nullptr);
        }
        auto fn = real(&RealDriver::SQLGetConnectOption);
        return fn != nullptr ? fn(hdbc, option, out) : notSupported(hdbc);
      },
      option);
}

ZTFAULT_API SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC hdbc, SQLINTEGER option, SQLPOINTER out,
                                                SQLINTEGER room, SQLINTEGER* length) {
  return callThrough(
      hdbc, "SQLGetConnectAttr",
      [&]() -> SQLRETURN {
        if (isDriverOption(option)) return getConnectionOption(hdbc, option, out, room, length);
        std::shared_ptr<const FaultConfig> config = registry().configOf(hdbc);
        if (const InfoAnswer* fixed = fixedConnectOption(config.get(), option)) {
          return getFixedOption(hdbc, *fixed, option, out, room, length);
        }
        auto fn = real(&RealDriver::SQLGetConnectAttr);
        return fn != nullptr ? fn(hdbc, option, out, room, length) : notSupported(hdbc);
      },
      option);
}

ZTFAULT_API SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT option, SQLULEN value) {
  return callThrough(
      hstmt, "SQLSetStmtOption",
      [&]() -> SQLRETURN {
        // Statements have only two cases: the driver's own options, and the rest, which go to the
        // real driver. FaultConnectOption is not consulted here.
        if (isDriverOption(option)) {
          return setStatementOption(hstmt, option, reinterpret_cast<SQLPOINTER>(value));
        }
        auto fn = real(&RealDriver::SQLSetStmtOption);
        return fn != nullptr ? fn(hstmt, option, value) : notSupported(hstmt);
      },
      option);
}

ZTFAULT_API SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT hstmt, SQLINTEGER option, SQLPOINTER value,
                                             SQLINTEGER length) {
  return callThrough(
      hstmt, "SQLSetStmtAttr",
      [&]() -> SQLRETURN {
        // `length` is not needed for the driver's own options: on a statement they carry a number
        // or a pointer to one, not a text.
        if (isDriverOption(option)) return setStatementOption(hstmt, option, value);
        auto fn = real(&RealDriver::SQLSetStmtAttr);
        return fn != nullptr ? fn(hstmt, option, value, length) : notSupported(hstmt);
      },
      option);
}

ZTFAULT_API SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT option,
                                               SQLPOINTER out) {
  return callThrough(
      hstmt, "SQLGetStmtOption",
      [&]() -> SQLRETURN {
        if (isDriverOption(option)) return getStatementOption(hstmt, option, out, nullptr);
        auto fn = real(&RealDriver::SQLGetStmtOption);
        return fn != nullptr ? fn(hstmt, option, out) : notSupported(hstmt);
      },
      option);
}

ZTFAULT_API SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT hstmt, SQLINTEGER option, SQLPOINTER out,
                                             SQLINTEGER room, SQLINTEGER* length) {
  return callThrough(
      hstmt, "SQLGetStmtAttr",
      [&]() -> SQLRETURN {
        // `room` is left out, since the driver's own statement options are answered with
        // fixed-size numbers.
        if (isDriverOption(option)) return getStatementOption(hstmt, option, out, length);
        auto fn = real(&RealDriver::SQLGetStmtAttr);
        return fn != nullptr ? fn(hstmt, option, out, room, length) : notSupported(hstmt);
      },
      option);
}

// ---- statements ----

ZTFAULT_API SQLRETURN SQL_API SQLPrepare(SQLHSTMT hstmt, SQLCHAR* text, SQLINTEGER length) {
  // Recorded before the call and outside callThrough, so the text is known even if a fault
  // replaces the call. The row count option builds its query from it, and an SQLExecute that
  // follows relies on it, having no text of its own.
  registry().setStatementSql(hstmt, textArg(text, length));
  // Preparing opens no result, so it is allowed while another statement is active. The busy check
  // comes with SQLExecute.
  return callThrough(hstmt, "SQLPrepare", [&]() -> SQLRETURN {
    auto fn = real(&RealDriver::SQLPrepare);
    return fn != nullptr ? fn(hstmt, text, length) : notSupported(hstmt);
  });
}

ZTFAULT_API SQLRETURN SQL_API SQLExecDirect(SQLHSTMT hstmt, SQLCHAR* text, SQLINTEGER length) {
  // Replaces the text of an earlier prepare or execution on the same statement, also when the call
  // is then refused as busy.
  registry().setStatementSql(hstmt, textArg(text, length));
  return openResult(hstmt, "SQLExecDirect", [&]() -> SQLRETURN {
    auto fn = real(&RealDriver::SQLExecDirect);
    return fn != nullptr ? fn(hstmt, text, length) : notSupported(hstmt);
  });
}

// Executing and the catalog calls below can all leave a result to be fetched, so they share the
// busy check and the marking of an open result in openResult.
ZTFAULT_OPEN_RESULT(SQLExecute, (SQLHSTMT hstmt), (hstmt))
ZTFAULT_OPEN_RESULT(SQLTables,
                    (SQLHSTMT hstmt, SQLCHAR* a, SQLSMALLINT al, SQLCHAR* b, SQLSMALLINT bl,
                     SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* d, SQLSMALLINT dl),
                    (hstmt, a, al, b, bl, c, cl, d, dl))
ZTFAULT_OPEN_RESULT(SQLColumns,
                    (SQLHSTMT hstmt, SQLCHAR* a, SQLSMALLINT al, SQLCHAR* b, SQLSMALLINT bl,
                     SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* d, SQLSMALLINT dl),
                    (hstmt, a, al, b, bl, c, cl, d, dl))
ZTFAULT_OPEN_RESULT(SQLColumnPrivileges,
                    (SQLHSTMT hstmt, SQLCHAR* a, SQLSMALLINT al, SQLCHAR* b, SQLSMALLINT bl,
                     SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* d, SQLSMALLINT dl),
                    (hstmt, a, al, b, bl, c, cl, d, dl))
ZTFAULT_OPEN_RESULT(SQLProcedureColumns,
                    (SQLHSTMT hstmt, SQLCHAR* a, SQLSMALLINT al, SQLCHAR* b, SQLSMALLINT bl,
                     SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* d, SQLSMALLINT dl),
                    (hstmt, a, al, b, bl, c, cl, d, dl))
ZTFAULT_OPEN_RESULT(SQLPrimaryKeys,
                    (SQLHSTMT hstmt, SQLCHAR* a, SQLSMALLINT al, SQLCHAR* b, SQLSMALLINT bl,
                     SQLCHAR* c, SQLSMALLINT cl),
                    (hstmt, a, al, b, bl, c, cl))
ZTFAULT_OPEN_RESULT(SQLProcedures,
                    (SQLHSTMT hstmt, SQLCHAR* a, SQLSMALLINT al, SQLCHAR* b, SQLSMALLINT bl,
                     SQLCHAR* c, SQLSMALLINT cl),
                    (hstmt, a, al, b, bl, c, cl))
ZTFAULT_OPEN_RESULT(SQLTablePrivileges,
                    (SQLHSTMT hstmt, SQLCHAR* a, SQLSMALLINT al, SQLCHAR* b, SQLSMALLINT bl,
                     SQLCHAR* c, SQLSMALLINT cl),
                    (hstmt, a, al, b, bl, c, cl))
ZTFAULT_OPEN_RESULT(SQLForeignKeys,
                    (SQLHSTMT hstmt, SQLCHAR* a, SQLSMALLINT al, SQLCHAR* b, SQLSMALLINT bl,
                     SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* d, SQLSMALLINT dl, SQLCHAR* e,
                     SQLSMALLINT el, SQLCHAR* f, SQLSMALLINT fl),
                    (hstmt, a, al, b, bl, c, cl, d, dl, e, el, f, fl))
ZTFAULT_OPEN_RESULT(SQLSpecialColumns,
                    (SQLHSTMT hstmt, SQLUSMALLINT kind, SQLCHAR* a, SQLSMALLINT al, SQLCHAR* b,
                     SQLSMALLINT bl, SQLCHAR* c, SQLSMALLINT cl, SQLUSMALLINT scope,
                     SQLUSMALLINT nullable),
                    (hstmt, kind, a, al, b, bl, c, cl, scope, nullable))
ZTFAULT_OPEN_RESULT(SQLStatistics,
                    (SQLHSTMT hstmt, SQLCHAR* a, SQLSMALLINT al, SQLCHAR* b, SQLSMALLINT bl,
                     SQLCHAR* c, SQLSMALLINT cl, SQLUSMALLINT unique, SQLUSMALLINT reserved),
                    (hstmt, a, al, b, bl, c, cl, unique, reserved))
ZTFAULT_OPEN_RESULT(SQLGetTypeInfo, (SQLHSTMT hstmt, SQLSMALLINT type), (hstmt, type))

ZTFAULT_API SQLRETURN SQL_API SQLFetch(SQLHSTMT hstmt) {
  return callThrough(hstmt, "SQLFetch", [&]() -> SQLRETURN {
    auto fn = real(&RealDriver::SQLFetch);
    // Only the real driver's return code goes through afterFetch. A fault that replaces the fetch
    // leaves the result marked as open, and the connection stays busy until the result is read to
    // its end, closed or dropped.
    return fn != nullptr ? afterFetch(hstmt, fn(hstmt)) : notSupported(hstmt);
  });
}

ZTFAULT_API SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT type, SQLLEN row,
                                               SQLULEN* count, SQLUSMALLINT* status) {
  return callThrough(hstmt, "SQLExtendedFetch", [&]() -> SQLRETURN {
    auto fn = real(&RealDriver::SQLExtendedFetch);
    // The mark is cleared by SQL_NO_DATA alone, so a last block that is only partly filled does
    // not free the connection yet; the next fetch does.
    return fn != nullptr ? afterFetch(hstmt, fn(hstmt, type, row, count, status))
                         : notSupported(hstmt);
  });
}

ZTFAULT_API SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT hstmt, SQLSMALLINT type, SQLLEN offset) {
  return callThrough(hstmt, "SQLFetchScroll", [&]() -> SQLRETURN {
    auto fn = real(&RealDriver::SQLFetchScroll);
    // Any scroll that lands outside the result gives SQL_NO_DATA, and the statement then no longer
    // counts as active, even if the application could scroll back.
    return fn != nullptr ? afterFetch(hstmt, fn(hstmt, type, offset)) : notSupported(hstmt);
  });
}

// The calls from here on have no effect on the registry's view of a statement beyond what
// callThrough does. The second macro argument decides whose settings apply: descriptor calls use
// the descriptor, and SQLTransact uses the connection if one is given, else the environment.
ZTFAULT_FORWARD(SQLBindCol, hstmt,
                (SQLHSTMT hstmt, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER value,
                 SQLLEN size, SQLLEN* indicator),
                (hstmt, column, type, value, size, indicator))
ZTFAULT_FORWARD(SQLBindParam, hstmt,
                (SQLHSTMT hstmt, SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType,
                 SQLULEN size, SQLSMALLINT scale, SQLPOINTER value, SQLLEN* indicator),
                (hstmt, number, cType, sqlType, size, scale, value, indicator))
ZTFAULT_FORWARD(SQLSetParam, hstmt,
                (SQLHSTMT hstmt, SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType,
                 SQLULEN size, SQLSMALLINT scale, SQLPOINTER value, SQLLEN* indicator),
                (hstmt, number, cType, sqlType, size, scale, value, indicator))
ZTFAULT_FORWARD(SQLBindParameter, hstmt,
                (SQLHSTMT hstmt, SQLUSMALLINT number, SQLSMALLINT direction, SQLSMALLINT cType,
                 SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT scale, SQLPOINTER value,
                 SQLLEN room, SQLLEN* indicator),
                (hstmt, number, direction, cType, sqlType, size, scale, value, room, indicator))
ZTFAULT_FORWARD(SQLBulkOperations, hstmt, (SQLHSTMT hstmt, SQLSMALLINT operation),
                (hstmt, operation))
ZTFAULT_FORWARD(SQLCancel, hstmt, (SQLHSTMT hstmt), (hstmt))
ZTFAULT_FORWARD(SQLColAttribute, hstmt,
                (SQLHSTMT hstmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                 SQLSMALLINT room, SQLSMALLINT* length, SQLLEN* number),
                (hstmt, column, field, text, room, length, number))
ZTFAULT_FORWARD(SQLColAttributes, hstmt,
                (SQLHSTMT hstmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                 SQLSMALLINT room, SQLSMALLINT* length, SQLLEN* number),
                (hstmt, column, field, text, room, length, number))
ZTFAULT_FORWARD(SQLCopyDesc, source, (SQLHDESC source, SQLHDESC target), (source, target))
ZTFAULT_FORWARD(SQLDescribeCol, hstmt,
                (SQLHSTMT hstmt, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT room,
                 SQLSMALLINT* length, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                 SQLSMALLINT* nullable),
                (hstmt, column, name, room, length, type, size, digits, nullable))
ZTFAULT_FORWARD(SQLDescribeParam, hstmt,
                (SQLHSTMT hstmt, SQLUSMALLINT number, SQLSMALLINT* type, SQLULEN* size,
                 SQLSMALLINT* digits, SQLSMALLINT* nullable),
                (hstmt, number, type, size, digits, nullable))
ZTFAULT_FORWARD(SQLEndTran, handle, (SQLSMALLINT kind, SQLHANDLE handle, SQLSMALLINT type),
                (kind, handle, type))
ZTFAULT_FORWARD(SQLTransact, (hdbc != nullptr ? hdbc : henv),
                (SQLHENV henv, SQLHDBC hdbc, SQLUSMALLINT type), (henv, hdbc, type))
ZTFAULT_FORWARD(SQLGetCursorName, hstmt,
                (SQLHSTMT hstmt, SQLCHAR* name, SQLSMALLINT room, SQLSMALLINT* length),
                (hstmt, name, room, length))
ZTFAULT_FORWARD(SQLSetCursorName, hstmt, (SQLHSTMT hstmt, SQLCHAR* name, SQLSMALLINT length),
                (hstmt, name, length))
ZTFAULT_FORWARD(SQLGetData, hstmt,
                (SQLHSTMT hstmt, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER value,
                 SQLLEN room, SQLLEN* indicator),
                (hstmt, column, type, value, room, indicator))
ZTFAULT_FORWARD(SQLGetDescField, desc,
                (SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                 SQLINTEGER room, SQLINTEGER* length),
                (desc, record, field, value, room, length))
ZTFAULT_FORWARD(SQLGetDescRec, desc,
                (SQLHDESC desc, SQLSMALLINT record, SQLCHAR* name, SQLSMALLINT room,
                 SQLSMALLINT* length, SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* size,
                 SQLSMALLINT* precision, SQLSMALLINT* scale, SQLSMALLINT* nullable),
                (desc, record, name, room, length, type, subType, size, precision, scale, nullable))
ZTFAULT_FORWARD(SQLSetDescField, desc,
                (SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                 SQLINTEGER length),
                (desc, record, field, value, length))
ZTFAULT_FORWARD(SQLSetDescRec, desc,
                (SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subType,
                 SQLLEN size, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                 SQLLEN* length, SQLLEN* indicator),
                (desc, record, type, subType, size, precision, scale, data, length, indicator))
ZTFAULT_FORWARD(SQLMoreResults, hstmt, (SQLHSTMT hstmt), (hstmt))
ZTFAULT_FORWARD(SQLNumParams, hstmt, (SQLHSTMT hstmt, SQLSMALLINT* count), (hstmt, count))
ZTFAULT_FORWARD(SQLNumResultCols, hstmt, (SQLHSTMT hstmt, SQLSMALLINT* count), (hstmt, count))
ZTFAULT_FORWARD(SQLParamData, hstmt, (SQLHSTMT hstmt, SQLPOINTER* value), (hstmt, value))
ZTFAULT_FORWARD(SQLParamOptions, hstmt, (SQLHSTMT hstmt, SQLULEN rows, SQLULEN* row),
                (hstmt, rows, row))
ZTFAULT_FORWARD(SQLPutData, hstmt, (SQLHSTMT hstmt, SQLPOINTER data, SQLLEN length),
                (hstmt, data, length))
ZTFAULT_FORWARD(SQLRowCount, hstmt, (SQLHSTMT hstmt, SQLLEN* count), (hstmt, count))
ZTFAULT_FORWARD(SQLSetPos, hstmt,
                (SQLHSTMT hstmt, SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock),
                (hstmt, row, operation, lock))
ZTFAULT_FORWARD(SQLSetScrollOptions, hstmt,
                (SQLHSTMT hstmt, SQLUSMALLINT concurrency, SQLLEN keyset, SQLUSMALLINT rowset),
                (hstmt, concurrency, keyset, rowset))
