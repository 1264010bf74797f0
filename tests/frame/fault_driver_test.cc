// The fault-injection driver itself (tests/support/faultdrv): that each key of its data
// sources changes what it should, through the real driver manager, and that bad keys fail
// the connect by name. The frame's tests and later ones rely on these answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "odbc_test_env.h"

namespace {

using zttest::RawOdbc;

// Holds one connection that a test opens on the data source it needs. Tests that need a second or
// a failing connection create their own RawOdbc beside it.
class FaultDriverTest : public ::testing::Test {
 protected:
  // ASSERT macros return from the function they stand in, which must be void. A failed connect is
  // therefore recorded as a fatal failure, but the calling test goes on to its next line.
  void open(const char* dsn) {
    SQLRETURN rc = odbc_.connect(zttest::faultConnectString(dsn));
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << dsn << ": " << odbc_.describe();
  }

  // Returns the answer as a string and the return code through rc. The buffer starts zeroed, so a
  // call that writes nothing gives an empty string.
  std::string infoText(SQLUSMALLINT type, SQLRETURN* rc) {
    char text[1024] = {};
    SQLSMALLINT length = 0;
    *rc = SQLGetInfo(odbc_.hdbc(), type, text, sizeof text, &length);
    return text;
  }

  RawOdbc odbc_;
};

TEST_F(FaultDriverTest, BadKeysFailTheConnectByName) {
  struct Case {
    const char* dsn;
    const char* textPart;
  };
  // The expected text repeats the key exactly as the data source spells it, FaultInfp included,
  // which shows that the message quotes the key that was read.
  const Case cases[] = {
      {"zt_fault_badkey", "key FaultInfp.SQL_ACTIVE_STATEMENTS of [zt_fault_badkey]: unknown key"},
      {"zt_fault_badvalue",
       "key FaultInfo.SQL_ACTIVE_STATEMENTS of [zt_fault_badvalue]: expected a number"},
  };
  for (const Case& c : cases) {
    // A separate connection for each case keeps the records of one failed connect out of the next
    // count.
    RawOdbc odbc;
    EXPECT_EQ(odbc.connect(zttest::faultConnectString(c.dsn)), SQL_ERROR) << c.dsn;
    std::vector<zttest::OdbcRecord> records = odbc.records();
    ASSERT_EQ(records.size(), 1u) << c.dsn;
    EXPECT_EQ(records[0].state, "08001") << c.dsn;
    EXPECT_NE(records[0].text.find(c.textPart), std::string::npos) << records[0].text;
  }
}

TEST_F(FaultDriverTest, CancelledConnectAnswersNoData) {
  RawOdbc odbc;
  // SQL_NO_DATA is how ODBC reports a connect dialog that the user cancelled. It is neither
  // success nor error, so the object must not count as connected.
  EXPECT_EQ(odbc.connect(zttest::faultConnectString("zt_fault_cancel")), SQL_NO_DATA);
  EXPECT_FALSE(odbc.connected());
  RawOdbc plain;
  // The same answer must come through SQLConnect. ODBC takes non-const SQLCHAR pointers, hence a
  // std::string with writable data() and not a literal.
  std::string dsn = "zt_fault_cancel";
  EXPECT_EQ(SQLConnect(plain.hdbc(), reinterpret_cast<SQLCHAR*>(dsn.data()), SQL_NTS, nullptr, 0,
                       nullptr, 0),
            SQL_NO_DATA);
}

TEST_F(FaultDriverTest, FixedInformationAnswers) {
  open("zt_fault_profile");
  struct NumberCase {
    SQLUSMALLINT type;
    // How many bytes the driver must write for this type: 2 for a 16-bit answer, 4 for a 32-bit
    // one.
    size_t width;
    uint32_t value;
  };
  // The values fill their widths: 0xFFFF uses all 16 bits, 0x10001 would come back as 1 if cut to
  // 16 bits, and 0x88000000 has the top bit set.
  const NumberCase numbers[] = {
      {SQL_ACTIVE_STATEMENTS, 2, 1},
      {SQL_ACTIVE_CONNECTIONS, 2, 1},
      {SQL_STRING_FUNCTIONS, 4, 0x10001},
      {1021, 2, 0xFFFF},
      {1025, 4, 0x88000000},
  };
  for (const NumberCase& c : numbers) {
    unsigned char buffer[8];
    // The filler shows how far the driver wrote. For a 2-byte type, buffer[2] must still be 0xEE
    // after the call.
    std::memset(buffer, 0xEE, sizeof buffer);
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetInfo(odbc_.hdbc(), c.type, buffer, sizeof buffer, &length), SQL_SUCCESS)
        << "type " << c.type;
    uint32_t value = 0;
    // Copies just the answer's bytes into a zeroed integer. For the 2-byte types this gives the
    // right number on a little-endian machine, where the low bytes come first.
    std::memcpy(&value, buffer, c.width);
    EXPECT_EQ(value, c.value) << "type " << c.type;
    EXPECT_EQ(buffer[c.width], 0xEE) << "type " << c.type << " wrote past its width";
  }
  struct TextCase {
    SQLUSMALLINT type;
    const char* text;
  };
  // A single blank as the quote character is ODBC's way of saying that quoted identifiers are not
  // supported, so it must arrive as a blank and not as an empty string.
  const TextCase texts[] = {
      {SQL_IDENTIFIER_QUOTE_CHAR, " "}, {1011, "PIVOT,UNPIVOT"}, {1023, "HOLDLOCK"}};
  for (const TextCase& c : texts) {
    SQLRETURN rc = SQL_ERROR;
    EXPECT_EQ(infoText(c.type, &rc), c.text) << "type " << c.type;
    EXPECT_EQ(rc, SQL_SUCCESS) << "type " << c.type;
  }
  SQLRETURN rc = SQL_SUCCESS;
  // The text is ignored; this call is made for its return code and for the record it leaves on the
  // connection.
  infoText(1024, &rc);
  EXPECT_EQ(rc, SQL_ERROR);
  std::vector<zttest::OdbcRecord> records = odbc_.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].state, "S1096");
  // Types without a key are the real driver's.
  EXPECT_EQ(infoText(SQL_DRIVER_ODBC_VER, &rc), "03.00");
}

