// The messages of the parameter calls, each with nothing sent to the database, and the exact
// text that substitution writes for each kind of value.
#include <clocale>
#include <functional>
#include <string>
#include <vector>

#include "param_support.h"
#include "util/memory.h"

namespace {

using paramtest::plainValue;
using paramtest::Query;
using querytest::Connection;
using querytest::errorNumbers;
using querytest::errorSummary;

// Each test starts from a table with exactly one row, so a count of 1 afterwards shows that no
// insert reached the database.
class ParamErrors : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(conn_.ok());
    table_ = querytest::tableName("zq_perr");
    conn_.execQuietly("DROP TABLE " + table_);
    conn_.exec("CREATE TABLE " + table_ + " (a INTEGER, b VARCHAR(20), c DATE)");
    conn_.exec("INSERT INTO " + table_ + " VALUES (1, 'one', {d '2024-01-01'})");
  }
  void TearDown() override { conn_.execQuietly("DROP TABLE " + table_); }
  std::string rows() { return plainValue(conn_, "SELECT COUNT(*) FROM " + table_); }
  Connection conn_{"sqlite"};
  std::string table_;
};

// Lengths are passed by address. At namespace scope these can be used by the lambdas below without
// a capture.
int32_t four = 4;
int32_t aNumber = 9;

struct ErrorCase {
  const char* name;
  std::function<KyStatus(sql_qry*)> calls;  // the last call must fail
  int32_t message;
};

