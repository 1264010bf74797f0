// The exported ODBC entry points. Each one forwards to the real driver with the real driver's
// handles, after asking the registry whether its data source wants this call changed.
#include <algorithm>
#include <cstring>
#include <string>

#include "fault_config.h"
#include "fault_state.h"
#include "real_driver.h"

#define ZTFAULT_API extern "C" __attribute__((visibility("default")))

namespace ztfault {
namespace {

Registry& registry() { return Registry::instance(); }

constexpr const char* kPrefix = "[ZtFault] ";

// Injects one record of the driver's own and returns `rc`.
SQLRETURN failWith(void* handle, SQLRETURN rc, const char* state, const std::string& text) {
  registry().inject(handle, Fault{rc, {DiagRecord{state, 0, kPrefix + text}}});
  return rc;
}

SQLRETURN notSupported(void* handle) {
  return failWith(handle, SQL_ERROR, "IM001", "the real driver lacks this function");
}

template <class Member>
auto real(Member RealDriver::*member) -> Member {
  const RealDriver* driver = realDriver();
  return driver == nullptr ? nullptr : driver->*member;
}

std::string textArg(const SQLCHAR* text, SQLINTEGER length) {
  if (text == nullptr) return "";
  const char* chars = reinterpret_cast<const char*>(text);
  return length == SQL_NTS || length < 0 ? std::string(chars) : std::string(chars, length);
}

// Copies `text` into a caller buffer of `room` bytes, always NUL-terminated; a cut text gives
// 01004 and SQL_SUCCESS_WITH_INFO. The full length goes to `length`.
template <class Length>
SQLRETURN copyText(void* handle, const std::string& text, void* out, SQLLEN room,
                   Length* length) {
  if (length != nullptr) *length = static_cast<Length>(text.size());
  if (out == nullptr || room <= 0) return SQL_SUCCESS;
  size_t n = std::min(text.size(), static_cast<size_t>(room - 1));
  std::memcpy(out, text.data(), n);
  static_cast<char*>(out)[n] = '\0';
  if (n == text.size()) return SQL_SUCCESS;
  return failWith(handle, SQL_SUCCESS_WITH_INFO, "01004", "String data right truncated");
}

// Counts the call, shows the fault its data source asks for, and otherwise runs `forward`.
// A failing fault replaces the call; a succeeding one follows a call that succeeded.
template <class Forward>
SQLRETURN callThrough(void* handle, const char* entry, Forward forward) {
  std::optional<Fault> fault = registry().beginCall(handle, functionFamily(entry));
  if (fault && !SQL_SUCCEEDED(fault->returnCode)) {
    SQLRETURN rc = fault->returnCode;
    registry().inject(handle, std::move(*fault));
    return rc;
  }
  SQLRETURN rc = forward();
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
    if (registry().connectionBusy(hstmt)) {
      return failWith(hstmt, SQL_ERROR, "S1000",
                      "Connection is busy with results for another statement");
    }
    SQLRETURN rc = forward();
    if (SQL_SUCCEEDED(rc)) {
      SQLSMALLINT columns = 0;
      auto count = real(&RealDriver::SQLNumResultCols);
      registry().setResultOpen(hstmt, count != nullptr && SQL_SUCCEEDED(count(hstmt, &columns)) &&
                                          columns > 0);
    }
    return rc;
  });
}

// A fetch that reaches the end frees the connection for another statement.
SQLRETURN afterFetch(SQLHSTMT hstmt, SQLRETURN rc) {
  if (rc == SQL_NO_DATA) registry().setResultOpen(hstmt, false);
  return rc;
}

// Runs a one-value query on a statement of the real driver's own, bypassing the registry.
bool queryNumber(SQLHDBC hdbc, const std::string& sql, int64_t& value) {
  const RealDriver* d = realDriver();
  if (d == nullptr || d->SQLAllocHandle == nullptr) return false;
  SQLHSTMT hstmt = nullptr;
  if (!SQL_SUCCEEDED(d->SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &hstmt))) return false;
  std::string text = sql;
  SQLLEN indicator = 0;
  bool ok =
      SQL_SUCCEEDED(d->SQLExecDirect(hstmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS)) &&
      SQL_SUCCEEDED(d->SQLFetch(hstmt)) &&
      SQL_SUCCEEDED(d->SQLGetData(hstmt, 1, SQL_C_SBIGINT, &value, 0, &indicator)) &&
      indicator != SQL_NULL_DATA;
  d->SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
  return ok;
}

}  // namespace
}  // namespace ztfault

using namespace ztfault;

// Entry points that only forward. The first argument named is the handle the call is on.
#define ZTFAULT_FORWARD(name, handle, params, args)                          \
  ZTFAULT_API SQLRETURN SQL_API name params {                                \
    return callThrough(handle, #name, [&]() -> SQLRETURN {                   \
      auto fn = real(&RealDriver::name);                                     \
      return fn != nullptr ? fn args : notSupported(handle);                 \
    });                                                                      \
  }
#define ZTFAULT_OPEN_RESULT(name, params, args)                              \
  ZTFAULT_API SQLRETURN SQL_API name params {                                \
    return openResult(hstmt, #name, [&]() -> SQLRETURN {                     \
      auto fn = real(&RealDriver::name);                                     \
      return fn != nullptr ? fn args : notSupported(hstmt);                  \
    });                                                                      \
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
  const char* entry = type == SQL_HANDLE_STMT ? "SQLAllocStmt" : "SQLAllocHandle";
  return callThrough(in, entry, [&]() -> SQLRETURN {
    auto fn = real(&RealDriver::SQLAllocHandle);
    if (fn == nullptr) return notSupported(in);
    SQLRETURN rc = fn(type, in, out);
    if (SQL_SUCCEEDED(rc) && type == SQL_HANDLE_DBC) registry().addConnection(*out);
    if (SQL_SUCCEEDED(rc) && type == SQL_HANDLE_STMT) registry().addStatement(*out, in);
    return rc;
  });
}

ZTFAULT_API SQLRETURN SQL_API SQLAllocConnect(SQLHENV henv, SQLHDBC* out) {
  auto fn = real(&RealDriver::SQLAllocConnect);
  if (fn == nullptr) return SQL_ERROR;
  SQLRETURN rc = fn(henv, out);
  if (SQL_SUCCEEDED(rc)) registry().addConnection(*out);
  return rc;
}

ZTFAULT_API SQLRETURN SQL_API SQLAllocStmt(SQLHDBC hdbc, SQLHSTMT* out) {
  return callThrough(hdbc, "SQLAllocStmt", [&]() -> SQLRETURN {
    auto fn = real(&RealDriver::SQLAllocStmt);
    if (fn == nullptr) return notSupported(hdbc);
    SQLRETURN rc = fn(hdbc, out);
    if (SQL_SUCCEEDED(rc)) registry().addStatement(*out, hdbc);
    return rc;
  });
}

ZTFAULT_API SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  auto fn = real(&RealDriver::SQLFreeHandle);
  if (fn == nullptr) return SQL_ERROR;
  SQLRETURN rc = fn(type, handle);
  if (SQL_SUCCEEDED(rc)) registry().removeHandle(handle);
  return rc;
}

ZTFAULT_API SQLRETURN SQL_API SQLFreeConnect(SQLHDBC hdbc) {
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
    if (SQL_SUCCEEDED(rc)) registry().setResultOpen(hstmt, false);
    return rc;
  });
}