TEST_F(FaultDriverTest, TextAnswersAreCutToTheBuffer) {
  open("zt_fault_profile");
  // Six bytes hold "PIVOT" and its terminator. The length must still be that of the whole answer
  // "PIVOT,UNPIVOT", 5 + 1 + 7 = 13, so that a caller can tell how large a buffer it needs.
  char small[6];
  // Without a terminator from the driver, the string comparison below would run into these bytes.
  std::memset(small, 'x', sizeof small);
  SQLSMALLINT length = 0;
  EXPECT_EQ(SQLGetInfo(odbc_.hdbc(), 1011, small, sizeof small, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(small, "PIVOT");
  EXPECT_EQ(length, 13);
  std::vector<zttest::OdbcRecord> records = odbc_.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].state, "01004");
}

TEST_F(FaultDriverTest, ReportsTheConnectStringItReceived) {
  // The additional UID shows that attributes beyond the data source's name reach the driver
  // unchanged and in order.
  const std::string connectString = zttest::faultConnectString("zt_fault_plain") + ";UID=zt_user";
  SQLRETURN rc = odbc_.connect(connectString);
  ASSERT_TRUE(SQL_SUCCEEDED(rc)) << odbc_.describe();
  EXPECT_EQ(zttest::faultReceivedConnectString(odbc_.hdbc()), connectString);
  RawOdbc other;
  // SQLConnect passes three separate arguments instead of a string. The driver reports them as DSN
  // and UID, and the password must not appear in what it reports.
  std::string dsn = "zt_fault_plain", user = "zt_user", password = "zt_secret";
  ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(other.hdbc(), reinterpret_cast<SQLCHAR*>(dsn.data()),
                                       SQL_NTS, reinterpret_cast<SQLCHAR*>(user.data()), SQL_NTS,
                                       reinterpret_cast<SQLCHAR*>(password.data()), SQL_NTS)));
  char text[256] = {};
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLGetInfo(other.hdbc(), 1900, text, sizeof text, &length), SQL_SUCCESS);
  EXPECT_STREQ(text, "DSN=zt_fault_plain;UID=zt_user");
  // This handle was connected by a direct SQLConnect call, so the test also disconnects it
  // directly.
  SQLDisconnect(other.hdbc());
}

