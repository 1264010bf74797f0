// The type mappings: library type codes, transfer lengths, database column type codes, C types
// and the sizes given to the driver.
#include <gtest/gtest.h>

#include "query/query.h"

namespace {

// fetchCType is the C type a column is read with, cType the one a parameter is passed with. They
// differ for dates and times, which are fetched as timestamps but passed in their own structures.
struct SqlTypeCase {
  int16_t sqlType;
  uint16_t libType;
  int16_t fetchCType;
  int16_t cType;
};

// 0x7FFF fits a signed as well as an unsigned 16-bit number, so one constant marks the unknown in
// every mapping tested here.
constexpr int16_t kUnknown = 0x7FFF;

// Numeric, decimal and bigint share library type 3 and travel as text, so bigint gets no integer C
// type. The codes at the end of the list check that an unmapped type gives the marker in all three
// functions and not some default.
TEST(TypeMappings, LibraryAndCTypesBySqlType) {
  const SqlTypeCase cases[] = {
      {SQL_CHAR, 1, SQL_C_CHAR, SQL_C_CHAR},
      {SQL_BINARY, 1, SQL_C_BINARY, SQL_C_BINARY},
      {SQL_VARCHAR, 2, SQL_C_CHAR, SQL_C_CHAR},
      {SQL_LONGVARCHAR, 2, SQL_C_CHAR, SQL_C_CHAR},
      {SQL_VARBINARY, 2, SQL_C_BINARY, SQL_C_BINARY},
      {SQL_LONGVARBINARY, 2, SQL_C_BINARY, SQL_C_BINARY},
      {SQL_NUMERIC, 3, SQL_C_CHAR, SQL_C_CHAR},
      {SQL_DECIMAL, 3, SQL_C_CHAR, SQL_C_CHAR},
      {SQL_BIGINT, 3, SQL_C_CHAR, SQL_C_CHAR},
      {SQL_INTEGER, 4, SQL_C_LONG, SQL_C_LONG},
      {SQL_SMALLINT, 5, SQL_C_SHORT, SQL_C_SHORT},
      {SQL_BIT, 5, SQL_C_SHORT, SQL_C_SHORT},
      {SQL_TINYINT, 5, SQL_C_SHORT, SQL_C_SHORT},
      {SQL_REAL, 6, SQL_C_FLOAT, SQL_C_FLOAT},
      {SQL_FLOAT, 7, SQL_C_DOUBLE, SQL_C_DOUBLE},
      {SQL_DOUBLE, 7, SQL_C_DOUBLE, SQL_C_DOUBLE},
      {SQL_DATE, 8, SQL_C_TIMESTAMP, SQL_C_DATE},
      {SQL_TIME, 8, SQL_C_TIMESTAMP, SQL_C_TIME},
      {SQL_TIMESTAMP, 8, SQL_C_TIMESTAMP, SQL_C_TIMESTAMP},
      {0, kUnknown, kUnknown, kUnknown},
      {-8, kUnknown, kUnknown, kUnknown},  // a wide character type
      {-9, kUnknown, kUnknown, kUnknown},
      {93, kUnknown, kUnknown, kUnknown},  // an ODBC 3 timestamp code
  };
  for (const SqlTypeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "SQL type " << c.sqlType);
    EXPECT_EQ(sqlODBCtoSQLdatatype(c.sqlType), c.libType);
    EXPECT_EQ(fetchCTypeFor(c.sqlType), c.fetchCType);
    EXPECT_EQ(paramCTypeFor(c.sqlType), c.cType);
  }
}

struct XferCase {
  int16_t sqlType;
  uint32_t length;
  uint32_t precision;
  int16_t scale;
  uint32_t xferLen;
};

// Decimals pack two numbers: the precision in the low 16 bits and the scale, as one byte, above
// it. Precision 10 with scale 2 gives 0x0002000A, and scale -2 becomes the byte 0xFE, giving
// 0x00FE0005 for precision 5. Bit and tinyint give 2, the size of the short they are fetched as,
// whatever their declared length; varchar and integer keep the length, not the precision.
TEST(TypeMappings, TransferLength) {
  const XferCase cases[] = {
      {SQL_DECIMAL, 12, 10, 2, 10 + (2u << 16)},
      {SQL_NUMERIC, 40, 38, 0, 38},
      {SQL_NUMERIC, 5, 5, -2, 5 + (0xFEu << 16)},  // negative scale shows as bit 23
      {SQL_BIGINT, 20, 19, 0, 19},
      {SQL_BIT, 1, 1, 0, 2},
      {SQL_TINYINT, 3, 3, 0, 2},
      {SQL_DATE, 10, 10, 0, 9},
      {SQL_TIME, 8, 8, 0, 0x000B0012},
      {SQL_TIMESTAMP, 26, 26, 6, 25},
      {SQL_VARCHAR, 80, 80, 0, 80},
      {SQL_INTEGER, 4, 10, 0, 4},
  };
  for (const XferCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "SQL type " << c.sqlType << " scale " << c.scale);
    EXPECT_EQ(sqlXferLen(c.sqlType, c.length, c.precision, c.scale), c.xferLen);
  }
}

