// The table of every exported function called on a world of real records (a SQLite
// connection and an executed query), shared by the boundary tests.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "boundary.h"
#include "odbc_test_env.h"

namespace boundary {

// Builds one line per entry of the library's error list. There is no count up front: the index
// rises from 0 until kyErrorGet returns non-zero, so an empty list gives an empty string. An entry
// with number 7, state HY000 and text "no table" becomes "7 [HY000] no table" and a line break.
std::string errorSummary() {
  std::string text;
  KyErrorInfo info;
  for (uint32_t i = 0; kyErrorGet(i, &info) == 0; ++i) {
    text += std::to_string(info.number) + " [" + info.sqlState + "] " + info.text + "\n";
  }
  return text;
}

// Walks the list the same way as errorSummary but stops at the first entry with this number. State
// and text play no part in the match, and an empty list gives false.
bool hasError(int32_t number) {
  KyErrorInfo info;
  for (uint32_t i = 0; kyErrorGet(i, &info) == 0; ++i) {
    if (info.number == number) return true;
  }
  return false;
}

// Reads the export names from a path two directories above the test data. A file that cannot be
// opened raises no error here: getline fails at once and the result is an empty vector, so callers
// have to check for that themselves.
std::vector<std::string> exportedNames() {
  std::ifstream list(std::string(ZTSQL_TEST_DATA_DIR) + "/../../src/exports.txt");
  std::vector<std::string> names;
  for (std::string line; std::getline(list, line);) {
    // The empty test comes first because line[0] is read right after it. A '#' counts as a comment
    // mark in the first column alone, while a colon anywhere drops the line. What remains is kept
    // whole, so a trailing blank would become part of the name and would match no row of the
    // table.
    if (line.empty() || line[0] == '#' || line.find(':') != std::string::npos) continue;
    names.push_back(line);
  }
  return names;
}

// Builds the shared records in stages and returns at the first one that fails. Nothing is thrown,
// so a user of World learns of a failed setup from query, which is assigned once all the steps
// before it have succeeded. Errors of a failed setup stay in the list, because the clearing at the
// end is not reached, and errorSummary can still show them.
World::World() {
  environment = cmgInit(0);
  if (environment == nullptr) return;
  const std::string text = zttest::sqliteConnectString();
  connection = cmgLogon(environment, nullptr, text.c_str(), 0);
  if (connection == nullptr) return;
  // The name is stored before the table exists. The destructor goes by this member, so it tries
  // the drop even when the CREATE failed, and it ignores the result.
  table = zttest::uniqueName("zt_boundary");
  // IF NOT EXISTS, followed by the DELETE, gives the same start whether or not the table was
  // already there: after the INSERT it holds exactly ids 1, 2 and 3.
  const std::string create =
      "CREATE TABLE IF NOT EXISTS " + table + " (id INTEGER, name VARCHAR(20))";
  const std::string fill = "INSERT INTO " + table + " VALUES (1, 'one'), (2, 'two'), (3, 'three')";
  const std::string empty = "DELETE FROM " + table;
  // The order matters and || keeps it: create, empty, fill, stopping at the first failure.
  // Emptying after the fill would leave the queries without rows.
  if (sqlXExecDirect(connection, create.c_str()) != 0 ||
      sqlXExecDirect(connection, empty.c_str()) != 0 ||
      sqlXExecDirect(connection, fill.c_str()) != 0) {
    return;
  }
  // The alias t is needed by the sqlJoinExpressions row, which names t.id and t.name. The
  // condition id > 0 keeps out the id -1 rows that the insert and delete rows add, and the
  // ordering fixes which record is row 1, 2 or 3.
  const std::string select = "SELECT id, name FROM " + table + " t WHERE id > 0 ORDER BY id";
  sql_qry* opened = nullptr;
  // The new query stays in a local until it has also been executed. If the execute fails it is
  // closed here, so query cannot end up pointing at a record that was opened but has no result.
  if (sqlOpen(connection, nullptr, select.c_str(), 0, 0, 0, &opened) != 0) return;
  if (sqlXExecute(opened, nullptr) != 0) {
    (void)sqlClose(opened);
    return;
  }
  query = opened;
  // One mask serves all the formatting rows that take w.mask, among them bcvtochr, bcvchrto and
  // bcvsize. None of them sets it up again, so a row that changed it would change the input of the
  // later ones.
  bcvmskcp(&mask, reinterpret_cast<const unsigned char*>("#,##0.00"), 7, 0);
  // Whatever the setup left in the error list goes, so that entries found after a call come from
  // that call.
  kyErrorClearAll();
}

// Tears down from the inside out. Scratch records may hang on the shared connection or
// environment, so they go first; the DROP still needs the connection; cmgTerm on the environment
// comes after both.
World::~World() {
  clearScratch();
  if (connection != nullptr && !table.empty()) {
    (void)sqlXExecDirect(connection, ("DROP TABLE " + table).c_str());
  }
  if (environment != nullptr) (void)cmgTerm(environment);
  // Clears what the teardown itself may have raised, such as an error from dropping a table that
  // was not created, so that it is not charged to the next World.
  kyErrorClearAll();
}

// Releases whatever a call or its prepare step left behind and sets the pointers to null, so a
// second run does nothing. This lets it serve between calls as well as in the destructor. The
// long-lived members, the text and the mask stay as they are.
void World::clearScratch() {
  // The query goes before the connection and the connection before the environment, since each may
  // have been opened on the next. A call that has already released its record must have set the
  // pointer to null, or it would be released a second time here.
  if (scratchQuery != nullptr) (void)sqlClose(scratchQuery);
  if (scratchConnection != nullptr) (void)cmgLogoff(scratchConnection);
  if (scratchEnvironment != nullptr) (void)cmgTerm(scratchEnvironment);
  if (scratchParse != nullptr) sqlParseFree(scratchParse);
  // ODBC wants a connection disconnected before its handle is freed, and the connection freed
  // before its environment. The raw pair comes after cmgLogoff because a connection made by
  // cmgLogonWithODBCHdbc uses a handle allocated from rawEnvironment, which therefore has to
  // outlive it.
  if (rawConnection != nullptr) {
    SQLDisconnect(rawConnection);
    SQLFreeConnect(rawConnection);
  }
  if (rawEnvironment != nullptr) SQLFreeEnv(rawEnvironment);
  scratchQuery = nullptr;
  scratchConnection = nullptr;
  scratchEnvironment = nullptr;
  scratchParse = nullptr;
  rawConnection = rawEnvironment = nullptr;
}

namespace {

using U = const unsigned char*;
// Changes the pointer type and nothing else. No copy is made, so the result lives as long as the
// characters passed in.
U text(const char* t) { return reinterpret_cast<U>(t); }

// Buffers every call may write into, larger than any export asks for.
struct Buffers {
  char a[4096];
  char b[4096];
  char c[4096];
  char d[4096];
};
// Each thread has its own set, so calls made on different threads do not write over one another.
// Nothing clears the buffers between calls: a row that uses one as input has to fill it first and
// must not count on what an earlier row left.
thread_local Buffers buffers;
char* bufA() { return buffers.a; }
char* bufB() { return buffers.b; }
// The same memory as bufA under another type. A call that needs two separate buffers has to take
// the second from bufB or from the c and d members, as bufA and ubufA together would overlap.
unsigned char* ubufA() { return reinterpret_cast<unsigned char*>(buffers.a); }

// A parsed query with a positional and a named marker, for the parameter calls.
void openParamQuery(World& w) {
  // The name who appears twice, so the parse meets a repeated named marker as well as a positional
  // one. The rows that use this query address parameters by number, by the name "who", or by both.
  const std::string select =
      "SELECT id, name FROM " + w.table + " WHERE id = ? OR name = ?who OR name = ?who";
  // The query is parsed but not executed, because its markers have no values yet. Failures are
  // dropped here and show up as a failure of the call that follows.
  if (sqlOpen(w.connection, nullptr, select.c_str(), 0, 0, 0, &w.scratchQuery) == 0) {
    (void)sqlOpenParse(w.scratchQuery);
  }
}

// Opens and executes a query of its own on the shared connection, so a row may close, truncate or
// change it without touching w.query. Its result is the single row (2, 'two'): row 1 exists and
// row 2 is already past the end. clearScratch closes it.
void openScratchQuery(World& w) {
  const std::string select = "SELECT id, name FROM " + w.table + " WHERE id = 2";
  if (sqlOpen(w.connection, nullptr, select.c_str(), 0, 0, 0, &w.scratchQuery) == 0) {
    (void)sqlXExecute(w.scratchQuery, nullptr);
  }
}

// The scratch query read to its row with one break level and a total.
void openReportQuery(World& w) {
  openScratchQuery(w);
  // Each step builds on the one before: no level without an open query, and no total without a
  // level. The total is created before the fetch so that it is already in place when row 1 is
  // read.
  if (w.scratchQuery == nullptr || sqlBreak(w.scratchQuery) != 0) return;
  (void)sqlAggCreate(w.scratchQuery, nullptr, 0, ZT_AGG_TOTAL, 0);
  (void)sqlXFetch(w.scratchQuery, 1);
}

// A scratch query over rows of their own (id -1), which a delete may take away.
void openMinusOneQuery(World& w) {
  // Each run inserts another row with id -1, so the delete has something to remove that no other
  // row of the table relies on. The name 'gone' and the id keep it apart from records 1 to 3. Rows
  // that are not deleted go with the table when World drops it.
  const std::string fill = "INSERT INTO " + w.table + " VALUES (-1, 'gone')";
  const std::string select = "SELECT id, name FROM " + w.table + " WHERE id = -1";
  // The INSERT has to succeed before the SELECT is opened, otherwise the query could run over no
  // rows and leave the delete without a record.
  if (sqlXExecDirect(w.connection, fill.c_str()) == 0 &&
      sqlOpen(w.connection, nullptr, select.c_str(), 0, 0, 0, &w.scratchQuery) == 0) {
    (void)sqlXExecute(w.scratchQuery, nullptr);
  }
}

// Connects through the ODBC driver manager directly, without the library, to obtain a foreign
// handle for cmgLogonWithODBCHdbc. A failure leaves rawConnection unset and is not reported here.
void openRawConnection(World& w) {
  SQLHENV henv = SQL_NULL_HENV;
  SQLHDBC hdbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocEnv(&henv))) return;
  // Stored at once, so that clearScratch frees the environment even if one of the next steps
  // fails. The connection handle is treated differently: it reaches World once it is connected,
  // because clearScratch calls SQLDisconnect on it.
  w.rawEnvironment = henv;
  if (!SQL_SUCCEEDED(SQLAllocConnect(henv, &hdbc))) return;
  const std::string text = zttest::sqliteConnectString();
  SQLCHAR out[512];
  SQLSMALLINT outLength = 0;
  // SQLDriverConnect takes its input string as non-const although it is an input argument, hence
  // the cast. With SQL_DRIVER_NOPROMPT an incomplete connect string fails instead of opening a
  // dialog, which would block an unattended run.
  if (!SQL_SUCCEEDED(SQLDriverConnect(hdbc, nullptr,
                                      reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())),
                                      SQL_NTS, out, sizeof out, &outLength, SQL_DRIVER_NOPROMPT))) {
    // The handle is allocated but not connected and World does not know it yet, so it has to be
    // freed here. The environment is already in World and stays for clearScratch.
    SQLFreeConnect(hdbc);
    return;
  }
  w.rawConnection = hdbc;
}