TEST_F(FaultDriverTest, FunctionAnswers) {
  open("zt_fault_profile");
  struct Case {
    SQLUSMALLINT id;
    SQLUSMALLINT supported;
  };
  // The three ways to ask must agree: one function at a time, the ODBC 2 array and the ODBC 3
  // bitmap.
  const Case cases[] = {{SQL_API_SQLNATIVESQL, SQL_TRUE},
                        {SQL_API_SQLSETPOS, SQL_FALSE},
                        {SQL_API_SQLEXECDIRECT, SQL_TRUE}};
  // ODBC 2 defines this array as 100 entries indexed by function id, so a case added here needs an
  // id below 100 to be looked up in it.
  SQLUSMALLINT all[100] = {};
  ASSERT_EQ(SQLGetFunctions(odbc_.hdbc(), SQL_API_ALL_FUNCTIONS, all), SQL_SUCCESS);
  // A bitmap with 16 functions to a word. SQL_FUNC_EXISTS finds id 68, SQLSetPos, in word 4 at bit
  // 4.
  SQLUSMALLINT bits[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
  ASSERT_EQ(SQLGetFunctions(odbc_.hdbc(), SQL_API_ODBC3_ALL_FUNCTIONS, bits), SQL_SUCCESS);
  for (const Case& c : cases) {
    // 99 is neither SQL_TRUE nor SQL_FALSE, so an answer that was never written does not pass.
    SQLUSMALLINT one = 99;
    ASSERT_EQ(SQLGetFunctions(odbc_.hdbc(), c.id, &one), SQL_SUCCESS) << "function " << c.id;
    EXPECT_EQ(one, c.supported) << "function " << c.id;
    EXPECT_EQ(all[c.id], c.supported) << "function " << c.id;
    EXPECT_EQ(SQL_FUNC_EXISTS(bits, c.id), c.supported) << "function " << c.id;
  }
}

TEST_F(FaultDriverTest, NativeSqlTranslations) {
  open("zt_fault_profile");
  struct Case {
    const char* input;
    SQLRETURN rc;
    const char* output;
  };
  // A translation is a fixed text chosen by how the input begins. The second row has leading
  // blanks, a capital OJ and tables a and b, yet must give the same T1, T2 text as the first:
  // blanks and case do not count in the match, and the rest of the input is not used.
  const Case cases[] = {
      {"{oj T1 LEFT OUTER JOIN T2 ON T1.f1 = T2.f2}", SQL_SUCCESS, "T1, T2 WHERE T1.f1 *= T2.f2"},
      {"  {OJ a LEFT OUTER JOIN b ON a.x = b.y}", SQL_SUCCESS, "T1, T2 WHERE T1.f1 *= T2.f2"},
      {"{L 0}", SQL_SUCCESS, "0"},
      {"{L 1}", SQL_SUCCESS, "1"},
      {"{fn ASCII(t)} {fn UCASE(t)} ", SQL_SUCCESS, "ASCII(t) UPPER(t) "},
      {"{fn ABS(t)} {fn PI()} ", SQL_ERROR, ""},
      {"SELECT 1", SQL_SUCCESS, "SELECT 1"},  // no rule: the real driver's answer
  };
  for (const Case& c : cases) {
    std::string input = c.input;
    // Zeroed for each case, so the row that fails can expect an empty output.
    char output[1024] = {};
    SQLINTEGER length = 0;
    EXPECT_EQ(SQLNativeSql(odbc_.hdbc(), reinterpret_cast<SQLCHAR*>(input.data()), SQL_NTS,
                           reinterpret_cast<SQLCHAR*>(output), sizeof output, &length),
              c.rc)
        << c.input;
    EXPECT_STREQ(output, c.output) << c.input;
    if (c.rc == SQL_ERROR) {
      // Read before the loop goes on, because the next ODBC call on the connection replaces its
      // diagnostics.
      std::vector<zttest::OdbcRecord> records = odbc_.records();
      ASSERT_EQ(records.size(), 1u) << c.input;
      EXPECT_EQ(records[0].state, "S1000") << c.input;
    }
  }
  // A translation longer than any line: cut to the buffer, its whole length reported.
  std::string grow = "SELECT 'grow'";
  // One byte goes to the terminator, so 65434 of the 70000 characters fit. The filler 'x' differs
  // from the translation's 'y', which makes bytes the driver did not write visible.
  std::vector<char> big(65435, 'x');
  SQLINTEGER bigLength = 0;
  EXPECT_EQ(SQLNativeSql(odbc_.hdbc(), reinterpret_cast<SQLCHAR*>(grow.data()), SQL_NTS,
                         reinterpret_cast<SQLCHAR*>(big.data()),
                         static_cast<SQLINTEGER>(big.size()), &bigLength),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(bigLength, 70000);
  EXPECT_EQ(std::string(big.data()), std::string(65434, 'y'));
  // Takes the truncation record of this call, so that the single record counted at the end belongs
  // to the next call.
  odbc_.records();
  std::string input = "{oj T1 LEFT OUTER JOIN T2 ON T1.f1 = T2.f2}";
  // Eight bytes hold the seven characters "T1, T2 " and a terminator. The full translation has 27
  // characters, and that is the length to report.
  char small[8];
  SQLINTEGER length = 0;
  EXPECT_EQ(SQLNativeSql(odbc_.hdbc(), reinterpret_cast<SQLCHAR*>(input.data()), SQL_NTS,
                         reinterpret_cast<SQLCHAR*>(small), sizeof small, &length),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(small, "T1, T2 ");
  EXPECT_EQ(length, 27);
  std::vector<zttest::OdbcRecord> records = odbc_.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].state, "01004");
}

TEST_F(FaultDriverTest, ConnectionOptionsAreStoredAndReadBack) {
  open("zt_fault_plain");
  char text[] = "driver option text";
  // The option's value is an integer parameter that may carry a pointer. For 1041 it is the
  // address of a text, for 1042 and 1040 the number itself.
  ASSERT_EQ(SQLSetConnectOption(odbc_.hdbc(), 1041, reinterpret_cast<SQLULEN>(text)), SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectOption(odbc_.hdbc(), 1042, 4242), SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectOption(odbc_.hdbc(), 1040, 1), SQL_SUCCESS);
  // SQLGetConnectOption takes no buffer size, so the caller has to provide the maximum that ODBC
  // defines for option strings.
  char readText[SQL_MAX_OPTION_STRING_LENGTH] = {};
  ASSERT_EQ(SQLGetConnectOption(odbc_.hdbc(), 1041, readText), SQL_SUCCESS);
  EXPECT_STREQ(readText, text);
  struct Case {
    SQLUSMALLINT option;
    uint32_t value;
  };
  // 1045 was not set before, so it must read back as 0.
  for (const Case& c : {Case{1042, 4242}, Case{1040, 1}, Case{1045, 0}}) {
    // The driver must write 32 bits into this 64-bit variable. For 1042 the low half becomes 4242
    // while the upper half keeps 0xDEADBEEF; this split assumes a little-endian machine.
    SQLULEN value = 0xDEADBEEF'DEADBEEF;
    ASSERT_EQ(SQLGetConnectOption(odbc_.hdbc(), c.option, &value), SQL_SUCCESS);
    EXPECT_EQ(static_cast<uint32_t>(value), c.value) << "option " << c.option;
    EXPECT_EQ(value >> 32, 0xDEADBEEFu) << "option " << c.option << " wrote more than 32 bits";
  }
}

TEST_F(FaultDriverTest, StatementOptionsGiveRowCountAndRowId) {
  open("zt_fault_plain");
  const std::string table = zttest::uniqueName("zt_fault_rows");
  SQLRETURN rc = odbc_.exec("DROP TABLE IF EXISTS " + table);
  // SQLite numbers an INTEGER PRIMARY KEY itself, so the three inserts into the empty table get
  // ids 1, 2 and 3. The last one is the row id expected below.
  ASSERT_TRUE(SQL_SUCCEEDED(odbc_.exec("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, v)")));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(SQL_SUCCEEDED(odbc_.exec("INSERT INTO " + table + " (v) VALUES ('x')")));
  }
  SQLHSTMT query = SQL_NULL_HSTMT;
  ASSERT_TRUE(SQL_SUCCEEDED(odbc_.exec("SELECT * FROM " + table, &query)));
  // Setting option 1047 passes the address of a counter, which the driver fills during the call: a
  // set that returns a value. The second element is a guard that shows a write of more than 32
  // bits.
  uint32_t rows[2] = {0, 0xA5A5A5A5};
  EXPECT_EQ(SQLSetStmtOption(query, 1047, reinterpret_cast<SQLULEN>(&rows[0])), SQL_SUCCESS);
  EXPECT_EQ(rows[0], 3u);
  EXPECT_EQ(rows[1], 0xA5A5A5A5u);
  // The same guard for the row id, which is read with a get instead of a set.
  int32_t rowId[2] = {0, 0x5A5A5A5A};
  EXPECT_EQ(SQLGetStmtOption(query, 1048, &rowId[0]), SQL_SUCCESS);
  EXPECT_EQ(rowId[0], 3);
  EXPECT_EQ(rowId[1], 0x5A5A5A5A);
  // Unlike the two options above, 1043 is here an ordinary number that is kept for the statement
  // and read back.
  ASSERT_EQ(SQLSetStmtOption(query, 1043, 99), SQL_SUCCESS);
  SQLULEN value = 0;
  ASSERT_EQ(SQLGetStmtOption(query, 1043, &value), SQL_SUCCESS);
  EXPECT_EQ(value, 99u);
  rc = odbc_.exec("DROP TABLE " + table);
  EXPECT_TRUE(SQL_SUCCEEDED(rc));
}

