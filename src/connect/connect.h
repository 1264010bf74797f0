// The connection manager: environments, connection records, their ODBC connection handles and
// their driver profiles. Other subsystems reach connections only through this header.
#ifndef ZTSQL_CONNECT_CONNECT_H
#define ZTSQL_CONNECT_CONNECT_H

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/frame.h"
#include "connect/names.h"
#include "ztsql10/zt_connect.h"

// Texts of the connection record are blocks of the utility allocator (ramAlloc); whoever
// replaces one frees the old one with freeText (ramFree). copyText returns null when the allocation
// fails (or `text` is null).
char* copyText(const char* text);
char* copyText(std::string_view text);
void freeText(char*& text);
// Replaces `field` with a copy of `text`; 1 with kOutOfMemoryNumber added when the copy fails
// (the old text is kept).
[[nodiscard]] int replaceText(char*& field, std::string_view text);

// The environment of a connection record for the frame of an exported call; null for null.
inline cmgInfo* environmentOf(const cmg_capabilities* connection) {
  return connection != nullptr ? connection->environment : nullptr;
}
inline cmgInfo* environmentOf(const void* connection) {
  return environmentOf(static_cast<const cmg_capabilities*>(connection));
}

// The same for a qualifier name, without a query (used by new connection handles).
[[nodiscard]] int switchQualifier(cmg_capabilities* connection, const char* name);
// True when `name` is the connection's current qualifier, or nothing needs switching.
bool qualifierIsCurrent(const cmg_capabilities* connection, const char* name);

// The bit of the environment's slot in the connection bitmaps.
uint64_t slotBit(const cmgInfo* environment);
// Makes `connection` the only one current for the environment's slot.
void makeCurrent(cmg_capabilities* connection);

// The connection is in multiple-handle mode: one active statement per handle, and more
// connections are allowed, so every statement gets a connection handle of its own.
bool multipleHandleMode(const cmg_capabilities* connection);

// Handle bookkeeping (handles.cc). takeHdbc is called with the connection's lock held and
// returns with it released; null means failure with the reason in the error list.
SQLHDBC takeHdbc(cmg_capabilities* connection, bool forTransaction);
// Gives a statement's connection handle back (multiple-handle mode; the caller holds the
// environment's and the connection's locks); at most one idle handle is kept.
void returnHdbc(cmg_capabilities* connection, SQLHDBC hdbc);
// A new connection handle connected with the saved connection string, or null.
SQLHDBC openExtraHdbc(cmg_capabilities* connection);
// Disconnects and frees every handle of the connection and the statement map.
[[nodiscard]] int releaseHandles(cmg_capabilities* connection);

// The statement map (statement handle to the connection handle that owns it). The callers hold
// the connection's lock. recordStatementHandle returns 1 when memory runs out.
[[nodiscard]] int recordStatementHandle(cmg_capabilities* connection, SQLHSTMT hstmt, SQLHDBC hdbc);
void forgetStatementHandle(cmg_capabilities* connection, SQLHSTMT hstmt);
// The connection handle of `hstmt`: in multiple-handle mode the map's entry (null when the
// statement is unknown), otherwise the main handle. `lockHeld` says whether the caller holds
// the connection's lock already.
SQLHDBC lookupStatementHdbc(cmg_capabilities* connection, SQLHSTMT hstmt, bool lockHeld);
void freeStatementMap(cmg_capabilities* connection);
// Removes the map entries of the statements allocated on `hdbc`.
void forgetHandleOwner(cmg_capabilities* connection, SQLHDBC hdbc);
// Every connection handle the record owns (main, spare, and those of the map), once each.
std::vector<SQLHDBC> ownedHandles(const cmg_capabilities* connection);
// Sets the environment's driver options 1041 and 1042 on a new handle; results are ignored.
void setDriverOptionsOn(const cmgInfo* environment, SQLHDBC hdbc);

// Reporting through a connection. setStatementError finds the statement's connection handle
// (taking the connection's lock), setStatementErrorHeld expects the lock held and
// setStatementErrorRelease releases it afterwards. A failed look-up gives 1 with nothing added.
[[nodiscard]] uint16_t setStatementError(cmg_capabilities* connection, SQLHSTMT hstmt,
                                         SQLRETURN returnCode);
[[nodiscard]] uint16_t setStatementErrorHeld(cmg_capabilities* connection, SQLHSTMT hstmt,
                                             SQLRETURN returnCode);
[[nodiscard]] uint16_t setStatementErrorRelease(cmg_capabilities* connection, SQLHSTMT hstmt,
                                                SQLRETURN returnCode);
// Gathers the statement's diagnostics without reporting; -1 when its handle is unknown.
int32_t readStatementDiagnostics(cmg_capabilities* connection, SQLHSTMT hstmt,
                                 DriverDiagnostics& record);
int32_t readFetchDiagnostics(cmg_capabilities* connection, SQLHSTMT hstmt,
                             DriverDiagnostics& record);

// A statement of the connection itself (catalog and type-table reads), dropped on scope exit.
// open() allocates it on the main handle under the connection's lock and records it in the
// statement map; failures are reported and give 1.
class ConnectionStatement {
 public:
  explicit ConnectionStatement(cmg_capabilities* connection) : connection_(connection) {}
  ~ConnectionStatement() { drop(); }
  ConnectionStatement(const ConnectionStatement&) = delete;
  ConnectionStatement& operator=(const ConnectionStatement&) = delete;