// The library reports failure in several ways, and this and the two helpers failedNull and
// failedNumber turn them into one answer for the table: true means that the call failed. For a
// KyStatus any value other than 0 is a failure.
bool failed(KyStatus status) { return status != 0; }

// The four name buffers of a catalog listing.
struct NameBuffers {
  // Zeroed at the start, so a buffer holds an empty string if the listing does not write to it. A
  // listing loop reuses the same four buffers for every name, so the last one written is what
  // remains.
  unsigned char q[CMG_LIST_QUALIFIER_SIZE] = {}, o[CMG_LIST_OWNER_SIZE] = {};
  unsigned char n[CMG_LIST_NAME_SIZE] = {}, r[CMG_LIST_REMARKS_SIZE] = {};
};
// Runs a name listing to its end (or its failure, which frees the cursor).
KyStatus listAllNames(World& w, uint16_t asked) {
  // A null cursor both starts a listing and marks its end, so the test has to come after the first
  // call; a plain while loop would not run at all. The loop goes on while the status is 0 and the
  // cursor comes back non-null.
  void* cursor = nullptr;
  NameBuffers b;
  uint16_t kinds = asked;
  KyStatus status = 0;
  do {
    status = cmgListBoxNames(nullptr, &cursor, w.connection, 0, b.q, b.o, b.n, b.r, &kinds);
  } while (status == 0 && cursor != nullptr);
  return status;
}
// For functions that return a record or a text: null is the failure.
bool failedNull(const void* result) { return result == nullptr; }
// For the conversion functions that return a number: a positive one is a failure, while 0 and
// negative values pass. A result of 3 gives true and -1 gives false.
bool failedNumber(int16_t number) { return number > 0; }

// A query file of this process for the query file calls; its path is kept in w.text so that
// the call itself allocates nothing before the library does.
constexpr unsigned char kQueryFileItems[] = "\1a\0b\0c\0d\0\2e\0f\0g\0h\0";
// Points into w.text without copying, so the pointer is valid until that string is changed or
// destroyed. Each use asks for it anew.
const unsigned char* queryFilePath(World& w) {
  return reinterpret_cast<const unsigned char*>(w.text.c_str());
}
void writeScratchQueryFile(World& w) {
  // The process id keeps test processes running at the same time from sharing a file. The path has
  // to stay in w.text until the call is over, since the call opens the file by it and then removes
  // it.
  w.text = "/tmp/zt_boundary_" + std::to_string(getpid()) + ".KYF";
  (void)sqlWriteQueryFile(reinterpret_cast<const unsigned char*>("SELECT 1"), nullptr, nullptr,
                          queryFilePath(w), reinterpret_cast<const unsigned char*>("Old"),
                          kQueryFileItems);
}