// A fault for one option hits only that option; the call still counts for the function.
TEST_F(FaultDriverTest, OptionFaultsByOptionNumber) {
  open("zt_fault_option");
  // Two rounds, because a fault given by option without a call number must strike again and not be
  // used up by the first call.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(SQLSetConnectOption(odbc_.hdbc(), 1042, 5), SQL_ERROR) << "call " << i + 1;
    std::vector<zttest::OdbcRecord> records = odbc_.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].state, "S1009");
  }
  SQLULEN value = 0;
  // Gets have faults of their own: reading 1044 fails, while 1042, whose set fails, can still be
  // read.
  EXPECT_EQ(SQLGetConnectOption(odbc_.hdbc(), 1044, &value), SQL_ERROR);
  EXPECT_EQ(SQLGetConnectOption(odbc_.hdbc(), 1042, &value), SQL_SUCCESS);
  EXPECT_EQ(value, 0u) << "a failed set must store nothing";
  // The two sets of 1042 were calls 1 and 2 of SQLSetConnectOption: this is call 3.
  static char text[] = "x";
  EXPECT_EQ(SQLSetConnectOption(odbc_.hdbc(), 1041, reinterpret_cast<SQLULEN>(text)), SQL_ERROR);
  std::vector<zttest::OdbcRecord> records = odbc_.records();
  // Two records, where the fault of option 1042 gave one: this failure comes from the call's
  // number and not from its option.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text, "Option value is out of range");
}

