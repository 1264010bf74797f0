// Long values of the current row through sqlGetMemo and sqlGetSomeMemo, in the three reading
// modes of every test database, against the values the test wrote.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "query_fixture.h"
#include "ztsql10/zt_rowcache.h"

namespace {

using querytest::Connection;
using querytest::errorSummary;
using querytest::ReadMode;

// Row i's value: null, empty, short, just past the inline part, long, past 65535.
const int64_t kLengths[] = {-1, 0, 5, 256, 1000, 65436, 70001};

// Letters step by 7 through the alphabet from a start that depends on the row, so neighbouring
// rows and shifted offsets give different text. Row 2 with length 5 gives c, j, q and then the two
// bytes of the accented letter. The length counts bytes, and a negative one gives an empty string,
// so callers treat null themselves.
std::string valueOf(size_t row, int64_t length) {
  std::string text;
  for (int64_t i = 0; i < length; ++i) text += static_cast<char>('a' + (i * 7 + row) % 26);
  // a multi-byte character at the end, whole
  if (length >= 2) text.replace(text.size() - 2, 2, "\xc3\xa9");
  return text;
}

struct MemoCase {
  const char* label;
  const char* memoType;
};

// The table holds one row per entry of kLengths, with id equal to index plus 1. As the query
// orders by id, sqlXFetch with i + 1 lands on the value built from kLengths[i].
class Memo : public ::testing::TestWithParam<MemoCase> {
 protected:
  sql_qry* openInMode(ReadMode mode) {
    return querytest::openInMode(*connection_, "SELECT id, memo FROM " + table_ + " ORDER BY id",
                                 mode);
  }
  void SetUp() override {
    table_ = querytest::tableName("zt_memo");
    connection_ = std::make_unique<Connection>(GetParam().label);
    ASSERT_TRUE(connection_->ok());
    connection_->execQuietly("DROP TABLE " + table_);
    connection_->exec("CREATE TABLE " + table_ + " (id integer, memo " + GetParam().memoType + ")");
    for (size_t i = 0; i < std::size(kLengths); ++i) {
      // The text goes into the literal without escaping, which holds only because valueOf makes no
      // quote or backslash. A null must stay outside the quotes.
      std::string value = kLengths[i] < 0 ? "NULL" : "'" + valueOf(i, kLengths[i]) + "'";
      connection_->exec("INSERT INTO " + table_ + " VALUES (" + std::to_string(i + 1) + ", " +
                        value + ")");
    }
  }
  // GoogleTest runs this even after a failed assertion in SetUp, so the connection may be null or
  // not open here.
  void TearDown() override {
    if (connection_ != nullptr && connection_->ok())
      connection_->execQuietly("DROP TABLE " + table_);
  }