// The lambdas run after this function has returned, so the buffers they use are static. The
// statement they are applied to has three markers, at indexes 0 to 2, which makes 3 the first
// index beyond them. sqlXSetParam counts from 1 instead, so there the first number beyond is 4,
// and 0 means the marker is looked up by name.
std::vector<ErrorCase> errorCases() {
  static std::string text = "text";
  static int32_t textLength = 4, longLength = 5000, dateLength = 26, two = 2;
  static std::string badFraction = "2024-01-01 10:00:00.12x456";
  static std::string badMonth = "2024-13-01";
  static unsigned char packed[] = {0x12, 0x3C};
  return {
      {"init beyond the markers", [](sql_qry* q) { return sqlInitParam(q, 3, 4, 4, 0); }, 4527},
      {"value beyond the markers",
       [](sql_qry* q) { return sqlBindSetParam(q, 7, 0, &aNumber, 4, &four, 0); }, 4527},
      {"null beyond the markers", [](sql_qry* q) { return sqlSetParamNull(q, 3, 4, 4, 0); }, 4527},
      {"clear beyond the markers", [](sql_qry* q) { return sqlClearParam(q, 3); }, 4527},
      {"direction beyond the markers", [](sql_qry* q) { return sqlSetParamIOType(q, 3, 2); }, 4527},
      {"direct binding beyond the markers",
       [](sql_qry* q) {
         // The direct binding checks the index in the same way as the other setters, with the same
         // message.
         return sqlODBCBindParam(q, 3, &aNumber, nullptr, 10, 0, SQL_C_LONG, SQL_INTEGER);
       },
       4527},
      {"no type", [](sql_qry* q) { return sqlInitParam(q, 0, 0, 0, 0); }, 4533},
      {"value without a type",
       [](sql_qry* q) { return sqlBindSetParam(q, 0, 0, &aNumber, 0, &four, 0); }, 4533},
      {"integer then short",
       [](sql_qry* q) {
         (void)sqlInitParam(q, 0, ZT_TYPE_LONG, 4, 0);
         // Once declared, a marker accepts only its declared type, even where the value would fit.
         return sqlBindSetParam(q, 0, 0, &aNumber, ZT_TYPE_SHORT, &two, 0);
       },
       4534},
      {"decimal of another scale",
       [](sql_qry* q) {
         (void)sqlInitParam(q, 0, ZT_TYPE_DECIMAL, 2, 1);
         // Length 2 agrees with the declaration, so the scale, 1 declared against 2 given, is the
         // only difference.
         int32_t length = 2;
         return sqlBindSetParam(q, 0, 0, packed, ZT_TYPE_DECIMAL, &length, 2);
       },
       4534},
      {"date of another length",
       [](sql_qry* q) {
         (void)sqlInitParam(q, 2, ZT_TYPE_DATE, 10, 0);
         // Declared with length 10 and given 26, so the refusal is about the declaration, 4534,
         // and not about the text of the date.
         return sqlBindSetParam(q, 2, 0, badFraction.data(), ZT_TYPE_DATE, &dateLength, 0);
       },
       4534},
      {"character value too long for its declaration",
       [](sql_qry* q) {
         (void)sqlInitParam(q, 1, ZT_TYPE_VARCHAR, 10, 0);
         static std::string longText(5000, 'x');
         // 5000 bytes against a declared 10.
         return sqlBindSetParam(q, 1, 0, longText.data(), ZT_TYPE_VARCHAR, &longLength, 0);
       },
       4534},
      {"timestamp with a bad fraction",
       [](sql_qry* q) {
         // The text has the full 26 characters, so the letter inside the fraction is the only
         // thing wrong with it.
         return sqlBindSetParam(q, 2, 0, badFraction.data(), ZT_TYPE_DATETIME, &dateLength, 0);
       },
       3521},
      {"date with a bad month",
       [](sql_qry* q) {
         // Ten characters is the right length for a date, which leaves month 13 as the reason for
         // the refusal.
         int32_t length = 10;
         return sqlBindSetParam(q, 2, 0, badMonth.data(), ZT_TYPE_DATE, &length, 0);
       },
       3516},
      {"text beyond the markers",
       [](sql_qry* q) { return sqlXSetParam(q, nullptr, 1, 4, nullptr, "x"); }, 4522},
      {"text for an unknown name",
       [](sql_qry* q) { return sqlXSetParam(q, nullptr, 1, 0, "nobody", "x"); }, 4547},
      {"bare text that is no number",
       [](sql_qry* q) { return sqlXSetParam(q, nullptr, 0, 1, nullptr, "1; DELETE"); }, 4512},
      {"text that does not fit its mask",
       [](sql_qry* q) { return sqlXSetParam(q, "0.00", 0, 1, nullptr, "abc"); }, 4512},
      {"copied text after bound text",
       [](sql_qry* q) {
         (void)sqlBindSetParam(q, 1, 1, text.data(), ZT_TYPE_VARCHAR, &textLength, 0);
         // The call before bound the caller's buffer (third argument 1). This one asks for a copy
         // (0), and one marker cannot hold both kinds.
         return sqlBindSetParam(q, 1, 0, text.data(), ZT_TYPE_VARCHAR, &textLength, 0);
       },
       4529},
  };
}

TEST_F(ParamErrors, EachCallRefusesWithItsMessageAndChangesNothing) {
  for (const ErrorCase& c : errorCases()) {
    SCOPED_TRACE(c.name);
    kyErrorClearAll();
    // A fresh query for each case, so a declaration made by one case cannot decide the outcome of
    // the next.
    Query q(conn_, "INSERT INTO " + table_ + " (a, b, c) VALUES (?a, ?, ?)");
    ASSERT_EQ(c.calls(q.get()), 1) << errorSummary();
    std::vector<int32_t> numbers = errorNumbers();
    EXPECT_FALSE(numbers.empty());
    if (!numbers.empty()) {
      // A call may leave several messages, and the last one is compared.
      EXPECT_EQ(numbers.back(), c.message) << errorSummary();
    }
    // The failed call left the parameters unset: the insert cannot run.
    EXPECT_EQ(sqlXExecute(q.get(), nullptr), 1);
    EXPECT_EQ(rows(), "1");
  }
  // The messages outlive the queries, so the expected ones are removed before the test ends.
  kyErrorClearAll();
}