// What the options carried when they were set, read through their pointers at that moment.
TEST_F(FaultDriverTest, OptionLogSaysWhatEachSetPassed) {
  open("zt_fault_plain");
  // These local types repeat the memory layout that the driver reads through the option's pointer.
  // Field order and widths must match the driver's own, or the log shows wrong values. This one
  // goes with connection option 1044.
  struct DialogPair {
    void* window;
    const char* text;
  };
  // Passed with statement options 1042 and 1050.
  struct StagePair {
    int16_t code;
    int16_t column;
  };
  // Passed with statement option 1043. Here length says how many bytes value has, or SQL_NTS for a
  // terminated text.
  struct StagedValue {
    int16_t cType;
    void* value;
    int32_t length;
    int16_t column;
  };
  char text[] = "option text";
  // An invented window handle. The log prints its number, and nothing may dereference it.
  DialogPair dialog{reinterpret_cast<void*>(0x1234), "setup"};
  StagePair stage{1040, 3};
  char chars[] = "abcdef";
  // Four different bytes, so the log shows their order in memory: 04030201 on a little-endian
  // machine.
  int32_t integer = 0x01020304;
  // Covers the ways a value can be given: a length of 3 cuts "abcdef" to "abc", SQL_NTS (-3) takes
  // the whole text, the integer is logged as bytes, and a null pointer is logged as null.
  StagedValue staged[] = {{SQL_C_CHAR, chars, 3, 2},
                          {SQL_C_CHAR, chars, SQL_NTS, 4},
                          {SQL_C_LONG, &integer, 4, 5},
                          {SQL_C_CHAR, nullptr, 0, 6}};
  ASSERT_EQ(SQLSetConnectOption(odbc_.hdbc(), 1041, reinterpret_cast<SQLULEN>(text)), SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectOption(odbc_.hdbc(), 1042, 17), SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectOption(odbc_.hdbc(), 1044, reinterpret_cast<SQLULEN>(&dialog)),
            SQL_SUCCESS);
  // The same number means different things on the two kinds of handle: 1042 was the number 17 on
  // the connection and is the address of a StagePair on a statement.
  SQLHSTMT hstmt = odbc_.newStatement();
  ASSERT_EQ(SQLSetStmtOption(hstmt, 1042, reinterpret_cast<SQLULEN>(&stage)), SQL_SUCCESS);
  for (StagedValue& value : staged) {
    ASSERT_EQ(SQLSetStmtOption(hstmt, 1043, reinterpret_cast<SQLULEN>(&value)), SQL_SUCCESS);
  }
  ASSERT_EQ(SQLSetStmtOption(hstmt, 1040, 9), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtOption(hstmt, 1050, reinterpret_cast<SQLULEN>(&stage)), SQL_SUCCESS);
  // The log is fetched through the connection but also holds what its statements set, in the order
  // of the calls, so moving a set above changes this text.
  EXPECT_EQ(zttest::faultOptionLog(odbc_.hdbc()),
            "connection 1041 'option text'\n"
            "connection 1042 17\n"
            "connection 1044 window=0x1234 text='setup'\n"
            "statement 1042 code=1040 column=3\n"
            "statement 1043 type=1 column=2 length=3 value='abc'\n"
            "statement 1043 type=1 column=4 length=-3 value='abcdef'\n"
            "statement 1043 type=4 column=5 length=4 value=04030201\n"
            "statement 1043 type=1 column=6 length=0 value=null\n"
            "statement 1040 9\n"
            "statement 1050 code=1040 column=3\n");
}

