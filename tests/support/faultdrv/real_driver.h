// The driver every call is forwarded to (the SQLite3 ODBC driver unless the [ZtFault] section
// of odbcinst.ini names another with FaultRealDriver). Loaded once, never unloaded.
#ifndef ZTSQL_TESTS_FAULTDRV_REAL_DRIVER_H
#define ZTSQL_TESTS_FAULTDRV_REAL_DRIVER_H

#include <sql.h>
#include <sqlext.h>

namespace ztfault {

// Every entry point the driver exports.
// clang-format off
#define ZTFAULT_ENTRY_POINTS(X) \
  X(SQLAllocConnect) \
  X(SQLAllocEnv) \
  X(SQLAllocHandle) \
  X(SQLAllocStmt) \
  X(SQLBindCol) \
  X(SQLBindParam) \
  X(SQLBindParameter) \
  X(SQLBrowseConnect) \
  X(SQLBulkOperations) \
  X(SQLCancel) \
  X(SQLCloseCursor) \
  X(SQLColAttribute) \
  X(SQLColAttributes) \
  X(SQLColumnPrivileges) \
  X(SQLColumns) \
  X(SQLConnect) \
  X(SQLCopyDesc) \
  X(SQLDescribeCol) \
  X(SQLDescribeParam) \
  X(SQLDisconnect) \
  X(SQLDriverConnect) \
  X(SQLEndTran) \
  X(SQLError) \
  X(SQLExecDirect) \
  X(SQLExecute) \
  X(SQLExtendedFetch) \
  X(SQLFetch) \
  X(SQLFetchScroll) \
  X(SQLForeignKeys) \
  X(SQLFreeConnect) \
  X(SQLFreeEnv) \
  X(SQLFreeHandle) \
  X(SQLFreeStmt) \
  X(SQLGetConnectAttr) \
  X(SQLGetConnectOption) \
  X(SQLGetCursorName) \
  X(SQLGetData) \
  X(SQLGetDescField) \
  X(SQLGetDescRec) \
  X(SQLGetDiagField) \
  X(SQLGetDiagRec) \
  X(SQLGetEnvAttr) \
  X(SQLGetFunctions) \
  X(SQLGetInfo) \
  X(SQLGetStmtAttr) \
  X(SQLGetStmtOption) \
  X(SQLGetTypeInfo) \
  X(SQLMoreResults) \
  X(SQLNativeSql) \
  X(SQLNumParams) \
  X(SQLNumResultCols) \
  X(SQLParamData) \
  X(SQLParamOptions) \
  X(SQLPrepare) \
  X(SQLPrimaryKeys) \
  X(SQLProcedureColumns) \
  X(SQLProcedures) \
  X(SQLPutData) \
  X(SQLRowCount) \
  X(SQLSetConnectAttr) \
  X(SQLSetConnectOption) \
  X(SQLSetCursorName) \
  X(SQLSetDescField) \
  X(SQLSetDescRec) \
  X(SQLSetEnvAttr) \
  X(SQLSetParam) \
  X(SQLSetPos) \
  X(SQLSetScrollOptions) \
  X(SQLSetStmtAttr) \
  X(SQLSetStmtOption) \
  X(SQLSpecialColumns) \
  X(SQLStatistics) \
  X(SQLTablePrivileges) \
  X(SQLTables) \
  X(SQLTransact)
// clang-format on

struct RealDriver {
#define ZTFAULT_POINTER(name) decltype(&::name) name = nullptr;
  ZTFAULT_ENTRY_POINTS(ZTFAULT_POINTER)
#undef ZTFAULT_POINTER
};

// The loaded driver, or null when it could not be loaded (every call then fails).
const RealDriver* realDriver();

}  // namespace ztfault

#endif