TEST_F(ParamErrors, ExecutionWithAValueMissingSendsNothing) {
  struct {
    // The same missing value is reported as 4528 for a plain query and as 4542 for one opened with
    // the prompt option.
    uint16_t options;
    int32_t message;
  } cases[] = {{0, 4528}, {QRY_OPEN_PROMPT, 4542}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    kyErrorClearAll();
    Query q(conn_, "INSERT INTO " + table_ + " (a, b) VALUES (?, ?)", c.options);
    ASSERT_EQ(sqlBindSetParam(q.get(), 0, 0, &aNumber, ZT_TYPE_LONG, &four, 0), 0);
    // Two markers, one of them given a value.
    EXPECT_EQ(q->unsetParams, 1);
    EXPECT_EQ(sqlXExecute(q.get(), nullptr), 1);
    // Compared as a whole list: the refusal must leave this one message and no other.
    EXPECT_EQ(errorNumbers(), std::vector<int32_t>{c.message}) << errorSummary();
    // Executing again makes the same check and does not get around the missing value.
    EXPECT_EQ(sqlReExecute(q.get()), 1);
    EXPECT_EQ(rows(), "1");
  }
  kyErrorClearAll();
}

TEST_F(ParamErrors, AFailedSetterKeepsTheValueBefore) {
  Query q(conn_, "SELECT b FROM " + table_ + " WHERE a = ?");
  ASSERT_EQ(sqlBindSetParam(q.get(), 0, 0, &aNumber, ZT_TYPE_LONG, &four, 0), 0);
  int32_t one = 1;
  // A second number given before any execution replaces the first: 9 matches no row, and 1 finds
  // the one asserted below.
  ASSERT_EQ(sqlBindSetParam(q.get(), 0, 0, &one, ZT_TYPE_LONG, &four, 0), 0);
  int16_t small = 1;
  int32_t two = 2;
  // The marker became a LONG with the first value, so the SHORT is refused and both type and value
  // stay as they were.
  EXPECT_EQ(sqlBindSetParam(q.get(), 0, 0, &small, ZT_TYPE_SHORT, &two, 0), 1);
  kyErrorClearAll();
  EXPECT_EQ(q->params[0].type, ZT_TYPE_LONG);
  ASSERT_EQ(sqlXExecute(q.get(), nullptr), 0) << errorSummary();
  EXPECT_EQ(paramtest::firstColumn(q.get()), std::vector<std::string>{"one"});
}

TEST_F(ParamErrors, SubstitutionLimits) {
  Query q(conn_, "SELECT a FROM " + table_ + " WHERE b = ? AND a = ?");
  // Setting a text of 70000 characters succeeds. The limit applies only when the statement is
  // written out, so the execution reports it as 1503.
  ASSERT_EQ(sqlXSetParam(q.get(), nullptr, 1, 1, nullptr, std::string(70000, 'x').c_str()), 0);
  ASSERT_EQ(sqlXSetParam(q.get(), nullptr, 0, 2, nullptr, "1"), 0);
  kyErrorClearAll();
  EXPECT_EQ(sqlXExecute(q.get(), nullptr), 1);
  EXPECT_EQ(errorNumbers(), std::vector<int32_t>{1503}) << errorSummary();
  kyErrorClearAll();
  ASSERT_EQ(sqlXSetParam(q.get(), nullptr, 1, 1, nullptr, "short"), 0);
  // The text passed in has one marker while the query has two parameters; such a mismatch gives
  // null and 4513.
  EXPECT_EQ(sqlSubstitute(q.get(), "SELECT ?"), nullptr);
  EXPECT_EQ(errorNumbers(), std::vector<int32_t>{4513}) << errorSummary();
  kyErrorClearAll();
}

