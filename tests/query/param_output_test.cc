// Input/output and output parameters of a PostgreSQL function and a MariaDB procedure called
// with the ODBC call escape: the returned values come back into the library's forms, copied
// and bound.
#include <cstdlib>
#include <cstring>
#include <string>

#include "param_support.h"
#include "convert/convert.h"
#include "query/params.h"

namespace {

using paramtest::Query;
using querytest::Connection;
using querytest::errorSummary;

// One database's version of the routine under test. The label both picks the connection and names
// the test instance, and the two statements are templates that named() fills in.
struct Routine {
  const char* label;
  std::string create;  // %s stands for the routine's name
  std::string drop;
};

std::string named(std::string text, const std::string& name) {
  // Each search starts again at the front of the text, so a name that itself held %s would never
  // let the loop end.
  for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s")) {
    text.replace(at, 2, name);
  }
  return text;
}

// German settings for one test (a comma before the decimals), read again at the end.
class GermanSettings {
 public:
  GermanSettings() {
    // Both variables must be in place before bcvinit() runs, because that call is what makes the
    // library take the settings up.
    keep("LC_ALL", "de_DE.UTF-8", 0);
    keep("ZTSQL_WININI", "/nonexistent/ztsql-win.ini", 1);
    EXPECT_EQ(bcvinit(), 0);
  }
  ~GermanSettings() {
    for (int i = 0; i < 2; ++i) {
      // A variable that was not set before is removed rather than set to an empty string, so the
      // next test finds the environment as it was.
      if (had_[i]) {
        setenv(names_[i], old_[i].c_str(), 1);
      } else {
        unsetenv(names_[i]);
      }
    }
    EXPECT_EQ(bcvinit(), 0);
  }

 private:
  void keep(const char* name, const char* value, int i) {
    names_[i] = name;
    const char* old = std::getenv(name);
    had_[i] = old != nullptr;
    // The old text is copied because the setenv below may invalidate the pointer that getenv
    // returned.
    old_[i] = old != nullptr ? old : "";
    setenv(name, value, 1);
  }
  const char* names_[2] = {};
  std::string old_[2];
  bool had_[2] = {};
};

class ParamOutput : public testing::TestWithParam<Routine> {};