struct DbTypeCase {
  int16_t clientLevel;
  int16_t sqlType;
  uint16_t kind;
  uint16_t libType;
  const char* typeName;
  int16_t code;
};

// Looks up a code by database kind and type name. Names match by their beginning, so the order or
// precision of the entries matters: for kind 11, "INT(1)" must give 109 and "INTEGER" 5. At client
// level 2 the SQL type is tried first and the kind table after it, so "DOUBLE" is 7 for kind 10
// but unknown for kind 19.
TEST(TypeMappings, DatabaseColumnTypeCodes) {
  const DbTypeCase cases[] = {
      {0, SQL_INTEGER, 12, 4, "AUTOINC(4)", 1008},
      {0, SQL_INTEGER, 12, 4, "INT(4)", 4},
      {0, SQL_INTEGER, 12, 4, "INT", kUnknown},
      {0, SQL_LONGVARBINARY, 6, 2, "LONG VARCHAR FOR BIT DATA", 103},
      {0, SQL_LONGVARCHAR, 6, 2, "LONG VARCHAR", 100},
      {0, SQL_CHAR, 6, 1, "char for bit data", 101},  // without regard to case
      {0, SQL_VARCHAR, 5, 2, "varchar", 2},
      {0, SQL_DECIMAL, 5, 3, "SMALLMONEY", 1001},
      {0, SQL_TIMESTAMP, 5, 8, "SMALLDATETIME", 1002},
      {0, SQL_SMALLINT, 11, 5, "INT(1)", 109},
      {0, SQL_SMALLINT, 11, 5, "INTEGER", 5},  // "INT" matches every name that begins with it
      {0, SQL_VARCHAR, 3, 2, "anything", 2},
      {0, SQL_CHAR, 3, 1, "CHAR", kUnknown},  // kind 3 lists 2 to 8 only
      {0, SQL_DOUBLE, 8, 7, "NUMBER", 107},
      {0, SQL_DECIMAL, 18, 3, "MONEY", 116},
      {0, SQL_INTEGER, 19, 4, "INTEGER", kUnknown},
      {0, SQL_INTEGER, 4, 4, "INTEGER", kUnknown},  // not listed for kind 4
      {2, SQL_BIT, 19, 5, "bit", 110},
      {2, SQL_TIME, 19, 8, "time", 112},
      {2, SQL_BIGINT, 19, 3, "bigint", 108},
      {2, SQL_DOUBLE, 10, 7, "DOUBLE", 7},  // not in the SQL type list: the kind decides
      {2, SQL_DOUBLE, 19, 7, "DOUBLE", kUnknown},
      {1, SQL_BIT, 19, 5, "bit", kUnknown},  // client level 1 uses the kind table only
  };
  for (const DbTypeCase& c : cases) {
    // Zeroed apart from the client level, so that the level, the kind and the type arguments alone
    // decide the result.
    cmgInfo environment{};
    environment.clientLevel = c.clientLevel;
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " lib " << c.libType << " name "
                                    << c.typeName << " level " << c.clientLevel);
    EXPECT_EQ(sqlDBColType(&environment, c.sqlType, c.kind, c.libType, c.typeName), c.code);
  }
}

// One call gives both the library type and the transfer length, and the results must agree with
// the separate mappings: decimal 10 with scale 3 gives type 3 and 10 + 3 * 65536 = 196618.
TEST(TypeMappings, TransferTypeAndLengthFollowTheDatabaseType) {
  cmgInfo environment{};
  environment.clientLevel = 2;
  cmg_capabilities connection{};
  connection.environment = &environment;
  connection.databaseKind = 19;
  struct Case {
    int16_t sqlType;
    uint32_t length, precision;
    int16_t scale;
    uint16_t libType;
    uint32_t xferLen;
  } cases[] = {
      {SQL_TIMESTAMP, 26, 26, 6, 8, 25}, {SQL_TIME, 8, 8, 0, 8, 0x000B0012},
      {SQL_DATE, 10, 10, 0, 8, 9},       {SQL_DECIMAL, 12, 10, 3, 3, 10 + (3u << 16)},
      {SQL_VARCHAR, 30, 30, 0, 2, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "SQL type " << c.sqlType);
    uint16_t libType = 0;
    uint32_t xferLen = 0;
    EXPECT_EQ(sqlGetXferType_Length(&connection, c.sqlType, "x", c.length, c.precision, c.scale,
                                    &libType, &xferLen),
              0);
    EXPECT_EQ(libType, c.libType);
    EXPECT_EQ(xferLen, c.xferLen);
  }
  // An unmapped type still returns 0. Just the library type tells, and the length stays as the
  // caller had it, so a caller must test for 0x7FFF before using the length. The 77 is there to
  // show that nothing was written.
  uint32_t untouched = 77;
  uint16_t libType = 0;
  EXPECT_EQ(sqlGetXferType_Length(&connection, -9, "x", 5, 5, 0, &libType, &untouched), 0);
  EXPECT_EQ(libType, 0x7FFF);
  EXPECT_EQ(untouched, 77u);
}