  [[nodiscard]] int open();
  // Frees the statement (SQL_DROP); the result of the driver call is not reported.
  void drop();
  SQLHSTMT handle() const { return hstmt_; }
  // Passes a return code of a call on this statement through cmgSetDriverError.
  [[nodiscard]] uint16_t check(SQLRETURN returnCode);

 private:
  cmg_capabilities* connection_;
  SQLHSTMT hstmt_ = SQL_NULL_HSTMT;
};

// Profile keys of a data source's section of odbc.ini. readProfileNumber gives `fallback` when
// the key is missing or not a number; readProfileText gives "" for a missing key and at most
// size - 1 bytes. `file` names the profile file ("ODBC.INI" for the driver manager's files).
int32_t readProfileNumber(const char* section, const char* key, int32_t fallback, const char* file);
std::string readProfileText(const char* section, const char* key, size_t size, const char* file);

// Sorts a comma-separated list (at most 1,023 bytes) in place into upper-cased words separated
// by NUL and ended by an empty word. `text` must have room for two more bytes.
void sortWordList(char* text);

// Describes the connected database; 0 on success, 1 with the reason in the error list.
[[nodiscard]] int loadDriverProfile(cmg_capabilities* connection, SQLHDBC hdbc,
                                    const char* dataSourceName, const char* userId,
                                    const char* databaseName);
// Frees everything the profile loader stored in the record (the texts, lists and tables).
void freeProfile(cmg_capabilities* connection);

// How the connection manager closes the open queries of a connection at cmgTerm: the query
// subsystem registers its close (which unlinks the query from its connection) and the way to
// the next query of the list. Until it does, a connection has no queries to close.
// Record modification registers how a connection's lock statements are dropped and its change
// records freed at logoff (1 from dropLockStatements fails an unforced logoff).
// detachQueries runs at logoff right before the handles are released: the queries still open
// on the connection forget their statements and their connection. Register by
// read-modify-write (h = queryHooks(); h.close = ...; setQueryHooks(h)); the store is plain.
struct QueryHooks {
  KyStatus (*close)(sql_qry* query);
  sql_qry* (*next)(sql_qry* query);
  KyStatus (*dropLockStatements)(cmg_capabilities* connection);
  void (*freeChangeRecords)(cmg_capabilities* connection);
  void (*detachQueries)(cmg_capabilities* connection);
};
void setQueryHooks(const QueryHooks& hooks);
const QueryHooks& queryHooks();

// The shared state of the environment's iterations (cmgInfo.iterationCursor): cmgConnections,
// cmgNames and the function list of the options. Starting one kind ends a running iteration of
// another kind. Freed at the end of an iteration and by cmgTerm.
enum class IterationKind { kConnections, kNames, kFunctions };
struct IterationCursor {
  IterationKind kind;
  cmg_capabilities* last = nullptr;  // connection returned last
  std::vector<std::string> names;
  size_t nextName = 0;
};
void freeIterationCursor(cmgInfo* environment);

// The connect step shared by cmgLogon and cmgConnect; 0, or 1 with the handles it opened
// released.
[[nodiscard]] int connectRecord(cmg_capabilities* connection, const char* connectString,
                                uint16_t flags);

// Ends a connection; the forced form goes on through failures (cmgTerm uses it).
[[nodiscard]] int logoffConnection(cmg_capabilities* connection, bool forced);
// Frees the record's texts and tables, its locks and the record itself. No driver calls.
void freeConnectionRecord(cmg_capabilities* connection);

// The connection string as the driver receives it, with what the library takes out of it.
struct RewrittenConnectString {
  std::string text;
  std::string logonName;
  bool rereadAfterInsert = false;
  bool rereadAfterUpdate = false;
  bool allowLocks = false;
};
// Rewrites `given` (null for none) for SQLDriverConnect: DLG= removed, DRV= made DSN=, LOGN=
// taken out, DSN= added from the logon name, ModifySql=0 added for client level 1, and the
// REREADAFTERINSERT=, REREADAFTERUPDATE= and ALLOWLOCKS= items read and removed.
// `dataSourceName` null means the record has none at all. 0 on success; 1 with message 2106
// (no DSN) or 3525 (a value that is not a number) in the error list.
[[nodiscard]] int rewriteConnectString(const char* given, const char* dataSourceName,
                                       int16_t clientLevel, RewrittenConnectString& out);

// True while `record` is a connection record that a logon made and no logoff has freed yet,
// so that operations given an untyped connection pointer can refuse a stale one.
bool isLiveConnection(const void* record);
// Bookkeeping of the live records (logon and adoption add, freeConnectionRecord removes).
void addLiveConnection(const cmg_capabilities* record);
void removeLiveConnection(const cmg_capabilities* record);

// A connection string fit for a message: the value of every password item (PWD or PASSWORD,
// any case, blanks around the key and the "=", a braced value whole) replaced by "****".
std::string hidePassword(std::string_view connectString);

// Case-insensitive search for a keyword such as "UID=" in a connection string; npos if none.
size_t findKeyword(std::string_view text, std::string_view keyword);

#endif