TEST_P(ParamOutput, ReturnedValuesComeBack) {
  const Routine& r = GetParam();
  // The driver's decimal text is read the same whatever the user's settings are.
  GermanSettings german;
  // Without this check the test could pass under a decimal point and prove nothing about the
  // comma.
  ASSERT_EQ(intlSettings().decimalChar, ',');
  Connection c(r.label);
  ASSERT_TRUE(c.ok());
  std::string name = querytest::tableName("zq_out");
  c.execQuietly(named(r.drop, name));
  c.exec(named(r.create, name));

  // The mode goes straight into the third argument of sqlBindSetParam: 0 copies the value, 1 binds
  // the caller's buffer. Each mode opens its own query, which is closed before the routine is
  // dropped.
  for (uint16_t mode : {0, 1}) {
    SCOPED_TRACE(mode == 0 ? "copied" : "bound");
    Query q(c, "{call " + name + "(?, ?, ?, ?, ?)}");
    ASSERT_NE(q.get(), nullptr);
    ASSERT_EQ(sqlOpenParse(q.get()), 0) << errorSummary();
    ASSERT_EQ(q->paramCount, 5);
    int32_t a = 21, four = 4;
    ASSERT_EQ(sqlBindSetParam(q.get(), 0, 0, &a, ZT_TYPE_LONG, &four, 0), 0) << errorSummary();
    auto directions = [&] {
      // Parameters count from 0 here. Number 0 stays a plain input, 2 travels both ways and the
      // rest only come back.
      for (uint16_t i = 1; i < 5; ++i) {
        ASSERT_EQ(sqlSetParamIOType(q.get(), i, i == 2 ? ZT_PARAM_INPUT_OUTPUT : ZT_PARAM_OUTPUT),
                  0);
      }
    };
    // Bound values get their directions first; copied ones afterwards, so that their buffers
    // grow to take what comes back.
    if (mode != 0) directions();
    int32_t b = 0;
    // The buffer is far larger than the three bytes sent, as the routine returns a longer text:
    // "abc" becomes "abc!".
    char text[300] = "abc";
    int32_t textLength = 3;
    char stamp[27] = "2024-02-29 13:45:06.000000";
    int32_t stampLength = 26;
    // Packed decimal with two digits to a byte and the sign in the last half byte, C for plus.
    // These seven bytes hold 13 digits, here zero; with scale 2, 123.45 comes back as 12 34 5C
    // after four zero bytes.
    unsigned char amount[7] = {0, 0, 0, 0, 0, 0, 0x0C};
    int32_t amountLength = 7;
    ASSERT_EQ(sqlBindSetParam(q.get(), 1, mode, &b, ZT_TYPE_LONG, &four, 0), 0) << errorSummary();
    ASSERT_EQ(sqlBindSetParam(q.get(), 2, mode, text, ZT_TYPE_VARCHAR, &textLength, 0), 0)
        << errorSummary();
    ASSERT_EQ(sqlBindSetParam(q.get(), 3, mode, stamp, ZT_TYPE_DATETIME, &stampLength, 0), 0)
        << errorSummary();
    ASSERT_EQ(sqlBindSetParam(q.get(), 4, mode, amount, ZT_TYPE_DECIMAL, &amountLength, 2), 0)
        << errorSummary();
    if (mode == 0) directions();
    ASSERT_EQ(sqlXExecute(q.get(), nullptr), 0) << errorSummary();

    // In copied mode the results are read from the query's own value nodes, since the local
    // variables were only the source of the copy.
    auto node = [&](uint16_t i) { return static_cast<ParamValue*>(q->params[i].values); };
    if (mode == 0) {
      int32_t got = 0;
      std::memcpy(&got, node(1)->data, sizeof got);
      EXPECT_EQ(got, 42);
      EXPECT_EQ(std::string(static_cast<char*>(node(2)->data), node(2)->length), "abc!");
      EXPECT_EQ(std::string(static_cast<char*>(node(3)->data), node(3)->length),
                "2024-03-01 13:45:06.000000");
      EXPECT_EQ(std::memcmp(node(4)->data, "\x00\x00\x00\x00\x12\x34\x5C", 7), 0);
    } else {
      EXPECT_EQ(b, 42);
      // The length has to be written back too: had it stayed 3, this would read "abc" and fail.
      EXPECT_EQ(std::string(text, textLength), "abc!");
      EXPECT_STREQ(stamp, "2024-03-01 13:45:06.000000");
      EXPECT_EQ(std::memcmp(amount, "\x00\x00\x00\x00\x12\x34\x5C", 7), 0);
      EXPECT_EQ(amountLength, 7);
    }
  }
  c.execQuietly(named(r.drop, name));
}

// Both routines take the same five parameters in the same order and compute the same results, so
// one set of expectations serves both servers.
const Routine kRoutines[] = {
    {"pg",
     "CREATE FUNCTION %s(a INTEGER, OUT b INTEGER, INOUT c VARCHAR, OUT d TIMESTAMP, "
     "OUT e DECIMAL(12,2)) AS $$ BEGIN b := a * 2; c := c || '!'; "
     "d := TIMESTAMP '2024-03-01 13:45:06'; e := 123.45; END $$ LANGUAGE plpgsql",
     "DROP FUNCTION %s"},
    {"maria",
     "CREATE PROCEDURE %s(IN a INTEGER, OUT b INTEGER, INOUT c VARCHAR(20), OUT d DATETIME, "
     "OUT e DECIMAL(12,2)) BEGIN SET b = a * 2; SET c = CONCAT(c, '!'); "
     "SET d = '2024-03-01 13:45:06'; SET e = 123.45; END",
     "DROP PROCEDURE %s"},
};

INSTANTIATE_TEST_SUITE_P(Servers, ParamOutput, testing::ValuesIn(kRoutines),
                         [](const testing::TestParamInfo<Routine>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
