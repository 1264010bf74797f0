// Reading a result of 100,000 rows of every common type (with NULLs and long values from 300
// bytes to 1 MB) through the row cache in its three reading modes, against a plain ODBC read
// of the same rows; the moves that must fail; and edits of the row log undone through the
// journal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "odbc_test_env.h"
#include "query_fixture.h"

namespace {

using querytest::Connection;
using querytest::errorSummary;

// This count sets the last i of the generating CTE, the size of the plain read and the last row
// the tests expect. With 100,000 rows the i % 10000 = 0 case comes up ten times, each a value of 8
// + 2 * 524288 = 1,048,584 bytes.
constexpr uint32_t kRows = 100000;

// How one database builds the table.
struct Dialect {
  const char* label;
  const char* memoType;
  const char* timestampType;
  // The SELECT of the CTE row i: id, si, d, m, vc, ch, dt, ts, memo.
  const char* rowSelect;
  const char* before;  // run before the insert (or "")
  // psqlODBC damages the last byte of text read in pieces as binary: long text is read as
  // character data there (the profile key KyReadMemoChar).
  bool memoAsChar;
  // MariaDB's client seeks a static result row by row, so absolute fetches cost O(n): its
  // scrollable pass covers fewer rows.
  uint32_t scrollRows;
};

// Each entry writes the same formulas in its own SQL. Row 1, for example, is 1, 1, 1.25, 0.25, v1,
// c1, 2020-01-02, 2020-01-01 00:00:01 and a memo of 8 digits plus 2 * (146 + 37) = 366 letters
// "b". The NULL divisors are different primes, so NULLs fall in changing combinations of columns.
const Dialect kDialects[] = {
    {"sqlite", "text", "timestamp",
     "i, CASE WHEN i % 11 = 0 THEN NULL ELSE i % 30000 END, CASE WHEN i % 13 = 0 THEN NULL ELSE "
     "i * 1.25 END, CASE WHEN i % 7 = 0 THEN NULL ELSE (i % 100000) / 4.0 END, CASE WHEN i % 5 = "
     "0 THEN NULL ELSE 'v' || i END, 'c' || (i % 1000), CASE WHEN i % 17 = 0 THEN NULL ELSE "
     "date('2020-01-01', '+' || (i % 3650) || ' days') END, datetime('2020-01-01 00:00:00', '+' "
     "|| i || ' seconds'), CASE WHEN i % 19 = 0 THEN NULL ELSE printf('%08d', i) || "
     "replace(hex(zeroblob(CASE WHEN i % 10000 = 0 THEN 524288 ELSE 146 + (i * 37) % 200 END)), "
     "'0', char(97 + i % 26)) END",
     "", false, kRows},
    {"pg", "text", "timestamp",
     "i, CASE WHEN i % 11 = 0 THEN NULL ELSE i % 30000 END, CASE WHEN i % 13 = 0 THEN NULL ELSE "
     "i * 1.25 END, CASE WHEN i % 7 = 0 THEN NULL ELSE (i % 100000) / 4.0 END, CASE WHEN i % 5 = "
     "0 THEN NULL ELSE 'v' || i END, 'c' || (i % 1000), CASE WHEN i % 17 = 0 THEN NULL ELSE DATE "
     "'2020-01-01' + (i % 3650) END, TIMESTAMP '2020-01-01 00:00:00' + i * INTERVAL '1 second', "
     "CASE WHEN i % 19 = 0 THEN NULL ELSE lpad(i::text, 8, '0') || repeat(chr(97 + i % 26), 2 * "
     "CASE WHEN i % 10000 = 0 THEN 524288 ELSE 146 + (i * 37) % 200 END) END",
     "", true, kRows},
    {"maria", "longtext", "datetime",
     "i, CASE WHEN i % 11 = 0 THEN NULL ELSE i % 30000 END, CASE WHEN i % 13 = 0 THEN NULL ELSE "
     "i * 1.25 END, CASE WHEN i % 7 = 0 THEN NULL ELSE (i % 100000) / 4.0 END, CASE WHEN i % 5 = "
     "0 THEN NULL ELSE CONCAT('v', i) END, CONCAT('c', i % 1000), CASE WHEN i % 17 = 0 THEN NULL "
     "ELSE DATE_ADD('2020-01-01', INTERVAL i % 3650 DAY) END, TIMESTAMPADD(SECOND, i, "
     "'2020-01-01 00:00:00'), CASE WHEN i % 19 = 0 THEN NULL ELSE CONCAT(LPAD(i, 8, '0'), "
     "REPEAT(CHAR(97 + i % 26), 2 * CASE WHEN i % 10000 = 0 THEN 524288 ELSE 146 + (i * 37) % 200 "
     "END)) END",
     "SET SESSION max_recursive_iterations = 1000000", false, 3000},
};

// A row as text, column by column; long values as length, hashes and first bytes.
struct Expected {
  // Columns 1 to 8 at indexes 0 to 7, with "<null>" for NULL.
  std::vector<std::string> cells;
  // Stays -1 for a NULL, which keeps it apart from an empty value of length 0.
  int64_t memoLength = -1;
  // Stands in for the value so that the long texts need not stay in memory; both sides are hashed
  // in the same process, so std::hash is enough.
  size_t memoHash = 0;
  std::string memoHead;
};

// Applied to both sides, so a char(10) value padded with blanks equals the same value without
// them.
std::string trimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Gives numbers from different sources one spelling: ".5" and "0.50" both end as "0.50" once
// parsed. Callers scale the double column by 1000 first, so that five decimals are compared
// instead of two.
std::string money(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

std::string readMemo(SQLHSTMT hstmt, SQLUSMALLINT column, bool asChar, int64_t* length) {
  std::string value;
  std::vector<char> buffer(65536);
  // A character read spends the last byte of the buffer on the terminator, so a full piece holds
  // 65535 bytes of data against 65536 in binary.
  size_t piece = asChar ? buffer.size() - 1 : buffer.size();
  for (;;) {
    SQLLEN got = 0;
    SQLRETURN rc = SQLGetData(hstmt, column, asChar ? SQL_C_CHAR : SQL_C_BINARY, buffer.data(),
                              buffer.size(), &got);
    if (rc == SQL_NO_DATA) break;
    // A NULL and a failed read both end here with length -1 and no text.
    if (!SQL_SUCCEEDED(rc) || got == SQL_NULL_DATA) {
      *length = -1;
      return {};
    }
    bool more = rc == SQL_SUCCESS_WITH_INFO;
    // While more data follows, the driver's length tells what was left before the call, or that
    // the total is unknown, so the piece size is used instead. In binary, 1,048,584 bytes arrive
    // as 16 full pieces and a last one of 8 bytes.
    value.append(buffer.data(), more ? piece : static_cast<size_t>(got));
    if (!more) break;
  }
  *length = static_cast<int64_t>(value.size());
  return value;
}

std::string plainCell(SQLHSTMT hstmt, SQLUSMALLINT column) {
  SQLLEN length = 0;
  if (column == 1 || column == 2) {
    SQLINTEGER v = 0;
    SQLGetData(hstmt, column, SQL_C_SLONG, &v, 0, &length);
    return length == SQL_NULL_DATA ? "<null>" : std::to_string(v);
  }
  if (column == 3) {
    double v = 0;
    SQLGetData(hstmt, column, SQL_C_DOUBLE, &v, 0, &length);
    return length == SQL_NULL_DATA ? "<null>" : money(v * 1000);
  }
  char text[256] = {};
  SQLGetData(hstmt, column, SQL_C_CHAR, text, sizeof text, &length);
  if (length == SQL_NULL_DATA) return "<null>";
  std::string value(text);
  if (column == 4) return money(std::strtod(text, nullptr));
  // Dates are cut to yyyy-mm-dd and, below, timestamps to whole seconds, because drivers may add a
  // time or a fraction; libraryCell cuts at the same places.
  if (column == 7) return value.substr(0, 10);
  if (column == 8) return value.substr(0, 19);
  return trimRight(value);
}

std::vector<Expected> plainRead(const std::string& connect, const std::string& sql,
                                bool memoAsChar) {
  zttest::RawOdbc raw;
  std::vector<Expected> rows;
  // These checks don't stop the function, since ASSERT needs a void one. After a failure the
  // result comes up short, and the size check in SetUp ends the test.
  EXPECT_TRUE(SQL_SUCCEEDED(raw.connect(connect))) << raw.describe();
  SQLHSTMT hstmt = nullptr;
  EXPECT_TRUE(SQL_SUCCEEDED(raw.exec(sql, &hstmt))) << raw.describe(hstmt);
  while (SQL_SUCCEEDED(SQLFetch(hstmt))) {
    Expected row;
    // Columns are read in rising order with the long one last, the order SQLGetData can rely on
    // with every driver.
    for (SQLUSMALLINT c = 1; c <= 8; ++c) row.cells.push_back(plainCell(hstmt, c));
    std::string memo = readMemo(hstmt, 9, memoAsChar, &row.memoLength);
    std::hash<std::string> hash;
    row.memoHash = hash(memo);
    row.memoHead = memo.substr(0, 255);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The text of one library column buffer, in the form plainCell gives.
std::string libraryCell(sql_qry* q, uint16_t index) {
  sql_qry_fld* f = q->fields[index];
  // A negative length marks NULL, and the buffer is not looked at then.
  if (f->valueLen < 0) return "<null>";
  const char* bytes = static_cast<const char*>(f->value);
  switch (f->libType) {
    case ZT_TYPE_LONG: {
      int32_t v;
      // Copied out with memcpy because the byte buffer need not be aligned for the number's type.
      std::memcpy(&v, bytes, 4);
      return std::to_string(v);
    }
    case ZT_TYPE_SHORT: {
      int16_t v;
      std::memcpy(&v, bytes, 2);
      return std::to_string(v);
    }
    case ZT_TYPE_DOUBLE: {
      double v;
      std::memcpy(&v, bytes, 8);
      return money(v * 1000);
    }
    case ZT_TYPE_DECIMAL: {
      ConvertedBlock* blocks = nullptr;
      ParameterValue out{};
      if (columnParameterValue(q, f, false, &blocks, out) != 0) return "<error>";
      std::string text = money(std::strtod(static_cast<const char*>(out.data), nullptr));
      // The converted value may live in these blocks, so they are freed only after its text has
      // been built.
      freeConvertedValues(blocks);
      return text;
    }
    case ZT_TYPE_DATETIME: {
      std::string text(bytes, static_cast<size_t>(f->valueLen));
      return text.substr(0, f->sqlType == SQL_DATE || f->sqlType == SQL_TYPE_DATE ? 10 : 19);
    }
    default:
      // The stored length can exceed the buffer, as it does for long values, so the copy is capped
      // at the allocated size.
      return trimRight(std::string(bytes, std::min<size_t>(f->valueLen, f->valueAlloc)));
  }
}

enum class Mode { kLog, kScroll, kForward };
const char* modeName(Mode m) {
  return m == Mode::kLog ? "log" : m == Mode::kScroll ? "scrollable" : "forward only";
}

// The long column of the current row against the plain read, by the mode's rules.
std::string memoMismatch(sql_qry* q, Mode mode, const Expected& e) {
  sql_qry_fld* f = q->fields[8];
  if (e.memoLength < 0) return f->valueLen == -1 ? "" : "memo not null";
  // Comparing exactly 255 bytes works because the shortest non-NULL memo has 300; shorter test
  // data would need a length check here.
  if (std::string(static_cast<const char*>(f->value), 255) != e.memoHead) return "memo head";
  std::hash<std::string> hash;
  if (mode != Mode::kLog) {
    // Without a log the buffers hold the whole value, however long.
    if (f->valueLen != e.memoLength) return "memo length " + std::to_string(f->valueLen);
    const void* bytes = f->longValue != nullptr ? f->longValue : f->value;
    std::string held(static_cast<const char*>(bytes), static_cast<size_t>(e.memoLength));
    return hash(held) == e.memoHash ? "" : "memo bytes";
  }
  if (f->valueLen != e.memoLength) return "memo length " + std::to_string(f->valueLen);
  // In log mode the column buffer is not taken to hold the whole value, so it is read back for the
  // current row in one call of the full length.
  std::string whole(static_cast<size_t>(e.memoLength), '\0');
  uint32_t got = 0;
  if (readLongPart(q, 8, q->curRow, 0, whole.data(), static_cast<uint32_t>(whole.size()), &got) !=
          0 ||
      got != whole.size()) {
    return "memo part read " + std::to_string(got);
  }
  if (hash(whole) == e.memoHash) return "";
  size_t at = 0;
  while (at < whole.size() && at < e.memoHead.size() && whole[at] == e.memoHead[at]) ++at;
  return "memo bytes differ (first 255 equal up to " + std::to_string(at) +
         "): " + whole.substr(0, 40) + "..." + whole.substr(whole.size() - 20);
}

std::string rowMismatch(sql_qry* q, Mode mode, const std::vector<Expected>& rows, uint32_t row) {
  if (q->curRow != row) return "current row " + std::to_string(q->curRow);
  // Rows count from 1 and the vector from 0, so the row must lie between 1 and kRows.
  const Expected& e = rows[row - 1];
  for (uint16_t c = 0; c < 8; ++c) {
    std::string got = libraryCell(q, c);
    // A driver may hand the decimal column over as text.
    if (c == 3 && got != "<null>") got = money(std::strtod(got.c_str(), nullptr));
    if (got != e.cells[c])
      return "column " + std::to_string(c + 1) + ": " + got + " / " + e.cells[c];
  }
  return memoMismatch(q, mode, e);
}

class CacheRows : public ::testing::TestWithParam<Dialect> {
 protected:
  void SetUp() override {
    const Dialect& d = GetParam();
    table_ = querytest::tableName("zt_rc_rows");
    connection_ = std::make_unique<Connection>(d.label);
    ASSERT_TRUE(connection_->ok());
    connection_->execQuietly("DROP TABLE " + table_);
    connection_->exec("CREATE TABLE " + table_ +
                      " (id integer primary key, si smallint, d double precision, m "
                      "decimal(12,2), vc varchar(20), ch char(10), dt date, ts " +
                      d.timestampType + ", memo " + d.memoType + ")");
    // A session setting, so it has to run on the connection that does the insert; its limit of
    // 1,000,000 leaves room for the 100,000 steps of the CTE.
    if (*d.before != '\0') connection_->exec(d.before);
    connection_->exec("INSERT INTO " + table_ + " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL " +
                      "SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows) + ") SELECT " +
                      d.rowSelect + " FROM n");
    // The ordering makes row n the one with id n, which is what lets a row number index expected_.
    select_ = "SELECT id, si, d, m, vc, ch, dt, ts, memo FROM " + table_ + " ORDER BY id";
    expected_ = plainRead(querytest::connectStringFor(d.label), select_, d.memoAsChar);
    ASSERT_EQ(expected_.size(), kRows);
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped at an ASSERT, so the connection may be unusable here.
    if (connection_ != nullptr && connection_->ok())
      connection_->execQuietly("DROP TABLE " + table_);
    connection_.reset();
  }

  // Opens and executes the select in `mode` (the driver's own cursor where the library would
  // log instead).
  sql_qry* openIn(Mode mode) {
    cmg_capabilities* c = connection_->get();
    uint16_t saved = c->cursorOptions;
    // Clears bits 0x40, 0x20, 0x10 and 0x02; log mode then sets 0x10, scrollable mode 0x02, and
    // forward only leaves all four off.
    c->cursorOptions = static_cast<uint16_t>(saved & ~0x0072);
    if (mode == Mode::kLog) c->cursorOptions |= 0x0010;
    if (mode == Mode::kScroll) c->cursorOptions |= 0x0002;
    sql_qry* q =
        querytest::open(*connection_, select_, GetParam().memoAsChar ? QRY_OPEN_MEMO_CHAR : 0);
    // Restored before the null check, so a failed open does not leave the changed options on the
    // shared connection.
    c->cursorOptions = saved;
    if (q == nullptr) return nullptr;
    // If the open did not choose a scrollable cursor, the flags are switched by hand, which has to
    // happen before the execute below.
    if (mode == Mode::kScroll && (q->flags & qfScrollable) == 0) {
      q->flags = (q->flags & ~qfLogging) | qfScrollable;
    }
    if (mode == Mode::kForward) q->flags &= ~(qfLogging | qfScrollable);
    EXPECT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
    return q;
  }

  void expectRow(sql_qry* q, Mode mode, uint32_t row) {
    // Cleared so that a failure message shows only the errors of this fetch.
    kyErrorClearAll();
    ASSERT_EQ(sqlXFetch(q, row), 0) << modeName(mode) << " row " << row << "\n" << errorSummary();
    std::string mismatch = rowMismatch(q, mode, expected_, row);
    ASSERT_EQ(mismatch, "") << GetParam().label << ", " << modeName(mode) << ", row " << row;
  }

  std::unique_ptr<Connection> connection_;
  std::string table_;
  std::string select_;
  std::vector<Expected> expected_;
};

TEST_P(CacheRows, EveryModeGivesThePlainValues) {
  // The fixed seed makes a failing row repeatable. The generator is shared by the modes, so each
  // scattered pass draws different rows.
  std::mt19937 random(77);
  for (Mode mode : {Mode::kLog, Mode::kScroll, Mode::kForward}) {
    SCOPED_TRACE(modeName(mode));
    sql_qry* q = openIn(mode);
    ASSERT_NE(q, nullptr);
    uint32_t rows = mode == Mode::kScroll ? GetParam().scrollRows : kRows;
    // A fatal failure inside expectRow only leaves that helper; this wrapper stops the test as
    // well, instead of repeating the failure for each later row.
    for (uint32_t row = 1; row <= rows; ++row) ASSERT_NO_FATAL_FAILURE(expectRow(q, mode, row));
    if (mode == Mode::kForward) {
      // Past the end once it is known, and backwards without a log.
      struct Case {
        uint32_t row;
        int32_t message;
      } cases[] = {{kRows + 1, 4530}, {3, 4518}, {0, 4530}, {kRows + 1000, 4530}};
      for (const Case& k : cases) {
        kyErrorClearAll();
        EXPECT_EQ(sqlXFetch(q, k.row), 1) << "row " << k.row;
        EXPECT_EQ(kyErrorLastNumber(), k.message) << "row " << k.row << "\n" << errorSummary();
        // A refused move leaves the last row current, so each case starts from the same place.
        EXPECT_EQ(q->curRow, kRows);
      }
    } else {
      // Past the end the last row is current; row 0 is refused.
      ASSERT_EQ(sqlXFetch(q, kRows + 5), 0) << errorSummary();
      // Asking for row 100,005 lands on 100,000 and fixes the row limit there, even where the pass
      // above covered only 3,000 rows.
      EXPECT_EQ(q->curRow, kRows);
      EXPECT_EQ(q->rowLimit, kRows);
      kyErrorClearAll();
      EXPECT_EQ(sqlXFetch(q, 0), 1);
      EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_END_OF_ROWS) << errorSummary();
      // The index is unsigned, and the loop ends when it reaches 0.
      for (uint32_t row = rows; row >= 1; --row) {
        ASSERT_NO_FATAL_FAILURE(expectRow(q, mode, row));
      }
      for (int i = 0; i < 10000; ++i) {
        ASSERT_NO_FATAL_FAILURE(expectRow(q, mode, random() % rows + 1));
      }
    }
    uint32_t known = 0;
    EXPECT_EQ(sqlNumRowsRead(q, &known), 0);
    // The full count is known even after a short scrollable pass, because the fetch past the end
    // has found the last row.
    EXPECT_EQ(known, kRows);
    EXPECT_EQ(sqlClose(q), 0) << errorSummary();
  }
}

// The label becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Databases, CacheRows, ::testing::ValuesIn(kDialects),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
