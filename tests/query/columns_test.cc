// Column descriptions of a result with a column of every common SQL type, on each real driver:
// type codes, transfer lengths, precisions, flags, type names and buffer sizes as the setup
// rules give them for what that driver reports about the column.
#include <cstdio>

#include "query_fixture.h"

namespace {

using querytest::Connection;
using querytest::errorSummary;

struct ColumnCase {
  const char* name;
  int16_t sqlType;
  uint16_t libType;
  uint32_t xferLen;
  uint32_t precision;
  uint32_t flags;  // class, searchability, nullability, updatability, key search, unsigned
  const char* typeName;
  uint16_t valueSize;
  uint16_t valueAlloc;
};

struct DriverCase {
  const char* label;
  const char* createColumns;
  std::vector<ColumnCase> columns;
};

// Flag words by parts, so that each expectation reads as the rule it follows.
constexpr uint32_t kChar = FLD_CLASS_CHAR, kNum = FLD_CLASS_NUMERIC, kDate = FLD_CLASS_DATETIME,
                   kBin = FLD_CLASS_BINARY, kBit = FLD_CLASS_BIT | FLD_CLASS_NUMERIC;
constexpr uint32_t kNullable = FLD_NULLABLE, kKey = FLD_KEY_SEARCHABLE,
                   kNoKey = FLD_NOT_KEY_SEARCHABLE, kKeyUnknown = FLD_KEY_UNKNOWN;
constexpr uint32_t kAll = FLD_SEARCHABLE, kExceptLike = FLD_ALL_EXCEPT_LIKE,
                   kLikeOnly = FLD_LIKE_ONLY;

const DriverCase kDrivers[] = {
    // SQLite: decimals and floats come back as the driver's VARCHAR and DOUBLE; BLOB is a
    // BINARY of 255; TEXT a LONGVARCHAR of 65536; every column writable.
    {"sqlite",
     "i INTEGER, s SMALLINT, b BIGINT, d DECIMAL(10,2), f FLOAT, r REAL, c CHAR(5), "
     "v VARCHAR(40), t TEXT, bin BLOB, dt DATE, tm TIME, ts TIMESTAMP, bt BIT",
     {
         {"i", SQL_INTEGER, 4, 10, 10, kNum | kAll | kNullable | FLD_WRITABLE | kKey, "INTEGER", 4,
          4},
         {"s", SQL_SMALLINT, 5, 6, 6, kNum | kAll | kNullable | FLD_WRITABLE | kKey, "SMALLINT", 2,
          2},
         // described precision 20: p 21, 11 packed bytes, a buffer of p + 3
         {"b", SQL_BIGINT, 3, 20, 11, kNum | kAll | kNullable | FLD_WRITABLE | kKeyUnknown,
          "BIGINT", 11, 24},
         {"d", SQL_VARCHAR, 2, 10, 10,
          kChar | kAll | kNullable | FLD_WRITABLE | kKey | FLD_UNSIGNED, "DECIMAL", 10, 11},
         {"f", SQL_DOUBLE, 7, 54, 54, kNum | kAll | kNullable | FLD_WRITABLE | kKey | FLD_UNSIGNED,
          "FLOAT", 8, 8},
         {"r", SQL_DOUBLE, 7, 54, 54, kNum | kAll | kNullable | FLD_WRITABLE | kKey | FLD_UNSIGNED,
          "REAL", 8, 8},
         {"c", SQL_VARCHAR, 2, 5, 5, kChar | kAll | kNullable | FLD_WRITABLE | kKey | FLD_UNSIGNED,
          "CHAR", 5, 6},
         {"v", SQL_VARCHAR, 2, 40, 40,
          kChar | kAll | kNullable | FLD_WRITABLE | kKey | FLD_UNSIGNED, "VARCHAR", 40, 41},
         // long data: the inline part is capped at 255 bytes
         {"t", SQL_LONGVARCHAR, 2, 65536, 65536,
          kChar | kAll | kNullable | FLD_WRITABLE | kKeyUnknown | FLD_UNSIGNED, "TEXT", 255, 256},
         // binary: no terminator
         {"bin", SQL_BINARY, 1, 255, 255,
          kBin | kAll | kNullable | FLD_WRITABLE | kKeyUnknown | FLD_UNSIGNED, "BLOB", 255, 255},
         {"dt", SQL_DATE, 8, 9, 9, kDate | kAll | kNullable | FLD_WRITABLE | kKey | FLD_UNSIGNED,
          "DATE", 26, 26},
         {"tm", SQL_TIME, 8, 0x000B0012, 8,
          kDate | kAll | kNullable | FLD_WRITABLE | kKey | FLD_UNSIGNED, "TIME", 26, 26},
         // described precision 32: transfer length and precision 31
         {"ts", SQL_TIMESTAMP, 8, 31, 31,
          kDate | kAll | kNullable | FLD_WRITABLE | kKey | FLD_UNSIGNED, "TIMESTAMP", 26, 26},
         {"bt", SQL_BIT, 5, 2, 1,
          kNum | FLD_CLASS_BIT | kAll | kNullable | FLD_WRITABLE | kKeyUnknown | FLD_UNSIGNED,
          "BIT", 2, 2},
     }},
    // PostgreSQL: numeric keeps precision and scale; bytea is a LONGVARBINARY of untold length;
    // booleans come back as VARCHAR(5); searchable except LIKE for the non-character types.
    {"pg",
     "i INTEGER, s SMALLINT, b BIGINT, d DECIMAL(10,2), f FLOAT, r REAL, c CHAR(5), "
     "v VARCHAR(40), t TEXT, bin BYTEA, dt DATE, tm TIME, ts TIMESTAMP, bt BOOLEAN",
     {
         {"i", SQL_INTEGER, 4, 4, 4, kNum | kExceptLike | kNullable | FLD_WRITABLE | kKey, "int4",
          4, 4},
         {"s", SQL_SMALLINT, 5, 2, 2, kNum | kExceptLike | kNullable | FLD_WRITABLE | kKey, "int2",
          2, 2},
         // described precision 19: p 19, 10 packed bytes
         {"b", SQL_BIGINT, 3, 19, 10, kNum | kExceptLike | kNullable | FLD_WRITABLE | kKeyUnknown,
          "int8", 10, 22},
         // DECIMAL(10,2): scale 2 in bits 16-23; p 11 gives 6 bytes and a 14-byte buffer
         {"d", SQL_NUMERIC, 3, 10 + (2u << 16), 6,
          kNum | kExceptLike | kNullable | FLD_WRITABLE | kKey, "numeric", 6, 14},
         {"f", SQL_FLOAT, 7, 8, 8, kNum | kExceptLike | kNullable | FLD_WRITABLE | kKey, "float8",
          8, 8},
         {"r", SQL_REAL, 6, 4, 4, kNum | kExceptLike | kNullable | FLD_WRITABLE | kKey, "float4", 4,
          4},
         {"c", SQL_CHAR, 1, 20, 20, kChar | kAll | kNullable | FLD_WRITABLE | kKey | FLD_UNSIGNED,
          "char", 20, 21},
         {"v", SQL_VARCHAR, 2, 160, 160,
          kChar | kAll | kNullable | FLD_WRITABLE | kKey | FLD_UNSIGNED, "varchar", 160, 161},
         {"t", SQL_LONGVARCHAR, 2, 8190, 8190,
          kChar | kAll | kNullable | FLD_WRITABLE | kKeyUnknown | FLD_UNSIGNED, "text", 255, 256},
         // a length the driver cannot tell: read as a long value
         {"bin", SQL_LONGVARBINARY, 2, 0x7FFFFFFF, 0x7FFFFFFF,
          kBin | kExceptLike | kNullable | FLD_WRITABLE | kKeyUnknown | FLD_UNSIGNED, "bytea", 255,
          255},
         {"dt", SQL_DATE, 8, 9, 9,
          kDate | kExceptLike | kNullable | FLD_WRITABLE | kKey | FLD_UNSIGNED, "date", 26, 26},
         {"tm", SQL_TIME, 8, 0x000B0012, 8,
          kDate | kExceptLike | kNullable | FLD_WRITABLE | kKey | FLD_UNSIGNED, "time", 26, 26},
         {"ts", SQL_TIMESTAMP, 8, 25, 25,
          kDate | kExceptLike | kNullable | FLD_WRITABLE | kKey | FLD_UNSIGNED,
          "timestamp without time zone", 26, 26},
         {"bt", SQL_VARCHAR, 2, 5, 5,
          kChar | kExceptLike | kNullable | FLD_WRITABLE | kKey | FLD_UNSIGNED, "bool", 5, 6},
     }},
    // MariaDB: updatability unknown for plain columns; LONGTEXT reports 2^31 - 1.
    {"maria",
     "i INTEGER, s SMALLINT, b BIGINT, d DECIMAL(10,2), f DOUBLE, r REAL, c CHAR(5), "
     "v VARCHAR(40), t LONGTEXT, bin VARBINARY(16), dt DATE, tm TIME, ts TIMESTAMP NULL, bt BIT",
     {
         {"i", SQL_INTEGER, 4, 4, 4, kNum | kAll | kNullable | FLD_WRITE_UNKNOWN | kKey, "integer",
          4, 4},
         {"s", SQL_SMALLINT, 5, 2, 2, kNum | kAll | kNullable | FLD_WRITE_UNKNOWN | kKey,
          "smallint", 2, 2},
         {"b", SQL_BIGINT, 3, 20, 11, kNum | kAll | kNullable | FLD_WRITE_UNKNOWN | kKeyUnknown,
          "bigint", 11, 24},
         {"d", SQL_DECIMAL, 3, 10 + (2u << 16), 6,
          kNum | kAll | kNullable | FLD_WRITE_UNKNOWN | kKey, "decimal", 6, 14},
         {"f", SQL_DOUBLE, 7, 8, 8, kNum | kAll | kNullable | FLD_WRITE_UNKNOWN | kKey, "double", 8,
          8},
         {"r", SQL_DOUBLE, 7, 8, 8, kNum | kAll | kNullable | FLD_WRITE_UNKNOWN | kKey, "double", 8,
          8},
         {"c", SQL_CHAR, 1, 20, 20, kChar | kAll | kNullable | FLD_WRITE_UNKNOWN | kKey, "char", 20,
          21},
         {"v", SQL_VARCHAR, 2, 160, 160, kChar | kAll | kNullable | FLD_WRITE_UNKNOWN | kKey,
          "varchar", 160, 161},
         {"t", SQL_LONGVARCHAR, 2, 0x7FFFFFFF, 0x7FFFFFFF,
          kChar | kLikeOnly | kNullable | FLD_WRITE_UNKNOWN | kKeyUnknown, "text", 255, 256},
         {"bin", SQL_VARBINARY, 2, 16, 16,
          kBin | kAll | kNullable | FLD_WRITE_UNKNOWN | kKeyUnknown, "varbinary", 16, 16},
         {"dt", SQL_DATE, 8, 9, 9, kDate | kAll | kNullable | FLD_WRITE_UNKNOWN | kKey, "date", 26,
          26},
         {"tm", SQL_TIME, 8, 0x000B0012, 8, kDate | kAll | kNullable | FLD_WRITE_UNKNOWN | kKey,
          "time", 26, 26},
         {"ts", SQL_TIMESTAMP, 8, 18, 18,
          kDate | kAll | kNullable | FLD_WRITE_UNKNOWN | kKey | FLD_UNSIGNED, "timestamp", 26, 26},
         {"bt", SQL_BIT, 5, 2, 1,
          kNum | FLD_CLASS_BIT | kAll | kNullable | FLD_WRITE_UNKNOWN | kKeyUnknown | FLD_UNSIGNED,
          "bit", 2, 2},
     }},
};

// The bits a column description must match; FLD_NO_CHANGE and the caller's bits aside.
constexpr uint32_t kComparedFlags = 0x001FFFF0;

class ColumnSetup : public testing::TestWithParam<DriverCase> {};

TEST_P(ColumnSetup, DescribesEveryCommonType) {
  const DriverCase& driver = GetParam();
  Connection c(driver.label);
  ASSERT_TRUE(c.ok());
  std::string table = querytest::tableName("zq_types");
  c.execQuietly("DROP TABLE " + table);
  c.exec("CREATE TABLE " + table + " (" + driver.createColumns + ")");
  sql_qry* q = querytest::open(c, "SELECT * FROM " + table);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
  EXPECT_NE(q->flags & qfDescribed, 0u);
  EXPECT_NE(q->flags & qfExecuted, 0u);
  EXPECT_NE(q->flags & qfSelectStar, 0u);
  EXPECT_EQ(q->flags & qfReadOnly, 0u);
  EXPECT_EQ(q->tableCount, 1);
  ASSERT_EQ(q->fieldCount, driver.columns.size());
  for (size_t i = 0; i < driver.columns.size(); ++i) {
    const ColumnCase& want = driver.columns[i];
    const sql_qry_fld* f = q->fields[i];
    SCOPED_TRACE(testing::Message() << driver.label << " column " << want.name);
    EXPECT_STREQ(f->name, want.name);
    EXPECT_EQ(f->sqlType, want.sqlType);
    EXPECT_EQ(f->libType, want.libType);
    EXPECT_EQ(f->xferLen, want.xferLen);
    EXPECT_EQ(f->precision, want.precision);
    EXPECT_EQ(f->flags & kComparedFlags, want.flags) << std::hex << f->flags;
    EXPECT_EQ(f->flags & FLD_NO_CHANGE, 0u);
    EXPECT_STREQ(f->typeName, want.typeName);
    EXPECT_EQ(f->valueSize, want.valueSize);
    EXPECT_EQ(f->valueAlloc, want.valueAlloc);
    EXPECT_EQ(f->valueAlloc == 0, f->value == nullptr);
    EXPECT_EQ(f->tableNum, 1);
    EXPECT_EQ(f->fetchCType, fetchCTypeFor(want.sqlType));
    EXPECT_EQ(f->odbcPrecision, sqlfldtoODBCprecision(f));
    ASSERT_NE(f->expression, nullptr);
  }
  EXPECT_EQ(sqlClose(q), 0) << errorSummary();
  c.exec("DROP TABLE " + table);
}

INSTANTIATE_TEST_SUITE_P(RealDrivers, ColumnSetup, testing::ValuesIn(kDrivers),
                         [](const auto& info) { return std::string(info.param.label); });

// Queries whose columns cannot be changed: the column flag and the query's read-only flag.
TEST(ColumnSetup, ColumnsThatCannotChange) {
  Connection c("sqlite");
  ASSERT_TRUE(c.ok());
  std::string table = querytest::tableName("zq_nochange");
  c.execQuietly("DROP TABLE " + table);
  c.exec("CREATE TABLE " + table + " (a INTEGER, b VARCHAR(10))");
  struct Case {
    std::string sql;
    uint16_t options;
    bool readOnly;
  } cases[] = {
      {"SELECT a, b FROM " + table, 0, false},
      {"SELECT a, b FROM " + table, QRY_OPEN_READ_ONLY, true},
      {"SELECT DISTINCT a, b FROM " + table, 0, true},
      {"SELECT a, COUNT(*) FROM " + table + " GROUP BY a", 0, true},
      {"SELECT a, b FROM " + table + " UNION SELECT a, b FROM " + table, 0, true},
      {"SELECT 1, 'x'", 0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sql);
    sql_qry* q = querytest::open(c, k.sql, k.options);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
    ASSERT_EQ(q->fieldCount, 2);
    EXPECT_EQ((q->flags & qfReadOnly) != 0, k.readOnly);
    for (uint16_t i = 0; i < q->fieldCount; ++i) {
      EXPECT_EQ((q->fields[i]->flags & FLD_NO_CHANGE) != 0, k.readOnly) << "column " << i;
    }
    EXPECT_EQ(sqlClose(q), 0) << errorSummary();
  }
  c.exec("DROP TABLE " + table);
}

// A decimal wider than the packed form holds fails setup with 4546 naming the column and 252;
// the query stays open and can be closed.
TEST(ColumnSetup, DecimalPrecisionAboveTheLimit) {
  Connection c("pg");
  ASSERT_TRUE(c.ok());
  std::string table = querytest::tableName("zq_wide");
  c.execQuietly("DROP TABLE " + table);
  c.exec("CREATE TABLE " + table + " (ok NUMERIC(251), wide NUMERIC(300))");
  sql_qry* q = querytest::open(c, "SELECT ok, wide FROM " + table);
  ASSERT_NE(q, nullptr);
  kyErrorClearAll();
  EXPECT_EQ(sqlXExecute(q, nullptr), 1);
  ASSERT_TRUE(querytest::hasError(ZT_MSG_PRECISION_TOO_LARGE)) << errorSummary();
  KyErrorInfo info;
  ASSERT_EQ(kyErrorGet(0, &info), 0);
  EXPECT_NE(std::string(info.text).find("wide"), std::string::npos) << info.text;
  EXPECT_NE(std::string(info.text).find("252"), std::string::npos) << info.text;
  EXPECT_NE(std::string(info.text).find("301"), std::string::npos) << info.text;
  kyErrorClearAll();
  EXPECT_EQ(sqlClose(q), 0) << errorSummary();
  c.exec("DROP TABLE " + table);
}

// Names with a table part keep the part from the first "." on; quoted names stay whole, and an
// expression text given before setup is normalised to the connection's identifier case.
TEST(ColumnSetup, NamesAndExpressions) {
  Connection c("pg");
  ASSERT_TRUE(c.ok());
  sql_qry* q = querytest::open(c, "SELECT 1 AS \"a.b\", 2 AS \"Mixed Name\", 3 AS plain");
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
  ASSERT_EQ(q->fieldCount, 3);
  EXPECT_STREQ(q->fields[0]->name, ".b");  // the driver reports a.b, unquoted
  EXPECT_STREQ(q->fields[1]->name, "Mixed Name");
  // The select list gives each column its entry's text as the expression.
  EXPECT_STREQ(q->fields[1]->expression, "2");
  EXPECT_STREQ(q->fields[2]->expression, "3");
  // An existing expression is normalised (lower case on this connection) by a new setup.
  freeText(q->fields[2]->expression);
  q->fields[2]->expression = copyText("  SUM( X )  +  'Keep  THIS'");
  ASSERT_EQ(sqlAllocateRecordBuf(q), 0) << errorSummary();
  EXPECT_STREQ(q->fields[2]->expression, "sum( x ) + 'Keep  THIS'");
  EXPECT_EQ(sqlClose(q), 0) << errorSummary();
}

}  // namespace