// xferLen and valueSize are both input: the buffer size follows mainly from valueSize, the
// precision for the driver from xferLen.
struct SizeCase {
  int16_t sqlType;
  uint32_t xferLen;
  uint16_t valueSize;
  SQLLEN transfer;
  uint32_t odbcPrecision;
};

// For decimals the digits come from the value's size: 6 bytes give 2 * 6 - 1 = 11, and bigint's 10
// bytes give 19, plus 3 makes 22. Varchar needs one byte more than its value for the ending zero,
// 81 for 80, and binary does not. Dates and times take 16 bytes, the size of the timestamp
// structure they are fetched into. A long varchar has a buffer for its 255-byte value part, while
// its precision stays the full 65535.
TEST(TypeMappings, TransferSizeAndOdbcPrecision) {
  const SizeCase cases[] = {
      {SQL_DECIMAL, 10 + (2u << 16), 6, 14, 10},   // p 11, scale 2: max(2, 11) + 3
      {SQL_NUMERIC, 4 + (0xFEu << 16), 3, 10, 4},  // p 5, scale -2: 5 + 2 + 3
      {SQL_BIGINT, 19, 10, 22, 19},
      {SQL_VARCHAR, 80, 80, 81, 80},
      {SQL_LONGVARCHAR, 65535, 255, 256, 65535},
      {SQL_BINARY, 16, 16, 16, 16},
      {SQL_TIMESTAMP, 25, 26, 16, 26},
      {SQL_DATE, 9, 26, 16, 10},
      {SQL_TIME, 0x000B0012, 26, 16, 8},
      {SQL_INTEGER, 4, 4, 4, 10},
      {SQL_SMALLINT, 2, 2, 2, 5},
      {SQL_REAL, 4, 4, 4, 7},
      {SQL_DOUBLE, 8, 8, 8, 15},
      {SQL_BIT, 2, 2, 2, 1},
      {SQL_TINYINT, 2, 2, 2, 3},
      {0, 0, 0, 0, 0},
      {-9, 20, 0, 0, 0},
  };
  for (const SizeCase& c : cases) {
    // A zeroed field is enough, since the three members set here are what these cases vary.
    sql_qry_fld field{};
    field.sqlType = c.sqlType;
    field.xferLen = c.xferLen;
    field.valueSize = c.valueSize;
    SCOPED_TRACE(testing::Message() << "SQL type " << c.sqlType);
    EXPECT_EQ(transferSize(&field), c.transfer);
    EXPECT_EQ(sqlfldtoODBCprecision(&field), c.odbcPrecision);
  }
}

// Decimals and bigints are passed as text ending in a zero byte, so their length becomes SQL_NTS.
// Dates and times shrink from 26 characters to the 6 bytes of their ODBC structures, timestamps to
// 16. A null must be recognised before the type is looked at: for numeric, SQL_NULL_DATA has to
// come back unchanged and not as SQL_NTS.
TEST(TypeMappings, ParameterLengthOfColumnValues) {
  struct Case {
    int16_t sqlType;
    SQLLEN length;
    SQLLEN expected;
  } cases[] = {
      {SQL_VARCHAR, 5, 5},
      {SQL_VARCHAR, -1, -1},
      {SQL_INTEGER, 0, 0},
      {SQL_DECIMAL, 6, SQL_NTS},
      {SQL_BIGINT, 10, SQL_NTS},
      {SQL_DATE, 26, 6},
      {SQL_TIME, 26, 6},
      {SQL_TIMESTAMP, 26, 16},
      {0, 4, 0},
      {-9, 4, 0},
      {SQL_NUMERIC, SQL_NULL_DATA, SQL_NULL_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "SQL type " << c.sqlType << " length " << c.length);
    EXPECT_EQ(parameterLength(c.sqlType, c.length), c.expected);
  }
}

// Two bits of the choice decide. With neither, the answer is no, even if mainOnly is set; 0x0400
// follows mainOnly; 0x0800 is yes, even for a SELECT. With both, the text decides: the main
// connection is needed unless the text begins, after blanks and in any case, with SELECT followed
// by white space. "SELECTa", a bare "SELECT" and a null text therefore count as needing it.
TEST(TypeMappings, StatementNeedsMainConnection) {
  struct Case {
    uint16_t choice;
    bool mainOnly;
    const char* text;
    bool expected;
  } cases[] = {
      {0x0000, true, "UPDATE t SET a = 1", false},       {0x0400, true, "SELECT a FROM t", true},
      {0x0400, false, "UPDATE t SET a = 1", false},      {0x0800, false, "SELECT a FROM t", true},
      {0x0C00, false, "  \tselect a FROM t", false},     {0x0C00, false, "SELECT\na FROM t", false},
      {0x0C00, false, "SELECTa FROM t", true},           {0x0C00, false, "SELECT", true},
      {0x0C00, false, "INSERT INTO t VALUES (1)", true}, {0x0C00, false, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "choice " << c.choice << " text " << (c.text != nullptr ? c.text : "(null)"));
    EXPECT_EQ(needsMainConnection(c.choice, c.mainOnly, c.text), c.expected);
  }
}

}  // namespace