// Standard options the driver keeps itself: the key's value until a set replaces it.
TEST_F(FaultDriverTest, FixedConnectionOptions) {
  open("zt_fault_qualifier");
  char qualifier[SQL_MAX_OPTION_STRING_LENGTH] = {};
  ASSERT_EQ(SQLGetConnectOption(odbc_.hdbc(), SQL_CURRENT_QUALIFIER, qualifier), SQL_SUCCESS);
  EXPECT_STREQ(qualifier, "/zt/data/file.db");
  // A different path, so the second read proves that the set replaced the data source's value.
  char other[] = "/zt/other.db";
  ASSERT_EQ(
      SQLSetConnectOption(odbc_.hdbc(), SQL_CURRENT_QUALIFIER, reinterpret_cast<SQLULEN>(other)),
      SQL_SUCCESS);
  ASSERT_EQ(SQLGetConnectOption(odbc_.hdbc(), SQL_CURRENT_QUALIFIER, qualifier), SQL_SUCCESS);
  EXPECT_STREQ(qualifier, other);
  SQLULEN isolation = 0;
  ASSERT_EQ(SQLGetConnectOption(odbc_.hdbc(), SQL_TXN_ISOLATION, &isolation), SQL_SUCCESS);
  // 8 is SQL_TXN_SERIALIZABLE, here from the data source; the 2 set below is
  // SQL_TXN_READ_COMMITTED.
  EXPECT_EQ(isolation, 8u);
  ASSERT_EQ(SQLSetConnectOption(odbc_.hdbc(), SQL_TXN_ISOLATION, 2), SQL_SUCCESS);
  ASSERT_EQ(SQLGetConnectOption(odbc_.hdbc(), SQL_TXN_ISOLATION, &isolation), SQL_SUCCESS);
  EXPECT_EQ(isolation, 2u);
  SQLULEN quiet = 0;
  // An option that this data source does not answer fails with S1C00, the ODBC 2 state for a
  // feature the driver does not support.
  EXPECT_EQ(SQLGetConnectOption(odbc_.hdbc(), SQL_QUIET_MODE, &quiet), SQL_ERROR);
  std::vector<zttest::OdbcRecord> records = odbc_.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].state, "S1C00");
}