namespace {

// Describing before execution, and asking the driver about one column again.
TEST(ColumnQueries, DescribeBeforeExecuteAndAskAgain) {
  Connection c("sqlite");
  ASSERT_TRUE(c.ok());
  std::string table = querytest::tableName("zq_describe");
  c.execQuietly("DROP TABLE " + table);
  c.exec("CREATE TABLE " + table + " (a INTEGER, b VARCHAR(12))");
  sql_qry* q = querytest::open(c, "SELECT a, b FROM " + table);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(sqlSetupColumnInfo(q), 0) << errorSummary();
  EXPECT_NE(q->flags & qfPrepared, 0u);
  EXPECT_NE(q->flags & qfDescribed, 0u);
  ASSERT_EQ(q->fieldCount, 2);
  sql_qry_fld* first = q->fields[0];
  ASSERT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
  EXPECT_EQ(q->fields[0], first);  // the descriptions of the setup stand

  char name[80] = {};
  int16_t length = 0;
  ASSERT_EQ(sqlColDBTypeName(q, 2, name, sizeof name, &length), 0) << errorSummary();
  EXPECT_STREQ(name, "VARCHAR");
  EXPECT_EQ(length, 7);
  q->fields[1]->flags &= ~FLD_SEARCH_MASK;
  ASSERT_EQ(sqlColSearchable(q, 2), 0) << errorSummary();
  EXPECT_EQ(q->fields[1]->flags & FLD_SEARCH_MASK, static_cast<uint32_t>(FLD_SEARCHABLE));
  q->fields[1]->flags &= ~FLD_KEY_SEARCH_MASK;
  ASSERT_EQ(sqlColKeySearchable(q, 2), 0) << errorSummary();
  EXPECT_NE(q->fields[1]->flags & FLD_KEY_SEARCH_MASK, 0u);

  for (uint16_t column : {0, 3}) {
    SCOPED_TRACE(column);
    kyErrorClearAll();
    EXPECT_EQ(sqlColDBTypeName(q, column, name, sizeof name, &length), 1);
    EXPECT_EQ(sqlColSearchable(q, column), 1);
    EXPECT_EQ(sqlColKeySearchable(q, column), 1);
    EXPECT_EQ(querytest::errorNumbers(), (std::vector<int32_t>{4522, 4522, 4522}));
  }
  kyErrorClearAll();
  EXPECT_EQ(sqlClose(q), 0) << errorSummary();
  c.exec("DROP TABLE " + table);
}

// A server database: each query runs with the database that was current when it was opened,
// switching the connection when another one is current; a switch the server refuses fails and
// leaves the connection as it was.
TEST(ColumnQueries, QualifierSwitchOnServerDatabase) {
  Connection c("maria");
  ASSERT_TRUE(c.ok());
  cmg_capabilities* conn = c.get();
  ASSERT_NE(conn->capabilityFlags2 & CMG_CAP2_HAS_QUALIFIERS, 0u);
  ASSERT_NE(conn->maxQualifierNameLen, 0);
  std::string table = querytest::tableName("zq_qual");
  c.execQuietly("DROP TABLE " + table);
  c.exec("CREATE TABLE " + table + " (a INTEGER)");
  sql_qry* home = querytest::open(c, "SELECT COUNT(*) FROM " + table);
  ASSERT_NE(home, nullptr);
  ASSERT_NE(home->qualifier, nullptr);
  std::string homeName = home->qualifier;
  EXPECT_FALSE(homeName.empty());

  sql_qry* other = querytest::open(c, "SELECT COUNT(*) FROM SCHEMATA");
  ASSERT_NE(other, nullptr);
  freeText(other->qualifier);
  other->qualifier = copyText("information_schema");
  ASSERT_EQ(sqlXExecute(other, nullptr), 0) << errorSummary();
  ASSERT_NE(conn->currentQualifier, nullptr);
  EXPECT_STREQ(conn->currentQualifier, "information_schema");
  EXPECT_FALSE(querytest::readRows(other).empty());
  // The first query switches back to its own database.
  ASSERT_EQ(sqlXExecute(home, nullptr), 0) << errorSummary();
  EXPECT_EQ(std::string(conn->currentQualifier), homeName);
  EXPECT_EQ(querytest::readRows(home), (std::vector<std::vector<std::string>>{{"0"}}));

  // A prepared statement keeps its database; a new one with a database the server lacks fails.
  sql_qry* bad = querytest::open(c, "SELECT 1");
  ASSERT_NE(bad, nullptr);
  freeText(bad->qualifier);
  bad->qualifier = copyText("zq_no_such_database");
  kyErrorClearAll();
  EXPECT_EQ(sqlXExecute(bad, nullptr), 1);
  EXPECT_TRUE(querytest::hasError(ZT_MSG_DRIVER_ERROR)) << errorSummary();
  EXPECT_EQ(bad->flags & (qfPrepared | qfExecuted), 0u);
  EXPECT_EQ(std::string(conn->currentQualifier), homeName);
  kyErrorClearAll();
  // Nothing was left locked: the connection still works.
  ASSERT_EQ(sqlXExecute(home, nullptr), 0) << errorSummary();
  EXPECT_EQ(sqlClose(bad), 0) << errorSummary();
  EXPECT_EQ(sqlClose(other), 0) << errorSummary();
  EXPECT_EQ(sqlClose(home), 0) << errorSummary();
  c.exec("DROP TABLE " + table);
}

}  // namespace