// Builds the table. A row holds the exported name exactly as the export list spells it, the call,
// and an optional prepare step. The call returns true when the library reported a failure;
// functions whose result is an answer and not a status return false. The lambdas capture nothing,
// so all state passes through World: prepare leaves records or text there, the call uses them and
// clearScratch releases them.
std::vector<ExportCall> makeCalls() {
  std::vector<ExportCall> calls = {
      // The error list and the frame.
      {"kyErrorCount", [](World&) { return kyErrorCount() > 1000000; }, nullptr},
      {"kyErrorGet",
       [](World&) {
         // The status is dropped because an empty error list has no entry 0, which is an ordinary
         // answer and not a failure.
         KyErrorInfo info;
         kyErrorGet(0, &info);
         return false;
       },
       nullptr},
      {"kyErrorLastNumber",
       [](World&) {
         kyErrorLastNumber();
         return false;
       },
       nullptr},
      {"kyErrorClearLast",
       [](World&) {
         kyErrorClearLast();
         return false;
       },
       nullptr},
      {"kyErrorClearAll",
       [](World&) {
         kyErrorClearAll();
         return false;
       },
       nullptr},
      {"kySetAbort",
       [](World&) {
         kySetAbort(0);
         return false;
       },
       nullptr},
      {"xlmchkky",
       [](World&) {
         xlmchkky();
         return false;
       },
       nullptr},
      {"cmgSetDriverError",
       [](World& w) {
         // This function exists to record an error, so its status says nothing about whether the
         // call went well. The left side of && runs first, so the call is made, and the result is
         // false whatever it returns.
         return failed(cmgSetDriverError(w.environment, nullptr, nullptr, SQL_ERROR)) && false;
       },
       nullptr},
      // Environments and connections.
      {"cmgInit",
       [](World& w) {
         // Stored in World before the check, so that clearScratch ends the environment after a
         // successful call.
         w.scratchEnvironment = cmgInit(0);
         return failedNull(w.scratchEnvironment);
       },
       nullptr},
      {"cmgTerm",
       [](World& w) {
         // The pointer is taken out of World before the call and put back if the call fails. After
         // a success clearScratch then finds null and does not end the environment twice; after a
         // failure it still has the record to release.
         cmgInfo* e = w.scratchEnvironment;
         w.scratchEnvironment = nullptr;
         const KyStatus status = cmgTerm(e);
         if (status != 0) w.scratchEnvironment = e;
         return failed(status);
       },
       [](World& w) {
         // The environment gets a connection, so cmgTerm meets one that is still logged on and not
         // just an empty record. The connection's pointer is not kept, because ending the
         // environment is the way this row cleans up.
         w.scratchEnvironment = cmgInit(0);
         const std::string t = zttest::sqliteConnectString();
         (void)cmgLogon(w.scratchEnvironment, nullptr, t.c_str(), 0);
       }},
      {"cmgLogon",
       [](World& w) {
         // The connect string was built in the prepare step, so no string is allocated here ahead
         // of the library's own work. Other rows keep their statement in w.text in the same way.
         w.scratchConnection = cmgLogon(w.environment, nullptr, w.text.c_str(), 0);
         return failedNull(w.scratchConnection);
       },
       [](World& w) { w.text = zttest::sqliteConnectString(); }},
      {"cmgConnect", [](World& w) { return failed(cmgConnect(w.connection, "DSN=x", 0)); },
       nullptr},
      {"cmgLogonWithODBCHdbc",
       [](World& w) {
         // If the call fails, rawConnection stays set and clearScratch disconnects and frees it.
         // The raw environment stays with World in both cases.
         w.scratchConnection = cmgLogonWithODBCHdbc(w.environment, w.rawConnection);
         // The record owns the handle now.
         if (w.scratchConnection != nullptr) w.rawConnection = nullptr;
         return failedNull(w.scratchConnection);
       },
       openRawConnection},
      {"cmgLogoff",
       [](World& w) {
         // The same hand-over as in cmgTerm: World gives up the pointer before the call and gets
         // it back when the logoff fails.
         cmg_capabilities* c = w.scratchConnection;
         w.scratchConnection = nullptr;
         const KyStatus status = cmgLogoff(c);
         if (status != 0) w.scratchConnection = c;
         return failed(status);
       },
       [](World& w) {
         const std::string t = zttest::sqliteConnectString();
         w.scratchConnection = cmgLogon(w.environment, nullptr, t.c_str(), 0);
       }},
      {"cmgConnections",
       [](World& w) {
         cmgConnections(w.environment, 2);
         return false;
       },
       nullptr},
      {"cmgConFromString",
       [](World& w) {
         cmgConFromString(w.environment, 1, "none");
         return false;
       },
       nullptr},
      {"cmgGetCurrent",
       [](World& w) {
         cmgGetCurrent(w.environment);
         return false;
       },
       nullptr},
      {"cmgSetCurrent", [](World& w) { return failed(cmgSetCurrent(w.environment, w.connection)); },
       nullptr},
      {"cmgSetDllPrefix", [](World& w) { return failed(cmgSetDllPrefix(w.environment, "?")); },
       nullptr},
      {"cmgSetLoginTimeout", [](World& w) { return failed(cmgSetLoginTimeout(w.environment, 15)); },
       nullptr},
      {"cmgGetLoginTimeout",
       [](World& w) {
         cmgGetLoginTimeout(w.environment);
         return false;
       },
       nullptr},
      {"cmgSetParentWindow",
       [](World& w) { return failed(cmgSetParentWindow(w.environment, nullptr)); }, nullptr},
      {"cmgSetDriverOption",
       [](World& w) { return failed(cmgSetDriverOption(w.environment, "option text", 1)); },
       nullptr},
      {"cmgSetSlot", [](World& w) { return failed(cmgSetSlot(w.environment, 99)); }, nullptr},
      {"cmgSetClientLevel", [](World& w) { return failed(cmgSetClientLevel(w.environment, 0)); },
       nullptr},
      {"cmgNames", [](World& w) { return failed(cmgNames(w.environment, 0, bufA())); }, nullptr},
      {"cmgSources",
       [](World& w) {
         int16_t a = 0, b = 0;
         return failed(
             cmgSources(w.environment, SQL_FETCH_FIRST, bufA(), 512, &a, bufB(), 512, &b));
       },
       nullptr},
      {"cmgSqlBuilder",
       [](World& w) {
         int16_t cancelled = 0;
         return failed(cmgSqlBuilder(w.connection, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     &cancelled));
       },
       nullptr},
      {"cmgCompare",
       [](World&) {
         cmgCompare(text("a"), text("B"));
         return false;
       },
       nullptr},
      {"cmgCompareCi",
       [](World&) {
         cmgCompareCi(text("a"), text("B"));
         return false;
       },
       nullptr},
      // Names.
      {"cmgValidCharacters",
       [](World& w) {
         cmgValidCharacters(w.connection, "my name", 0);
         return false;
       },
       nullptr},
      {"cmgIsValidName",
       [](World& w) {
         cmgIsValidName(w.connection, "orders", 0);
         return false;
       },
       nullptr},
      {"cmgSpecialIsValidName",
       [](World& w) {
         cmgSpecialIsValidName(w.connection, "orders", 0);
         return false;
       },
       nullptr},
      {"cmgIsReservedWord",
       [](World& w) {
         cmgIsReservedWord(w.connection, "select", 1);
         return false;
       },
       nullptr},
      {"cmgSpecialIsReservedWord",
       [](World&) {
         cmgSpecialIsReservedWord("table");
         return false;
       },
       nullptr},
      {"cmgMakeValidNameSized",
       [](World& w) {
         // The function works on the name in place, so it is copied into a writable buffer and not
         // passed as a literal. The name contains a quote, a dot and a blank. The 4096 is the full
         // size of the buffer and has to follow it if that changes.
         std::strcpy(bufA(), "my\"table.x y");
         return failed(cmgMakeValidNameSized(w.connection, bufA(), 4096, 0));
       },
       nullptr},
      {"cmgMakeValidName",
       [](World& w) {
         // Copied again and not taken from the row before, which may have changed the buffer or
         // may not have run.
         std::strcpy(bufA(), "my\"table.x y");
         cmgMakeValidName(w.connection, bufA(), 0);
         return false;
       },
       nullptr},
      {"cmgTableNameParseSized",
       [](World& w) {
         // The text has all the parts a table name can have here: a qualifier, a quoted name, an
         // alias and a further table after the comma. Inside the quotes "" stands for one quote,
         // so the name is ta"ble. The cursor is a local variable passed by address, so the
         // function can move it while the text stays unchanged.
         const char* cursor = "main.\"ta\"\"ble\" t, other";
         uint16_t flags = 0;
         return failed(cmgTableNameParseSized(w.connection, &cursor, bufA(), 1024, bufB(), 1024,
                                              buffers.c, 1024, &flags, buffers.d, 1024));
       },
       nullptr},
      {"cmgTableNameParse",
       [](World& w) {
         // This form receives no sizes, so room for the four results rests on the buffers being
         // large enough, and each result needs a buffer of its own.
         const char* cursor = "main.\"ta\"\"ble\" t, other";
         uint16_t flags = 0;
         return failed(cmgTableNameParse(w.connection, &cursor, bufA(), bufB(), buffers.c, &flags,
                                         buffers.d));
       },
       nullptr},
      {"cmgTableNameConstructSized",
       [](World& w) {
         // The opposite direction of the parse rows: the name is given with its single bare quote,
         // and the quoted form is left to the function.
         return failed(
             cmgTableNameConstructSized(w.connection, "main", "", "ta\"ble", 1, bufA(), 4096));
       },
       nullptr},
      {"cmgTableNameConstruct",
       [](World& w) {
         cmgTableNameConstruct(w.connection, "main", "", "ta\"ble", 1, bufA());
         return false;
       },
       nullptr},
      {"cmgFindCi",
       [](World&) {
         cmgFindCi("select x", "X");
         return false;
       },
       nullptr},
      // Connection settings.
      {"cmgSetQueryTimeout",
       [](World& w) {
         // This row and the setters after it work on the shared connection and not on a scratch
         // one. A value set here can stay in force for later rows, so something that limits rows
         // or time would also affect them.
         cmgSetQueryTimeout(w.connection, 0);
         return false;
       },
       nullptr},
      {"cmgGetQueryTimeout",
       [](World& w) {
         cmgGetQueryTimeout(w.connection);
         return false;
       },
       nullptr},
      {"cmgSetMaxRows",
       [](World& w) {
         cmgSetMaxRows(w.connection, 0);
         return false;
       },
       nullptr},
      {"cmgGetMaxRows",
       [](World& w) {
         uint32_t v = 0;
         cmgGetMaxRows(w.connection, &v);
         return false;
       },
       nullptr},
      {"cmgSetLockOptions",
       [](World& w) {
         cmgSetLockOptions(w.connection, 0);
         return false;
       },
       nullptr},
      {"cmgGetLockOptions",
       [](World& w) {
         uint16_t v = 0;
         cmgGetLockOptions(w.connection, &v);
         return false;
       },
       nullptr},
      {"cmgSetAutoUpdate",
       [](World& w) {
         cmgSetAutoUpdate(w.connection, 0);
         return false;
       },
       nullptr},
      {"cmgGetAutoUpdate",
       [](World& w) {
         uint16_t v = 0;
         cmgGetAutoUpdate(w.connection, &v);
         return false;
       },
       nullptr},
      {"cmgSetCursorOptions",
       [](World& w) {
         cmgSetCursorOptions(w.connection, 0);
         return false;
       },
       nullptr},
      {"cmgGetCursorOptions",
       [](World& w) {
         cmgGetCursorOptions(w.connection);
         return false;
       },
       nullptr},
      {"cmgSetOneHstmtOptions",
       [](World& w) {
         cmgSetOneHstmtOptions(w.connection, 0);
         return false;
       },
       nullptr},
      {"cmgGetOneHstmtOptions",
       [](World& w) {
         cmgGetOneHstmtOptions(w.connection);
         return false;
       },
       nullptr},
      {"cmgLiteralPrefix",
       [](World& w) {
         cmgLiteralPrefix(w.connection, SQL_VARCHAR);
         return false;
       },
       nullptr},
      {"cmgLiteralSuffix",
       [](World& w) {
         cmgLiteralSuffix(w.connection, SQL_VARCHAR);
         return false;
       },
       nullptr},
      {"cmgProcessEsc",
       [](World& w) {
         cmgProcessEsc(w.connection, 1);
         return false;
       },
       nullptr},
      {"cmgGetTableCaching",
       [](World& w) {
         uint16_t v = 0;
         cmgGetTableCaching(w.connection, &v);
         return false;
       },
       nullptr},
      {"cmgSetTableCaching", [](World& w) { return failed(cmgSetTableCaching(w.connection, 0)); },
       nullptr},
      {"cmgSetTableCacheFile",
       [](World& w) { return failed(cmgSetTableCacheFile(w.connection, "/nonexistent/x.cache")); },
       nullptr},
      {"cmgGetTableCacheFileSized",
       [](World& w) { return failed(cmgGetTableCacheFileSized(w.connection, bufA(), 4096)); },
       nullptr},
      {"cmgGetTableCacheFile",
       [](World& w) {
         cmgGetTableCacheFile(w.connection, bufA());
         return false;
       },
       nullptr},
      {"cmgListBoxNames", [](World& w) { return failed(listAllNames(w, CMG_KIND_TABLE)); },
       nullptr},
      {"cmgCloseListBoxNames",
       [](World& w) {
         // One listing call is made and its cursor handed to the close while the listing may still
         // be under way. This is the case of a caller that stops early, where listAllNames runs to
         // the end.
         void* cursor = nullptr;
         NameBuffers b;
         uint16_t kinds = CMG_KIND_TABLE;
         (void)cmgListBoxNames(nullptr, &cursor, w.connection, 0, b.q, b.o, b.n, b.r, &kinds);
         return failed(cmgCloseListBoxNames(nullptr, &cursor, w.connection));
       },
       nullptr},
      {"cmgLBProcNames",
       [](World& w) {
         // The same loop as in listAllNames, written out because this function takes no flags
         // argument. SQLite has no stored procedures, so an empty listing is the ordinary case.
         void* cursor = nullptr;
         NameBuffers b;
         uint16_t kinds = CMG_KIND_PROCEDURE;
         KyStatus status = 0;
         do {
           status = cmgLBProcNames(nullptr, &cursor, w.connection, b.q, b.o, b.n, b.r, &kinds);
         } while (status == 0 && cursor != nullptr);
         return failed(status);
       },
       nullptr},
      {"cmgModifyListBoxCache",
       [](World& w) {
         (void)listAllNames(w, CMG_KIND_TABLE);
         // No such table is created in the database; the name goes to the cache function alone.
         // The full table listing just before it means that a listing has been made on this
         // connection by then.
         const auto* table = reinterpret_cast<const unsigned char*>("zt_boundary_added");
         return failed(cmgModifyListBoxCache(w.connection, 0, nullptr, nullptr, table, nullptr));
       },
       nullptr},
      {"cmgSQLTableInfo",
       [](World& w) {
         // The function takes unsigned characters, so the name is copied. snprintf cuts a name
         // that is too long and still ends it with a zero.
         unsigned char table[CMG_LIST_NAME_SIZE] = {};
         std::snprintf(reinterpret_cast<char*>(table), sizeof table, "%s", w.table.c_str());
         return failed(cmgSQLTableInfo(w.connection, table, 4, ubufA()));
       },
       nullptr},
      {"cmgODBCGetInfo",
       [](World& w) {
         int16_t length = 0;
         return failed(cmgODBCGetInfo(w.connection, SQL_DBMS_NAME, bufA(), 512, &length));
       },
       nullptr},
      {"cmgSetDriverTracefile",
       [](World& w) {
         return failed(cmgSetDriverTracefile(w.connection, "/tmp/zt-boundary.trace"));
       },
       nullptr},
      {"cmgSetDriverTracing", [](World& w) { return failed(cmgSetDriverTracing(w.connection, 0)); },
       nullptr},
      {"cmgSetIsolationLevel",
       [](World& w) { return failed(cmgSetIsolationLevel(w.connection, 0)); }, nullptr},
      {"cmgGetIsolationLevel",
       [](World& w) {
         uint16_t v = 0;
         return failed(cmgGetIsolationLevel(w.connection, &v));
       },
       nullptr},
      {"cmgGetSupportedIsolationLevels",
       [](World& w) {
         uint16_t v = 0;
         return failed(cmgGetSupportedIsolationLevels(w.connection, &v));
       },
       nullptr},
      {"cmgGetConnectOption",
       [](World& w) {
         int32_t v = 0;
         return failed(cmgGetConnectOption(w.connection, SQL_ACCESS_MODE, &v));
       },
       nullptr},
      {"cmgSetConnectOption",
       [](World& w) { return failed(cmgSetConnectOption(w.connection, SQL_ACCESS_MODE, 0)); },
       nullptr},
      {"cmgSetConnectOptionString",
       [](World& w) {
         return failed(cmgSetConnectOptionString(w.connection, SQL_CURRENT_QUALIFIER, "main"));
       },
       nullptr},
      {"cmgGetSetupDialogOptions",
       [](World& w) {
         int32_t v = 0;
         return failed(cmgGetSetupDialogOptions(w.connection, &v));
       },
       nullptr},
      {"cmgSetSetupDialogOptions",
       [](World& w) { return failed(cmgSetSetupDialogOptions(w.connection, "1")); }, nullptr},
      {"cmgGetLogicalValSized",
       [](World& w) { return failed(cmgGetLogicalValSized(w.connection, 'Y', bufA(), 4096)); },
       nullptr},
      {"cmgGetLogicalVal",
       [](World& w) { return failed(cmgGetLogicalVal(w.connection, 'Y', bufA())); }, nullptr},
      {"cmgDlgClearOptions", [](World& w) { return failed(cmgDlgClearOptions(w.connection)); },
       nullptr},
      {"cmgDlgSetOptions", [](World& w) { return failed(cmgDlgSetOptions(w.connection)); },
       nullptr},
      {"cmgDlgBox", [](World& w) { return failed(cmgDlgBox(w.connection)); }, nullptr},
      {"cmgGetFunctions",
       [](World& w) {
         const char* name = nullptr;
         cmgGetFunctions(w.connection, &name);
         return false;
       },
       nullptr},
      {"cmgGetInfoSized",
       [](World& w) { return failed(cmgGetInfoSized(w.connection, 6, bufA(), 4096)); }, nullptr},
      {"cmgGetInfo", [](World& w) { return failed(cmgGetInfo(w.connection, 6, bufA())); }, nullptr},
      {"cmgSetInfo",
       [](World& w) {
         // The value goes through a writable buffer because the argument is not a constant string.
         // In SQLite "main" is the name of the primary database, so the setting names something
         // that exists.
         std::strcpy(bufA(), "main");
         return failed(cmgSetInfo(w.connection, 6, bufA()));
       },
       nullptr},
      // Conversion and formatting.
      {"bcvinit", [](World&) { return failedNumber(bcvinit()); }, nullptr},
      {"bcvpfile", [](World&) { return failedNumber(bcvpfile()); }, nullptr},
      {"bcvGetNumEmp",
       [](World&) {
         bcvGetNumEmp();
         return false;
       },
       nullptr},
      {"bcvGetEmperor",
       [](World&) {
         bcvGetEmperor(1, ubufA(), reinterpret_cast<unsigned char*>(bufB()));
         return false;
       },
       nullptr},
      {"bcvAddEmperor",
       [](World&) {
         uint16_t used = 0;
         bcvAddEmperor(99, ubufA(), reinterpret_cast<unsigned char*>(bufB()), &used);
         return false;
       },
       nullptr},
      {"bcvGetListSep", [](World&) { return failedNumber(bcvGetListSep(ubufA())); }, nullptr},
      {"bcvmskcp",
       [](World&) {
         // A mask of its own, and not w.mask: filling the shared one with a date mask would change
         // the input of the number formatting rows below.
         mask_info m{};
         return failedNumber(bcvmskcp(&m, text("yyyy-mm-dd hh:mm:ss \"at\" [S*100]"), 8, 0));
       },
       nullptr},
      {"bcvmskuncp", [](World& w) { return failedNumber(bcvmskuncp(&w.mask, ubufA())); }, nullptr},
      {"bcvmaxlen",
       [](World&) {
         bcvmaxlen(3, 0x00020008, 1);
         return false;
       },
       nullptr},
      {"bcvtodat",
       [](World&) {
         // The text is 19 characters long: 10 for the date, a blank and 8 for the time. The
         // numbers 19, 1 and 19 cover all of it and have to change with the text. The date is a
         // valid leap day, as 2024 is a leap year. The decimal and float rows follow the same
         // pattern, with 6 for "1234.5" and 4 for "12.5".
         return failedNumber(bcvtodat(ubufA(), text("2024-02-29 10:11:12"), 19, 1, 19, 0));
       },
       nullptr},
      {"bcvtodec",
       [](World&) { return failedNumber(bcvtodec(ubufA(), 0x00020008, text("1234.5"), 6, 1, 6)); },
       nullptr},
      {"bcvtof64",
       [](World&) {
         double d = 0;
         return failedNumber(bcvtof64(&d, text("12.5"), 4, 1, 4));
       },
       nullptr},
      {"bcvtof32",
       [](World&) {
         float f = 0;
         return failedNumber(bcvtof32(&f, text("12.5"), 4, 1, 4));
       },
       nullptr},
      {"bcvtos32",
       [](World&) {
         // The same variable is source and target, so this is a conversion in place.
         int32_t v = 7;
         return failedNumber(bcvtos32(&v, reinterpret_cast<U>(&v), 4, 4, 0));
       },
       nullptr},
      {"bcvtos16",
       [](World&) {
         // Four bytes go in and two come out. The value 7 fits, while one above 32767 would not.
         int32_t v = 7;
         int16_t out = 0;
         return failedNumber(bcvtos16(&out, reinterpret_cast<U>(&v), 4, 4, 0));
       },
       nullptr},
      {"bcvValidateDecimal",
       [](World&) {
         const unsigned char packed[] = {0x12, 0x3C};
         return failedNumber(bcvValidateDecimal(packed, 2));
       },
       nullptr},
      {"bcvHexify",
       [](World&) {
         bcvHexify(ubufA(), text("ab"), 2);
         return false;
       },
       nullptr},
      {"bcvDehexify",
       [](World&) {
         // The text is the hex form of the input of the row above: 'a' is 61 and 'b' is 62 in
         // ASCII, so four digits stand for two bytes.
         bcvDehexify(ubufA(), text("6162"), 4);
         return false;
       },
       nullptr},
      {"bcvUSToLocal",
       [](World&) {
         // The mask is an array and not a pointer to a literal, because the parameter is not const
         // and writing into a literal is undefined.
         unsigned char m[] = "#,##0.00";
         return failedNumber(bcvUSToLocal(ubufA(), m, 7, 0));
       },
       nullptr},
      {"bcvLocalToUS",
       [](World&) {
         unsigned char m[] = "#,##0.00";
         return failedNumber(bcvLocalToUS(ubufA(), m, 7, 0));
       },
       nullptr},
      {"bcvtochr",
       [](World& w) {
         // The number is passed as raw bytes, and the 8 is the size of a double. Under the mask
         // "#,##0.00" the value 1234.5 reads 1,234.50, which is the text the bcvchrto row converts
         // back.
         const double d = 1234.5;
         int32_t length = 0;
         return failedNumber(bcvtochr(ubufA(), &length, reinterpret_cast<U>(&d), 8, &w.mask));
       },
       nullptr},
      {"bcvtochrn",
       [](World& w) {
         // The sized form of the call above. The 64 is the room it may use, well below the 4096
         // bytes the buffer has.
         const double d = 1234.5;
         int32_t length = 0;
         return failedNumber(bcvtochrn(ubufA(), 64, &length, reinterpret_cast<U>(&d), 8, &w.mask));
       },
       nullptr},
      {"bcvchrto",
       [](World& w) {
         // The length 8 counts every character of "1,234.50", including the comma and the point.
         int32_t length = 0;
         return failedNumber(bcvchrto(ubufA(), &length, text("1,234.50"), 8, &w.mask));
       },
       nullptr},
      {"bcvsize",
       [](World& w) {
         uint16_t chars = 0, a = 0, b = 0;
         return failedNumber(bcvsize(bcvFixedPitchDC(), &w.mask, &chars, &a, &b));
       },
       nullptr},
      {"bcvFixedPitchDC",
       [](World&) {
         bcvFixedPitchDC();
         return false;
       },
       nullptr},
      // Types.
      {"sqlConvertToODBC",
       [](World&) {
         sqlConvertToODBC(text("[D 1996-01-31]"), ubufA());
         return false;
       },
       nullptr},
      {"sqlODBCtoSQLdatatype",
       [](World&) {
         sqlODBCtoSQLdatatype(SQL_VARCHAR);
         return false;
       },
       nullptr},
      {"sqlXferLen",
       [](World&) {
         sqlXferLen(SQL_DECIMAL, 10, 10, 2);
         return false;
       },
       nullptr},
      {"sqlDBColType",
       [](World& w) {
         sqlDBColType(w.environment, SQL_VARCHAR, 0, 2, "VARCHAR");
         return false;
       },
       nullptr},
      {"sqlGetXferType_Length",
       [](World& w) {
         uint16_t type = 0;
         uint32_t length = 0;
         return failed(sqlGetXferType_Length(w.connection, SQL_VARCHAR, "VARCHAR", 20, 20, 0, &type,
                                             &length));
       },
       nullptr},
      {"sqlfldtoODBCprecision",
       [](World& w) {
         // Reads a field of the shared query, so this row needs a World whose constructor ran to
         // its end.
         sqlfldtoODBCprecision(w.query->fields[0]);
         return false;
       },
       nullptr},
      {"sqlLookupHdbc",
       [](World& w) {
         ZtHdbc hdbc = nullptr;
         return failed(sqlLookupHdbc(w.connection, &hdbc, w.query->hstmt));
       },
       nullptr},
      {"sqlDropHstmtLock",
       [](World& w) {
         // In ODBC the option SQL_CLOSE ends the cursor and keeps the statement handle, unlike
         // SQL_DROP. The query record therefore stays in World, and clearScratch closes it
         // afterwards. The sqlDropHstmt row works the same way.
         const KyStatus status = sqlDropHstmtLock(w.connection, w.scratchQuery->hstmt, SQL_CLOSE);
         return failed(status);
       },
       openScratchQuery},
      {"sqlDropHstmt",
       [](World& w) {
         return failed(sqlDropHstmt(w.connection, w.scratchQuery->hstmt, SQL_CLOSE));
       },
       openScratchQuery},
      {"sqlFreeSqlfld",
       [](World&) {
         sqlFreeSqlfld(nullptr, 0);
         return false;
       },
       nullptr},
      {"sqlAllocateRecordBuf",
       [](World& w) { return failed(sqlAllocateRecordBuf(w.scratchQuery)); }, openScratchQuery},
      {"sqlColDBTypeName",
       [](World& w) {
         int16_t length = 0;
         return failed(sqlColDBTypeName(w.query, 1, bufA(), 256, &length));
       },
       nullptr},
      {"sqlColSearchable", [](World& w) { return failed(sqlColSearchable(w.query, 1)); }, nullptr},
      {"sqlColKeySearchable", [](World& w) { return failed(sqlColKeySearchable(w.query, 1)); },
       nullptr},
      // The query's life.
      {"sqlOpen",
       [](World& w) {
         return failed(sqlOpen(w.connection, nullptr, w.text.c_str(), 0, 8, 8, &w.scratchQuery));
       },
       [](World& w) { w.text = "SELECT name FROM " + w.table; }},
      {"sqlOpenParse", [](World& w) { return failed(sqlOpenParse(w.scratchQuery)); },
       [](World& w) {
         // Opened but neither parsed nor executed, so that the parse is left to the call. The list
         // holds a plain column and an expression, and the condition has a marker.
         const std::string select = "SELECT name, id + 1 FROM " + w.table + " WHERE id = ?";
         (void)sqlOpen(w.connection, nullptr, select.c_str(), 0, 0, 0, &w.scratchQuery);
       }},
      {"sqlClose",
       [](World& w) {
         // As with cmgTerm, the pointer leaves World before the call and returns on failure, so
         // the query is closed once.
         sql_qry* q = w.scratchQuery;
         w.scratchQuery = nullptr;
         const KyStatus status = sqlClose(q);
         if (status != 0) w.scratchQuery = q;
         return failed(status);
       },
       openScratchQuery},
      {"sqlCloseQuery", [](World& w) { return failed(sqlCloseQuery(w.scratchQuery)); },
       openScratchQuery},
      {"sqlCloseForReExecute",
       [](World& w) { return failed(sqlCloseForReExecute(w.scratchQuery)); }, openScratchQuery},
      {"sqlCloseTruncate", [](World& w) { return failed(sqlCloseTruncate(w.scratchQuery, 1)); },
       openScratchQuery},
      {"sqlFreeParams",
       [](World& w) {
         sqlFreeParams(w.scratchQuery);
         return false;
       },
       openScratchQuery},
      // Parameters.
      {"sqlInitParam", [](World& w) { return failed(sqlInitParam(w.scratchQuery, 1, 4, 4, 0)); },
       openParamQuery},
      {"sqlSetParamNull",
       [](World& w) { return failed(sqlSetParamNull(w.scratchQuery, 2, 2, 20, 0)); },
       openParamQuery},
      {"sqlBindSetParam",
       [](World& w) {
         // Static, because a bound parameter may be read later than the bind, when the query is
         // executed, and the query outlives this lambda. Locals would be gone by then.
         static int32_t value = 2;
         static int32_t length = 4;
         return failed(sqlBindSetParam(w.scratchQuery, 1, 0, &value, 4, &length, 0));
       },
       openParamQuery},
      {"sqlODBCBindParam",
       [](World& w) {
         // Static for the same reason as in sqlBindSetParam. The length is pointer-sized here, as
         // ODBC length indicators are on 64-bit platforms, and not the 32-bit one of that row, so
         // the two are not interchangeable.
         static int32_t value = 2;
         static intptr_t length = 4;
         return failed(
             sqlODBCBindParam(w.scratchQuery, 1, &value, &length, 10, 0, SQL_C_LONG, SQL_INTEGER));
       },
       openParamQuery},
      {"sqlSetParamIOType",
       [](World& w) { return failed(sqlSetParamIOType(w.scratchQuery, 1, 2)); }, openParamQuery},
      {"sqlClearParam",
       [](World& w) {
         // A value is bound first so that there is something to clear. The status of the bind is
         // dropped; the row reports the clearing alone.
         static int32_t value = 2;
         static int32_t length = 4;
         (void)sqlBindSetParam(w.scratchQuery, 1, 0, &value, 4, &length, 0);
         return failed(sqlClearParam(w.scratchQuery, 1));
       },
       openParamQuery},
      {"sqlParamNum",
       [](World& w) {
         uint16_t number = 0;
         return failed(sqlParamNum(w.scratchQuery, "who", &number));
       },
       openParamQuery},
      {"sqlXSetParam",
       [](World& w) {
         // The value contains an apostrophe, which would end an SQL string literal early if it
         // were put into the statement without being doubled.
         return failed(sqlXSetParam(w.scratchQuery, nullptr, 1, 0, "who", "O'Neil"));
       },
       openParamQuery},
      {"sqlSetAutoUpdate",
       [](World& w) {
         sqlSetAutoUpdate(w.query, 0);
         return false;
       },
       nullptr},
      {"sqlLogOptions", [](World& w) { return failed(sqlLogOptions(w.scratchQuery, 3)); },
       openScratchQuery},
      {"sqlSetMaxRows", [](World& w) { return failed(sqlSetMaxRows(w.query, 0)); }, nullptr},
      {"sqlXPrepare", [](World& w) { return failed(sqlXPrepare(w.scratchQuery)); },
       [](World& w) {
         // Opened and nothing more, since preparing is the call's own work. The sqlXExecute row
         // leaves its query in the same state.
         const std::string select = "SELECT name FROM " + w.table;
         (void)sqlOpen(w.connection, nullptr, select.c_str(), 0, 0, 0, &w.scratchQuery);
       }},
      {"sqlXExecute", [](World& w) { return failed(sqlXExecute(w.scratchQuery, nullptr)); },
       [](World& w) {
         const std::string select = "SELECT name, id FROM " + w.table + " ORDER BY 2";
         (void)sqlOpen(w.connection, nullptr, select.c_str(), 0, 0, 0, &w.scratchQuery);
       }},
      {"sqlReExecute", [](World& w) { return failed(sqlReExecute(w.scratchQuery)); },
       openScratchQuery},
      {"sqlQueryNow", [](World& w) { return failed(sqlQueryNow(w.scratchQuery, w.text.c_str())); },
       [](World& w) {
         // The query already has a result when the call gives it a new statement, so this covers
         // replacing a statement on a query in use and not just a first run.
         openScratchQuery(w);
         w.text = "SELECT id FROM " + w.table;
       }},
      {"sqlXMoreResults", [](World& w) { return failed(sqlXMoreResults(w.scratchQuery)); },
       openScratchQuery},
      {"sqlXNativeSQL",
       [](World& w) {
         // Starts as null so that the free below is valid when the call fails and writes nothing:
         // sqlFreeText accepts null, as its own row shows.
         char* native = nullptr;
         const KyStatus status = sqlXNativeSQL(w.query, &native);
         sqlFreeText(native);
         return failed(status);
       },
       nullptr},
      {"sqlSubstitute",
       [](World& w) {
         char* substituted = sqlSubstitute(w.query, "SELECT 1");
         // The answer is noted before the text is freed, because the pointer must not be used
         // after that.
         const bool none = substituted == nullptr;
         sqlFreeText(substituted);
         return none;
       },
       nullptr},
      {"sqlFreeText",
       [](World&) {
         sqlFreeText(nullptr);
         return false;
       },
       nullptr},
      {"sqlXExecDirect",
       [](World& w) { return failed(sqlXExecDirect(w.connection, w.text.c_str())); },
       [](World& w) { w.text = "UPDATE " + w.table + " SET name = name WHERE id = 1"; }},
      // The query model.
      {"sqlSetupColumnInfo", [](World& w) { return failed(sqlSetupColumnInfo(w.scratchQuery)); },
       openScratchQuery},
      {"sqlNames",
       [](World& w) {
         sql_names* tables = nullptr;
         return failed(sqlNames(w.scratchQuery, &tables));
       },
       openScratchQuery},
      {"sqlSelectList", [](World& w) { return failed(sqlSelectList(w.scratchQuery, nullptr, 1)); },
       openScratchQuery},
      {"sqlTableNums", [](World& w) { return failed(sqlTableNums(w.scratchQuery)); },
       openScratchQuery},
      {"sqlMaskSet",
       [](World& w) {
         unsigned char m[] = "#,##0";
         return failed(sqlMaskSet(w.scratchQuery, 0, m));
       },
       openScratchQuery},
      // Breaks and aggregates, on a scratch query with one level on its first column and a
      // total of its first column.
      {"sqlBreak", [](World& w) { return failed(sqlBreak(w.scratchQuery)); }, openScratchQuery},
      {"sqlBreakField", [](World& w) { return failed(sqlBreakField(w.scratchQuery, 0)); },
       openReportQuery},
      {"sqlBreakReset", [](World& w) { return failed(sqlBreakReset(w.scratchQuery, 1)); },
       openReportQuery},
      {"sqlBreakUndoLast", [](World& w) { return failed(sqlBreakUndoLast(w.scratchQuery)); },
       openReportQuery},
      {"sqlBreakResetChildcounts",
       [](World& w) { return failed(sqlBreakResetChildcounts(w.scratchQuery)); }, openReportQuery},
      {"sqlAggCreate",
       [](World& w) {
         // breakNext is the level that sqlBreak added in openReportQuery, so this aggregate
         // belongs to that level, whereas the total made there was given null in its place.
         return failed(
             sqlAggCreate(w.scratchQuery, w.scratchQuery->breakNext, 0, ZT_AGG_MAXIMUM, 1));
       },
       openReportQuery},
      {"sqlAggDelete",
       [](World& w) { return failed(sqlAggDelete(w.scratchQuery, nullptr, 0, ZT_AGG_ALL)); },
       openReportQuery},
      {"sqlAggGetValue",
       [](World& w) {
         // The null, the 0 and ZT_AGG_TOTAL have to match what openReportQuery passed to
         // sqlAggCreate, otherwise the call asks for an aggregate that was not created.
         int32_t length = 0;
         sqlAggGetValue(w.scratchQuery, nullptr, 0, ZT_AGG_TOTAL, ubufA(), &length);
         return false;
       },
       openReportQuery},
      {"sqlAggReset", [](World& w) { return failed(sqlAggReset(w.scratchQuery)); },
       openReportQuery},
      {"sqlCompareQualified",
       [](World& w) {
         sqlCompareQualified(w.connection, text("main.t.id"), text("t.id"), 1);
         return false;
       },
       nullptr},
      {"sqlColumnNumber",
       [](World& w) {
         uint16_t column = 0;
         return failed(sqlColumnNumber(w.query, text("name"), &column));
       },
       nullptr},
      {"sqlJoinExpressions",
       [](World& w) {
         // The expression goes into the first buffer and a result into the second, so the two do
         // not overlap. Both sides use t, the alias in World's own SELECT. The detail text is
         // allocated by the call and freed here.
         std::strcpy(bufA(), "t.id = t.id AND t.name > 'a'");
         unsigned char* detail = nullptr;
         const KyStatus status =
             sqlJoinExpressions(w.query, w.connection, ubufA(),
                                reinterpret_cast<unsigned char*>(bufB()), &detail, nullptr);
         sqlFreeText(reinterpret_cast<char*>(detail));
         return failed(status);
       },
       nullptr},
      {"sqlParse",
       [](World& w) {
         // The two results have different owners: the parse record goes to World and is freed by
         // clearScratch, while the converted text is freed in this row, also after a failure.
         unsigned char* converted = nullptr;
         const KyStatus status =
             sqlParse(w.connection, &w.scratchParse, text(w.text.c_str()), &converted, 0);
         sqlFreeText(reinterpret_cast<char*>(converted));
         return failed(status);
       },
       [](World& w) {
         // One statement brings together an ODBC function escape, a bracketed date, a named marker
         // with a colon and an ORDER BY on a column position, so a single call meets all of these
         // forms.
         w.text = "SELECT a.id, {fn UCASE(a.name)}, [D 1996-01-31] FROM " + w.table +
                  " a WHERE a.id = :x ORDER BY 1";
       }},
      {"sqlParseFree",
       [](World& w) {
         // There is no status to check, so the pointer is cleared in every case and not put back
         // as in the sqlClose row. Without this clearScratch would free the record again.
         sqlParseFree(w.scratchParse);
         w.scratchParse = nullptr;
         return false;
       },
       [](World& w) {
         unsigned char* converted = nullptr;
         (void)sqlParse(w.connection, &w.scratchParse, text("SELECT a FROM b WHERE c = ?"),
                        &converted, 0);
         sqlFreeText(reinterpret_cast<char*>(converted));
       }},
      // The row cache.
      {"sqlXFetch", [](World& w) { return failed(sqlXFetch(w.scratchQuery, 2)); },
       openScratchQuery},
      {"sqlReadToRowNum", [](World& w) { return failed(sqlReadToRowNum(w.query, 3)); }, nullptr},
      {"sqlNumRowsRead",
       [](World& w) {
         uint32_t n = 0;
         return failed(sqlNumRowsRead(w.query, &n));
       },
       nullptr},
      {"sqlRowState",
       [](World& w) {
         int32_t a = 0, b = 0;
         return failed(sqlRowState(w.query, 1, &a, &b));
       },
       nullptr},
      {"sqlOpenSlot", [](World& w) { return failed(sqlOpenSlot(w.scratchQuery, 1)); },
       openScratchQuery},
      {"sqlUniqueColumns",
       [](World& w) {
         char* columns = nullptr;
         bool f =
             failed(sqlUniqueColumns(w.connection, nullptr, nullptr, w.table.c_str(), 0, &columns));
         sqlFreeText(columns);
         return f;
       },
       nullptr},
      {"sqlUniqueWhere",
       [](World& w) {
         char* text = nullptr;
         (void)sqlXFetch(w.query, 1);
         // The condition describes a record, so row 1 is fetched first to make it the current one.
         bool f = failed(sqlUniqueWhere(w.query, &text));
         sqlFreeText(text);
         return f;
       },
       nullptr},
      {"sqlUpdateColumn",
       [](World& w) {
         (void)sqlXFetch(w.scratchQuery, 1);
         // Columns count from 0 here, so 1 is name, while rows count from 1. The 3 is the length
         // of "two". The record with id 2 already has this name, so the data other rows read stays
         // the same.
         return failed(sqlUpdateColumn(w.scratchQuery, 1, "two", 3));
       },
       openScratchQuery},
      {"sqlUpdateRecord",
       [](World& w) {
         // The order is fetch, change, write: the change applies to the fetched row, and the
         // update sends what was changed. Leaving out a step would leave the update without a row
         // or without a change. The outcome of the first two steps is not checked here.
         int32_t rows = 0;
         (void)sqlXFetch(w.scratchQuery, 1);
         (void)sqlUpdateColumn(w.scratchQuery, 1, "two", 3);
         return failed(sqlUpdateRecord(w.scratchQuery, &rows));
       },
       openScratchQuery},
      {"sqlInsertRecord",
       [](World& w) {
         // The scratch result has one row, so slot 2 is a new one behind it. Column 0, the id, is
         // the one filled. The value -1 keeps the inserted record out of w.query, which selects id
         // > 0, although the record stays in the table.
         int32_t id = -1;
         (void)sqlOpenSlot(w.scratchQuery, 2);
         (void)sqlUpdateColumn(w.scratchQuery, 0, &id, sizeof id);
         return failed(sqlInsertRecord(w.scratchQuery, 2, SQL_INSERT_AT));
       },
       openScratchQuery},
      {"sqlDeleteRecord",
       [](World& w) {
         int32_t rows = 0;
         // Marks the id column as a key so that the delete has a column to find the record by.
         // This is done after a successful fetch only, and the flag sits on the scratch query's
         // field, so it goes when that query is closed.
         if (sqlXFetch(w.scratchQuery, 1) == 0) w.scratchQuery->fields[0]->flags |= FLD_KEY;
         return failed(sqlDeleteRecord(w.scratchQuery, &rows));
       },
       openMinusOneQuery},
      {"sqlLogInit", [](World& w) { return failed(sqlLogInit(w.scratchQuery)); }, openScratchQuery},
      {"sqlGetMemo",
       [](World& w) {
         char* value = nullptr;
         uint16_t length = 0;
         const KyStatus status = sqlGetMemo(w.scratchQuery, 2, &value, &length);
         sqlFreeText(value);
         return failed(status);
       },
       [](World& w) {
         openScratchQuery(w);
         (void)sqlXFetch(w.scratchQuery, 1);
       }},
      {"sqlGetSomeMemo",
       [](World& w) {
         // Asks for 2 bytes although the value "two" has 3, so a part of it is wanted. This
         // function signals failure by a negative result, not by a non-zero status, hence the
         // comparison with 0.
         uint16_t length = 2;
         return sqlGetSomeMemo(w.scratchQuery, 2, bufA(), &length, 1) < 0;
       },
       [](World& w) {
         openScratchQuery(w);
         (void)sqlXFetch(w.scratchQuery, 1);
       }},
      // Query files: prepare writes a file of two parameters; the call reads it or saves over
      // it, then removes it.
      {"sqlReadQueryFile",
       [](World& w) {
         // All three texts start as null and are freed after the call whatever its status, so a
         // read that fails half way does not leave the ones it had already returned.
         unsigned char *statement = nullptr, *description = nullptr, *parameters = nullptr;
         uint16_t count = 0;
         uint32_t end = 0;
         const KyStatus status = sqlReadQueryFile(queryFilePath(w), &statement, &description,
                                                  &parameters, &count, &end);
         for (unsigned char* text : {statement, description, parameters})
           sqlFreeText(reinterpret_cast<char*>(text));
         // The file is removed after the read and also when the read failed, so no run leaves it
         // in the temporary directory.
         unlink(w.text.c_str());
         return failed(status);
       },
       writeScratchQueryFile},
      {"sqlWriteQueryFile",
       [](World& w) {
         // The same path is given both times, so the file that prepare wrote is the one saved
         // over, with a new statement of two lines and the description "New" in place of "Old". It
         // is removed afterwards whether or not the write succeeded.
         uint32_t end = 0;
         const KyStatus status = sqlWriteQueryFile(
             reinterpret_cast<const unsigned char*>("SELECT 2\r\nFROM t"), queryFilePath(w), &end,
             queryFilePath(w), reinterpret_cast<const unsigned char*>("New"), kQueryFileItems);
         unlink(w.text.c_str());
         return failed(status);
       },
       writeScratchQueryFile},
  };
  return calls;
}

}  // namespace

// Builds the table on the first call and returns the same one from then on, so references to its
// rows stay valid until the program ends. The rows hold no state of their own, so tests can share
// them.
const std::vector<ExportCall>& exportCalls() {
  static const std::vector<ExportCall> calls = makeCalls();
  return calls;
}

// The table covers the export list, so a new export cannot skip the boundary tests.
TEST(ExportTable, CoversEveryExportedFunction) {
  // The check runs in one direction: every name in the export list needs a row, but a row whose
  // name is not in the list is not reported. All missing names are collected first so that one run
  // shows them together.
  std::vector<std::string> missing;
  for (const std::string& name : exportedNames()) {
    bool found = false;
    for (const ExportCall& call : exportCalls()) found = found || name == call.name;
    if (!found) missing.push_back(name);
  }
  // Guards the check below. If the list could not be read there would be no names, hence none
  // missing, and the test would pass without having compared anything.
  EXPECT_FALSE(exportedNames().empty());
  std::string list;
  for (const std::string& name : missing) list += name + " ";
  EXPECT_TRUE(missing.empty()) << "exports without a call in the table: " << list;
}

}  // namespace boundary