TEST_F(FaultDriverTest, ProfileKeysFixOptionsAndCounts) {
  open("zt_fault_profile");
  SQLULEN value = 0;
  // Nothing was set in this test, so the 7 comes from the data source.
  ASSERT_EQ(SQLGetConnectOption(odbc_.hdbc(), 1044, &value), SQL_SUCCESS);
  EXPECT_EQ(value, 7u);
  SQLHSTMT query = SQL_NULL_HSTMT;
  ASSERT_TRUE(SQL_SUCCEEDED(odbc_.exec("SELECT 1", &query)));
  uint32_t rows = 0;
  EXPECT_EQ(SQLSetStmtOption(query, 1047, reinterpret_cast<SQLULEN>(&rows)), SQL_SUCCESS);
  // The query has a single row; the data source's fixed count of 250 takes the place of the real
  // one.
  EXPECT_EQ(rows, 250u);
}

TEST_F(FaultDriverTest, OneConnectionPerDataSource) {
  open("zt_fault_profile");
  {
    // The block ends this object's life before the later connects, so the refused attempt cannot
    // influence them.
    RawOdbc second;
    EXPECT_EQ(second.connect(zttest::faultConnectString("zt_fault_profile")), SQL_ERROR);
    std::vector<zttest::OdbcRecord> records = second.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].state, "08004");
  }
  RawOdbc other;
  // The limit counts per data source: zt_fault_plain still accepts a connection while
  // zt_fault_profile is full.
  EXPECT_TRUE(SQL_SUCCEEDED(other.connect(zttest::faultConnectString("zt_fault_plain"))));
  // Gives the one place back. The third connect below succeeds because of this, so the order of
  // the two matters.
  ASSERT_EQ(SQLDisconnect(odbc_.hdbc()), SQL_SUCCESS);
  RawOdbc third;
  EXPECT_TRUE(SQL_SUCCEEDED(third.connect(zttest::faultConnectString("zt_fault_profile"))))
      << third.describe();
  // The fixture's own handle can connect again after the disconnect, this time to another data
  // source.
  ASSERT_TRUE(SQL_SUCCEEDED(odbc_.connect(zttest::faultConnectString("zt_fault_plain"))));
}