  std::unique_ptr<Connection> connection_;
  std::string table_;
};

// The whole value read in pieces of `piece` bytes; the codes must say 1 until the last piece.
std::string readInPieces(sql_qry* q, uint16_t piece, int16_t* last, std::string* problem) {
  std::string whole;
  std::vector<char> buffer(piece);
  // The offset grows by the full piece and not by the bytes received, so a short piece in the
  // middle would leave a gap; that is what problem records. A value of 1000 bytes read by 300
  // gives code 1 at offsets 0, 300 and 600, then code 0 with 100 bytes at 900.
  for (uint32_t offset = 0;; offset += piece) {
    // Room in the buffer on the way in, bytes delivered on the way out, so it is set again for
    // each call.
    uint16_t length = piece;
    int16_t code = sqlGetSomeMemo(q, 2, buffer.data(), &length, offset);
    *last = code;
    // 100 means a null value and -1 a failure. Neither adds bytes, and the caller tells them apart
    // through last.
    if (code == 100 || code == -1) return whole;
    whole.append(buffer.data(), length);
    if (code == 0) return whole;
    if (length != piece) *problem = "short piece before the end at " + std::to_string(offset);
  }
}

TEST_P(Memo, WholeAndPiecewiseInEveryMode) {
  for (ReadMode mode : {ReadMode::kLog, ReadMode::kScroll, ReadMode::kForward}) {
    SCOPED_TRACE(querytest::readModeName(mode));
    sql_qry* q = openInMode(mode);
    ASSERT_NE(q, nullptr);
    // Rows are fetched in ascending order, which the forward mode needs.
    for (size_t i = 0; i < std::size(kLengths); ++i) {
      SCOPED_TRACE(testing::Message() << "row " << i + 1 << ", length " << kLengths[i]);
      kyErrorClearAll();
      ASSERT_EQ(sqlXFetch(q, static_cast<uint32_t>(i + 1)), 0) << errorSummary();
      // Null and empty both read as no bytes; only the code, 100 against 0, separates them.
      std::string want = kLengths[i] < 0 ? "" : valueOf(i, kLengths[i]);
      int16_t last = 0;
      std::string problem;
      EXPECT_EQ(readInPieces(q, 300, &last, &problem), want);
      EXPECT_EQ(last, kLengths[i] < 0 ? 100 : 0);
      EXPECT_EQ(problem, "");
      char* text = nullptr;
      uint16_t length = 0;
      kyErrorClearAll();
      ASSERT_EQ(sqlGetMemo(q, 2, &text, &length), 0) << errorSummary();
      // Even the null row must give an allocated text, which then has length 0 and its terminator.
      ASSERT_NE(text, nullptr);
      // Copied because the text is released before the comparison.
      std::string whole(text, length);
      EXPECT_EQ(text[length], '\0');
      sqlFreeText(text);
      // 16 bits of length: a longer value is cut, and said to be.
      EXPECT_EQ(whole, want.substr(0, 65535));
      EXPECT_EQ(kyErrorCount() != 0, want.size() > 65535) << errorSummary();
    }
    // Read backwards again where the mode allows: the log and the cursor give the same bytes.
    if (mode != ReadMode::kForward) {
      // i is the row number, counted down to 1, so the index into kLengths is i - 1. An unsigned
      // index counted down to 0 would wrap.
      for (size_t i = std::size(kLengths); i >= 1; --i) {
        ASSERT_EQ(sqlXFetch(q, static_cast<uint32_t>(i)), 0) << errorSummary();
        int16_t last = 0;
        std::string problem;
        std::string want = kLengths[i - 1] < 0 ? "" : valueOf(i - 1, kLengths[i - 1]);
        EXPECT_EQ(readInPieces(q, 4096, &last, &problem), want) << "row " << i;
      }
    }
    EXPECT_EQ(sqlClose(q), 0) << errorSummary();
  }
}

TEST_P(Memo, TheQuerysLongLimitCutsWithAWarning) {
  sql_qry* q = openInMode(ReadMode::kLog);
  ASSERT_NE(q, nullptr);
  // Set after opening and before the fetch. Row 5 holds 1000 bytes, so half of it is cut, while
  // the call still returns 0 and only the message tells of the cut.
  q->longLimit = 500;
  ASSERT_EQ(sqlXFetch(q, 5), 0) << errorSummary();
  char* text = nullptr;
  uint16_t length = 0;
  kyErrorClearAll();
  ASSERT_EQ(sqlGetMemo(q, 2, &text, &length), 0) << errorSummary();
  EXPECT_EQ(std::string(text, length), valueOf(4, 1000).substr(0, 500));
  sqlFreeText(text);
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_DRIVER_WARNING) << errorSummary();
  // The pieces still give the whole value.
  int16_t last = 0;
  std::string problem;
  EXPECT_EQ(readInPieces(q, 300, &last, &problem), valueOf(4, 1000));
  EXPECT_EQ(sqlClose(q), 0) << errorSummary();
}

// A logged long value handed to a statement as a parameter is loaded whole from the log.
TEST_P(Memo, LoggedValuesGoToStatementsWhole) {
  sql_qry* q = openInMode(ReadMode::kLog);
  ASSERT_NE(q, nullptr);
  // Lengths 1000, 65436 and 256: a longer value after a shorter one, then a much shorter one, so
  // bytes left from the row before would show.
  for (uint32_t row : {5u, 6u, 4u}) {
    ASSERT_EQ(sqlXFetch(q, row), 0) << errorSummary();
    ConvertedBlock* blocks = nullptr;
    ParameterValue value{};
    // fields counts from 0, so this is the memo column that sqlGetMemo calls 2.
    ASSERT_EQ(columnParameterValue(q, q->fields[1], false, &blocks, value), 0) << errorSummary();
    std::string want = valueOf(row - 1, kLengths[row - 1]);
    EXPECT_EQ(value.length, static_cast<SQLLEN>(want.size())) << row;
    EXPECT_EQ(std::string(static_cast<const char*>(value.data), want.size()), want) << row;
    // Released only after the comparison, since value.data may point into these blocks.
    freeConvertedValues(blocks);
  }
  EXPECT_EQ(sqlClose(q), 0) << errorSummary();
}

TEST_P(Memo, BadColumnsAndArgumentsFail) {
  sql_qry* q = openInMode(ReadMode::kLog);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(sqlXFetch(q, 1), 0) << errorSummary();
  char buffer[8] = {'x'};
  // The numbers just outside the two columns, which count from 1.
  for (uint16_t column : {uint16_t{0}, uint16_t{3}}) {
    uint16_t length = sizeof buffer;
    kyErrorClearAll();
    EXPECT_EQ(sqlGetSomeMemo(q, column, buffer, &length, 0), -1);
    EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_FIELD_NUMBER);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(buffer[0], '\0');
    // Starts as a non-null pointer, so the null seen afterwards was written by the failing call.
    // Failure is 1 here but -1 from sqlGetSomeMemo.
    char* text = reinterpret_cast<char*>(buffer);
    EXPECT_EQ(sqlGetMemo(q, column, &text, &length), 1);
    EXPECT_EQ(text, nullptr);
  }
  EXPECT_EQ(sqlGetSomeMemo(nullptr, 1, buffer, nullptr, 0), -1);
  EXPECT_EQ(sqlClose(q), 0) << errorSummary();
}

const MemoCase kCases[] = {{"sqlite", "text"}, {"pg", "text"}, {"maria", "longtext"}};
INSTANTIATE_TEST_SUITE_P(Databases, Memo, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