TEST_F(ParamErrors, SubstitutedTextOfEachKindOfValue) {
  // Six markers, at indexes 0 to 5. The question mark inside quotes is text and takes no index, so
  // the last marker is 5.
  Query q(conn_, "SELECT a FROM " + table_ +
                     " WHERE a = ?f AND b = ?x AND c = ? AND b <> ?x"
                     " AND a < ? AND b > '?' AND a <> ?");
  // Found by its name. With 6 as the third argument the text Y is written as the number 1.
  ASSERT_EQ(sqlXSetParam(q.get(), nullptr, 6, 0, "f", "Y"), 0) << errorSummary();
  // The explicit length keeps the leading zero byte, which would otherwise end the string at once.
  // The three bytes come out as 00FF27.
  std::string bytes("\x00\xFF'", 3);
  int32_t length = 3;
  ASSERT_EQ(sqlBindSetParam(q.get(), 1, 0, bytes.data(), ZT_TYPE_BINARY, &length, 0), 0);
  std::string date = "2024-02-29";
  int32_t dateLength = 10;
  ASSERT_EQ(sqlBindSetParam(q.get(), 2, 0, date.data(), ZT_TYPE_DATE, &dateLength, 0), 0);
  // Read through a mask (one without separators, which follow the locale) and written back.
  ASSERT_EQ(sqlXSetParam(q.get(), "0", 0, 5, nullptr, "01234"), 0) << errorSummary();
  ASSERT_EQ(sqlSetParamNull(q.get(), 5, ZT_TYPE_LONG, 4, 0), 0);
  // Five setters serve six markers, because the value given at index 1 also fills index 3, the
  // other place named x.
  EXPECT_EQ(q->unsetParams, 0);
  // The markers are matched to the parameters by position, so this text repeats them in the same
  // order as the query.
  char* text = sqlSubstitute(q.get(),
                             "a = ?f AND b = ?x AND c = ? AND b <> ?x AND a < ? AND "
                             "b > '?' AND a <> ?");
  ASSERT_NE(text, nullptr) << errorSummary();
  EXPECT_STREQ(text,
               "a = 1 AND b = X'00FF27' AND c = {d '2024-02-29'} AND b <> X'00FF27' AND "
               "a < 1234 AND b > '?' AND a <> NULL");
  sqlFreeText(text);
  ASSERT_EQ(sqlXExecute(q.get(), nullptr), 0) << errorSummary();
}

TEST_F(ParamErrors, AFailedAllocationLeavesTheParameterAsItWas) {
  // The two places named x share one value, so a failure halfway must not leave one with the new
  // value and the other with the old.
  Query q(conn_, "SELECT a FROM " + table_ + " WHERE b = ?x OR b = ?x OR c = ?");
  std::string first = "one", second(300, 'y');
  int32_t firstLength = 3, secondLength = 300;
  ASSERT_EQ(sqlBindSetParam(q.get(), 0, 0, first.data(), ZT_TYPE_VARCHAR, &firstLength, 0), 0);
  std::string date = "2024-01-01";
  int32_t dateLength = 10;
  ASSERT_EQ(sqlBindSetParam(q.get(), 2, 0, date.data(), ZT_TYPE_DATE, &dateLength, 0), 0);
  // Executing closes the first value. Without it the next copy would be a further piece of that
  // value and not a replacement.
  ASSERT_EQ(sqlXExecute(q.get(), nullptr), 0) << errorSummary();
  // Kept to show that both places still point at the old storage after a failure.
  const void* before = q->params[0].values;
  bool failedOnce = false;
  // A larger countdown moves the forced failure to a later allocation, so each step of the setter
  // fails once before a round succeeds.
  for (uint32_t countdown = 1; countdown < 20; ++countdown) {
    kyErrorClearAll();
    ramFailAfter(countdown);
    KyStatus status =
        sqlBindSetParam(q.get(), 1, 0, second.data(), ZT_TYPE_VARCHAR, &secondLength, 0);
    // Switched off before anything else allocates.
    ramFailAfter(0);
    if (status == 0) break;
    failedOnce = true;
    EXPECT_EQ(q->params[0].values, before);
    EXPECT_EQ(q->params[1].values, before);
    EXPECT_EQ(q->unsetParams, 0);
    EXPECT_EQ(q->params[0].precision, q->params[1].precision);
  }
  // Without this the test would pass even if no allocation had been made to fail.
  EXPECT_TRUE(failedOnce);
  EXPECT_EQ(q->params[0].values, q->params[1].values);
  ASSERT_EQ(sqlXExecute(q.get(), nullptr), 0) << errorSummary();
  // The 300 characters match no name, so the row is found through its date, which shows that the
  // parameter at index 2 survived the failures.
  EXPECT_EQ(paramtest::firstColumn(q.get()), std::vector<std::string>{"1"});
}