TEST_F(FaultDriverTest, OneActiveStatementPerConnection) {
  open("zt_fault_profile");
  SQLHSTMT first = SQL_NULL_HSTMT;
  // Two rows, so the result is still unread when the second statement tries to run.
  ASSERT_TRUE(SQL_SUCCEEDED(odbc_.exec("SELECT 1 UNION ALL SELECT 2", &first)));
  SQLHSTMT second = SQL_NULL_HSTMT;
  EXPECT_EQ(odbc_.exec("SELECT 3", &second), SQL_ERROR);
  // The refusal is recorded on the statement that was refused, not on the connection or on the one
  // that holds it.
  std::vector<zttest::OdbcRecord> records = odbc_.records(second);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].state, "S1000");
  // Reading to the end, or closing, frees the connection again.
  EXPECT_EQ(SQLFetch(first), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(first), SQL_SUCCESS);
  // Fetching the last row is not enough to count as the end; this further fetch, which answers
  // SQL_NO_DATA, is part of the sequence before the second statement runs again.
  EXPECT_EQ(SQLFetch(first), SQL_NO_DATA);
  std::string sql = "SELECT 3";
  // Runs on the handle that was refused before, so a refusal must leave the statement usable. Its
  // unread row now blocks the next exec until SQL_CLOSE.
  EXPECT_EQ(SQLExecDirect(second, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(odbc_.exec("SELECT 4"), SQL_ERROR);
  EXPECT_EQ(SQLFreeStmt(second, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(odbc_.exec("SELECT 4"), SQL_SUCCESS);
}

// An application of ODBC 3 reads the same records with SQLGetDiagRec and SQLGetDiagField.
TEST_F(FaultDriverTest, InjectedRecordsReachOdbc3Applications) {
  // This test allocates its own handles because the ODBC version belongs to the environment and
  // has to be set before a connection is allocated from it.
  SQLHENV henv = SQL_NULL_HENV;
  SQLHDBC hdbc = SQL_NULL_HDBC;
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv)));
  SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, henv, &hdbc)));
  std::string in = zttest::faultConnectString("zt_fault_diag3");
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(hdbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()),
                                             SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &hstmt)));
  std::string sql = "SELECT 1";
  EXPECT_EQ(SQLExecDirect(hstmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_ERROR);
  // Record number 0 is the diagnostic header, which holds the count; the records themselves are
  // numbered from 1.
  SQLINTEGER count = 0;
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, hstmt, 0, SQL_DIAG_NUMBER, &count, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(count, 3);
  std::string texts;
  for (SQLSMALLINT i = 1; i <= 3; ++i) {
    SQLCHAR state[6] = {};
    // Starts at -1 so that the expected 0 must have been written by the call.
    SQLINTEGER native = -1;
    SQLCHAR text[256] = {};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, hstmt, i, state, &native, text, sizeof text, &length),
              SQL_SUCCESS);
    EXPECT_EQ(native, 0);
    texts += reinterpret_cast<char*>(text);
  }
  // Joining the texts checks their content and their order in one comparison: "Second." must be
  // read before "First.".
  EXPECT_EQ(texts, "Second.First.Third.");
  // Handles are released from child to parent. A connection has to be disconnected before it is
  // freed, and the environment goes last.
  SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
  SQLDisconnect(hdbc);
  SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
  SQLFreeHandle(SQL_HANDLE_ENV, henv);
}

// Calls past the numbered ones of a data source run on SQLite unchanged.
TEST_F(FaultDriverTest, UnnumberedCallsRunOnTheRealDriver) {
  open("zt_fault_native");
  // Uses up calls 1 to 7, whose results do not matter here, so the query below is call 8 of
  // SQLExecDirect on this data source.
  for (int call = 1; call <= 7; ++call) odbc_.exec("SELECT 1");
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  // The sum has to be computed by a database engine, so reading 42 shows that the statement really
  // ran.
  ASSERT_EQ(odbc_.exec("SELECT 40 + 2", &hstmt), SQL_SUCCESS) << odbc_.describe(hstmt);
  ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
  SQLINTEGER value = 0;
  SQLLEN indicator = 0;
  // The buffer length may be 0 because ODBC ignores it for fixed-size types such as SQL_C_LONG.
  ASSERT_EQ(SQLGetData(hstmt, 1, SQL_C_LONG, &value, 0, &indicator), SQL_SUCCESS);
  EXPECT_EQ(value, 42);
}

}  // namespace