TEST_F(ParamErrors, ABindingTheDriverRefusesIsReportedAndNothingRuns) {
  // A type the library cannot bind goes to the driver as 0x7FFF, which it refuses.
  Query q(conn_, "INSERT INTO " + table_ + " (a) VALUES (?)");
  ASSERT_EQ(sqlSetParamNull(q.get(), 0, 9, 4, 0), 0) << errorSummary();
  kyErrorClearAll();
  EXPECT_EQ(sqlXExecute(q.get(), nullptr), 1);
  KyErrorInfo info{};
  ASSERT_EQ(kyErrorGet(0, &info), 0);
  // A filled SQLSTATE is what shows the message came by way of the driver.
  EXPECT_NE(std::string(info.sqlState), "") << errorSummary();
  EXPECT_EQ(rows(), "1");
  kyErrorClearAll();
  // Declared anew on a fresh query, the same insert runs.
  Query again(conn_, "INSERT INTO " + table_ + " (a) VALUES (?)");
  ASSERT_EQ(sqlSetParamNull(again.get(), 0, ZT_TYPE_LONG, 4, 0), 0);
  ASSERT_EQ(sqlXExecute(again.get(), nullptr), 0) << errorSummary();
  // The new row holds a null, and COUNT(*) counts it too.
  EXPECT_EQ(rows(), "2");
}

TEST_F(ParamErrors, NumbersAreWrittenWithAPeriodUnderAnyLocale) {
  Query q(conn_, "SELECT a FROM " + table_ + " WHERE a = ? OR a = ? OR b = ?");
  // Both numbers are exact in binary, so the expected text has no rounding digits.
  double d = 2.5;
  float f = -0.125f;
  int32_t eight = 8, four = 4;
  ASSERT_EQ(sqlBindSetParam(q.get(), 0, 0, &d, ZT_TYPE_DOUBLE, &eight, 0), 0);
  ASSERT_EQ(sqlBindSetParam(q.get(), 1, 0, &f, ZT_TYPE_FLOAT, &four, 0), 0);
  // Given before the locale changes, because mask separators follow the locale. The value is kept
  // as a number, so 1.50 comes out as 1.5.
  ASSERT_EQ(sqlXSetParam(q.get(), "0.00", 0, 3, nullptr, "1.50"), 0) << errorSummary();
  // Copied into a string, since the next setlocale call may overwrite the returned text.
  std::string before = std::setlocale(LC_ALL, nullptr);
  // German writes a decimal comma, which in a statement would split one number into two. Null
  // means that the locale is not installed.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  char* text = sqlSubstitute(q.get(), "a = ? OR a = ? OR b = ?");
  // Restored before the assertions, as a failed one returns at once and would leave the German
  // locale to later tests.
  std::setlocale(LC_ALL, before.c_str());
  ASSERT_NE(text, nullptr) << errorSummary();
  EXPECT_STREQ(text, "a = 2.5 OR a = -0.125 OR b = 1.5");
  sqlFreeText(text);
}

}  // namespace
