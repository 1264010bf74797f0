// Named markers, lists for IN, values sent in pieces, executing again with new values, and
// hostile values given as bound values and as text written into the statement.
#include <cstring>
#include <string>
#include <vector>

#include "param_support.h"
#include "platform/platform.h"

namespace {

using paramtest::ParamTable;
using paramtest::plainColumn;
using paramtest::plainValue;
using paramtest::Query;
using querytest::errorSummary;
using Ids = std::vector<std::string>;

class ParamMarkers : public ParamTable {
 protected:
  // t(id, a, b, name) with rows 1..count: a = id % 7, b = id % 5, name "r<id>".
  std::string numbered(int count) {
    std::string table = makeTable("zq_pm", "id INTEGER, a INTEGER, b INTEGER, name VARCHAR(20)");
    std::string values;
    for (int id = 1; id <= count; ++id) {
      values += (values.empty() ? "" : ", ") + std::string("(") + std::to_string(id) + ", " +
                std::to_string(id % 7) + ", " + std::to_string(id % 5) + ", 'r" +
                std::to_string(id) + "')";
      // Rows go out in statements of 100, with the rest at the last id: 600 rows take six inserts
      // and 40 take one. Clearing values also makes the next batch start without a comma.
      if (id % 100 == 0 || id == count) {
        conn().exec("INSERT INTO " + table + " (id, a, b, name) VALUES " + values);
        values.clear();
      }
    }
    return table;
  }
  // Uses EXPECT because an ASSERT cannot stand in a function that returns a value. After a failed
  // execution the column is still read, and the comparison in the caller fails as well.
  Ids run(sql_qry* q) {
    EXPECT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
    return paramtest::firstColumn(q);
  }
};

// Lists given as text are split at the configured separator, so tests build them with the same
// one. An empty setting falls back to a comma.
std::string separator() {
  unsigned char text[8] = {};
  EXPECT_EQ(bcvGetListSep(text), 0);
  return std::string(1, text[0] != 0 ? static_cast<char>(text[0]) : ',');
}

TEST_P(ParamMarkers, NamedMarkerTakesOneValueForAllItsPlaces) {
  std::string table = numbered(40);
  Query q(conn(), "SELECT id FROM " + table + " WHERE a = ?x OR b = ?x ORDER BY id");
  // Parsing alone fills in the parameter records, so they can be examined before any value is set.
  ASSERT_EQ(sqlOpenParse(q.get()), 0) << errorSummary();
  ASSERT_EQ(q->paramCount, 2);
  EXPECT_STREQ(q->params[0].name, "x");
  EXPECT_STREQ(q->params[1].name, "x");
  uint16_t number = 0;
  EXPECT_EQ(sqlParamNum(q.get(), "x", &number), 0);
  EXPECT_EQ(number, 0);
  // Names are case-sensitive. An unknown name is not an error: the call still returns 0, with
  // 0xFFFF as the number.
  EXPECT_EQ(sqlParamNum(q.get(), "X", &number), 0);
  EXPECT_EQ(number, 0xFFFF);

  int32_t value = 3;
  int32_t length = sizeof value;
  // Set at index 0 only; the record at index 1 has the same name and receives the value too.
  ASSERT_EQ(sqlBindSetParam(q.get(), 0, 0, &value, ZT_TYPE_LONG, &length, 0), 0) << errorSummary();
  EXPECT_EQ(q->unsetParams, 0);
  // The expected rows come from the same condition with the number written as a literal, so the
  // result does not rest on the parameter code.
  EXPECT_EQ(run(q.get()),
            plainColumn(conn(), "SELECT id FROM " + table + " WHERE a = 3 OR b = 3 ORDER BY id"));

  // Taking the value of the second record takes it from both.
  ASSERT_EQ(sqlClearParam(q.get(), 1), 0) << errorSummary();
  // Both places lost their value although only index 1 was cleared.
  EXPECT_EQ(q->unsetParams, 2);
  EXPECT_EQ(sqlXExecute(q.get(), nullptr), 1);
  EXPECT_TRUE(querytest::hasError(ZT_MSG_PARAMETER_WITHOUT_VALUE)) << errorSummary();
  kyErrorClearAll();

  // As text, found by its name, written into both places.
  ASSERT_EQ(sqlXSetParam(q.get(), nullptr, 0, 0, "x", "4"), 0) << errorSummary();
  EXPECT_EQ(q->unsetParams, 0);
  EXPECT_EQ(run(q.get()),
            plainColumn(conn(), "SELECT id FROM " + table + " WHERE a = 4 OR b = 4 ORDER BY id"));
}

TEST_P(ParamMarkers, ListsForInKeepOnlyTheirOwnValues) {
  std::string table = numbered(600);
  // Set before the queries are parsed, as parsing is where a marker is marked as taking a list;
  // the check on MULTI_VALUE below confirms it.
  conn().environment()->flags |= CMG_FLAG_MULTIPLE_VALUE_PARAMETERS;
  Query q(conn(), "SELECT id FROM " + table + " WHERE id IN (?) ORDER BY id");
  Query names(conn(), "SELECT id FROM " + table + " WHERE name IN (?) ORDER BY id");
  ASSERT_EQ(sqlOpenParse(q.get()), 0) << errorSummary();
  ASSERT_EQ(sqlOpenParse(names.get()), 0) << errorSummary();
  ASSERT_NE(q->params[0].flags & MULTI_VALUE, 0);
  // The count falls from 500 to 3, so values left over from the longer list would bring back extra
  // rows.
  for (int count : {1, 2, 500, 3}) {
    SCOPED_TRACE(count);
    std::string list, literal, nameList;
    for (int i = 0; i < count; ++i) {
      // Three values are spread out as 7, 107 and 207; the other counts run on from 7, up to 506
      // for 500. All lie within the 600 rows.
      int id = 7 + i * (count == 3 ? 100 : 1);
      list += (i == 0 ? "" : separator()) + std::to_string(id);
      literal += (i == 0 ? "" : ",") + std::to_string(id);
      // The blank after the separator must be dropped, or the quoted names would not match.
      nameList += (i == 0 ? "" : separator() + " ") + "r" + std::to_string(id);
    }
    Ids expected = plainColumn(
        conn(), "SELECT id FROM " + table + " WHERE id IN (" + literal + ") ORDER BY id");
    // Makes sure that each id in the list exists, so a lost value cannot go unnoticed.
    ASSERT_EQ(expected.size(), static_cast<size_t>(count));
    ASSERT_EQ(sqlXSetParam(q.get(), nullptr, 0, 1, nullptr, list.c_str()), 0) << errorSummary();
    EXPECT_EQ(run(q.get()), expected);
    ASSERT_EQ(sqlXSetParam(names.get(), nullptr, 1, 1, nullptr, nameList.c_str()), 0)
        << errorSummary();
    EXPECT_EQ(run(names.get()), expected);
  }
}

TEST_P(ParamMarkers, CopiesBeforeAnExecutionAreSentInPieces) {
  std::string table = makeTable("zq_pieces", std::string("id INTEGER, v ") + types().longText);
  std::string sql = "INSERT INTO " + table + " (id, v) VALUES (?, ?)";
  Query q(conn(), sql);
  // The same statement with its own declaration. 140004 is the length of the longest value below,
  // 70000 + 4 + 70000.
  Query longer(conn(), sql);
  // The long list is declared long first: a short declaration refuses a long value.
  ASSERT_EQ(sqlInitParam(longer.get(), 1, ZT_TYPE_VARCHAR, 140004, 0), 0) << errorSummary();
  std::string big(70000, 'x');
  struct Step {
    sql_qry* query;
    int32_t id;
    std::vector<std::string> pieces;
  } steps[] = {{q.get(), 1, {"abc", "def"}},
               {q.get(), 2, {"xyz"}},
               {longer.get(), 3, {big, "tail", big}},
               {longer.get(), 4, {"short"}}};
  for (const Step& step : steps) {
    std::string whole;
    for (const std::string& piece : step.pieces) {
      int32_t length = static_cast<int32_t>(piece.size());
      // Third argument 0 copies the bytes, and each copy made before the execution is appended to
      // the one before: abc and def are stored as abcdef.
      ASSERT_EQ(sqlBindSetParam(step.query, 1, 0, const_cast<char*>(piece.data()), ZT_TYPE_VARCHAR,
                                &length, 0),
                0)
          << errorSummary();
      whole += piece;
    }
    int32_t id = step.id, idLength = sizeof id;
    ASSERT_EQ(sqlBindSetParam(step.query, 0, 0, &id, ZT_TYPE_LONG, &idLength, 0), 0);
    ASSERT_EQ(sqlXExecute(step.query, nullptr), 0) << errorSummary();
    EXPECT_EQ(
        plainValue(conn(), "SELECT v FROM " + table + " WHERE id = " + std::to_string(step.id)),
        whole);
  }
  int32_t length = static_cast<int32_t>(big.size());
  // This query took its declaration from the short pieces, so 70000 bytes are refused, while the
  // query declared long accepted them.
  EXPECT_EQ(sqlBindSetParam(q.get(), 1, 0, big.data(), ZT_TYPE_VARCHAR, &length, 0), 1);
  EXPECT_TRUE(querytest::hasError(ZT_MSG_PARAMETER_TYPE_CHANGED)) << errorSummary();
  kyErrorClearAll();
  // A value bound to the caller's buffer cannot join copied ones.
  std::string more = "more";
  length = 4;
  // After an execution a marker may change from copied values to a bound buffer. It is the copy
  // that follows before the next execution that is refused.
  ASSERT_EQ(sqlBindSetParam(q.get(), 1, 1, more.data(), ZT_TYPE_VARCHAR, &length, 0), 0);
  EXPECT_EQ(sqlBindSetParam(q.get(), 1, 0, more.data(), ZT_TYPE_VARCHAR, &length, 0), 1);
  EXPECT_TRUE(querytest::hasError(ZT_MSG_MULTIPLE_VALUE_BIND)) << errorSummary();
}

TEST_P(ParamMarkers, ExecutesAgainWithNewValuesWithoutPreparingAgain) {
  std::string table = numbered(20);
  Query q(conn(), "SELECT name FROM " + table + " WHERE id = ?");
  int32_t id = 0, length = sizeof id;
  // Third argument 1 keeps the address and not the value, so id and length must stay alive and are
  // read at each execution. The 0 held now is never sent.
  ASSERT_EQ(sqlBindSetParam(q.get(), 0, 1, &id, ZT_TYPE_LONG, &length, 0), 0);
  for (int32_t next : {3, 17, 5}) {
    id = next;
    EXPECT_EQ(run(q.get()), Ids{"r" + std::to_string(next)});
    // Still set after each run, so changing the variable did not cost the query its prepared
    // state.
    EXPECT_NE(q->flags & qfPrepared, 0u);
  }
  id = 11;
  // Executing again reads the variable too and finds 11.
  ASSERT_EQ(sqlReExecute(q.get()), 0) << errorSummary();
  EXPECT_EQ(paramtest::firstColumn(q.get()), Ids{"r11"});
}

TEST_P(ParamMarkers, HostileValuesSelectOnlyTheirRow) {
  bool maria = label() == "maria";
  std::string table =
      makeTable("zq_hostile",
                std::string("id INTEGER, name VARCHAR(60), note VARCHAR(60), b ") + types().binary);
  const std::vector<std::string> hostile = {
      "O'Neil\\", "'; DROP TABLE " + table + "; --", "\\'", "\\", "'' OR ''='", "a\\' OR 1=1 -- "};
  Query insert(conn(), "INSERT INTO " + table + " (id, name, note, b) VALUES (?, ?, 'keep', ?)");
  // Runs one step past the list: the seventh row, named O, is never a target, so its note must
  // still be keep at the end.
  for (size_t i = 0; i <= hostile.size(); ++i) {
    int32_t id = static_cast<int32_t>(i + 1), four = 4;
    std::string name = i < hostile.size() ? hostile[i] : "O";
    // A zero byte, a quote and a backslash, then the index to make each value unique. The explicit
    // length keeps the zero byte.
    std::string bytes = std::string("\0'\\", 3) + std::to_string(i);
    int32_t nameLength = static_cast<int32_t>(name.size());
    int32_t bytesLength = static_cast<int32_t>(bytes.size());
    ASSERT_EQ(sqlBindSetParam(insert.get(), 0, 0, &id, ZT_TYPE_LONG, &four, 0), 0);
    ASSERT_EQ(sqlBindSetParam(insert.get(), 1, 0, name.data(), ZT_TYPE_VARCHAR, &nameLength, 0), 0);
    ASSERT_EQ(sqlBindSetParam(insert.get(), 2, 0, bytes.data(), ZT_TYPE_BINARY, &bytesLength, 0),
              0);
    ASSERT_EQ(sqlXExecute(insert.get(), nullptr), 0) << errorSummary();
  }
  // The same statement twice, so that one query only ever sends bound values and the other only
  // writes them into the text.
  Query bound(conn(), "SELECT id FROM " + table + " WHERE name = ? ORDER BY id");
  Query text(conn(), "SELECT id FROM " + table + " WHERE name = ? ORDER BY id");
  Query update(conn(), "UPDATE " + table + " SET note = ? WHERE id = ?");
  for (size_t i = 0; i < hostile.size(); ++i) {
    SCOPED_TRACE(hostile[i]);
    Ids expected{std::to_string(i + 1)};
    std::string name = hostile[i];
    int32_t length = static_cast<int32_t>(name.size());
    // Clearing is allowed on a marker that has no value yet, as in the first round.
    ASSERT_EQ(sqlClearParam(bound.get(), 0), 0);
    ASSERT_EQ(sqlBindSetParam(bound.get(), 0, 0, name.data(), ZT_TYPE_VARCHAR, &length, 0), 0);
    EXPECT_EQ(run(bound.get()), expected);
    ASSERT_EQ(sqlXSetParam(text.get(), nullptr, 1, 1, nullptr, name.c_str()), 0);
    EXPECT_EQ(run(text.get()), expected);
    // Written into an UPDATE, the value changes the one row and is stored exactly.
    ASSERT_EQ(sqlXSetParam(update.get(), nullptr, 1, 1, nullptr, name.c_str()), 0);
    // Third argument 0 writes the id without quotes. These marker numbers count from 1.
    ASSERT_EQ(sqlXSetParam(update.get(), nullptr, 0, 2, nullptr, std::to_string(i + 1).c_str()), 0);
    int32_t affected = 0;
    ASSERT_EQ(sqlXExecute(update.get(), &affected), 0) << errorSummary();
    // A value that ended its literal early would change other rows, or none.
    EXPECT_EQ(affected, 1);
    EXPECT_EQ(
        plainValue(conn(), "SELECT note FROM " + table + " WHERE id = " + std::to_string(i + 1)),
        name);
  }
  // A text meant to be written bare must be a number.
  EXPECT_EQ(sqlXSetParam(update.get(), nullptr, 0, 2, nullptr, "1 OR 1=1"), 1);
  EXPECT_TRUE(querytest::hasError(ZT_MSG_BAD_PARAMETER_VALUE)) << errorSummary();
  kyErrorClearAll();

  // Binary values with a zero byte, bound and written into the statement.
  for (size_t i = 0; i < hostile.size(); ++i) {
    std::string bytes = std::string("\0'\\", 3) + std::to_string(i);
    int32_t length = static_cast<int32_t>(bytes.size());
    // The second condition holds for every row. It is there so that its marker can be switched
    // from a bound number to text.
    Query byBytes(conn(), "SELECT id FROM " + table + " WHERE b = ? AND id > ? ORDER BY id");
    ASSERT_EQ(sqlBindSetParam(byBytes.get(), 0, 0, bytes.data(), ZT_TYPE_BINARY, &length, 0), 0);
    int32_t zero = 0, four = 4;
    ASSERT_EQ(sqlBindSetParam(byBytes.get(), 1, 0, &zero, ZT_TYPE_LONG, &four, 0), 0);
    EXPECT_EQ(run(byBytes.get()), Ids{std::to_string(i + 1)});
    // Only the id marker is set again. The binary value stays from the run before, and with a text
    // parameter present it is written into the statement as well.
    ASSERT_EQ(sqlXSetParam(byBytes.get(), nullptr, 0, 2, nullptr, "0"), 0);
    EXPECT_EQ(run(byBytes.get()), Ids{std::to_string(i + 1)}) << "written in";
  }
  // A character zero byte: written in where the database reads an escape for it, refused
  // (with nothing sent) where it cannot be written.
  std::string withZero("a\0b", 3);
  int32_t zeroLength = 3;
  Query zero(conn(), "SELECT id FROM " + table + " WHERE name = ? OR id = ?");
  ASSERT_EQ(sqlBindSetParam(zero.get(), 0, 0, withZero.data(), ZT_TYPE_VARCHAR, &zeroLength, 0), 0);
  // The text given here is what makes the execution write the values out; with bound values alone
  // the zero byte would not need an escape.
  ASSERT_EQ(sqlXSetParam(zero.get(), nullptr, 0, 2, nullptr, "0"), 0);
  EXPECT_EQ(sqlXExecute(zero.get(), nullptr), maria ? 0 : 1) << errorSummary();
  kyErrorClearAll();

  // The six listed names and the extra row are all there, so neither the DROP text nor an insert
  // changed the table.
  EXPECT_EQ(plainValue(conn(), "SELECT COUNT(*) FROM " + table),
            std::to_string(hostile.size() + 1));
  EXPECT_EQ(plainValue(conn(), "SELECT COUNT(*) FROM " + table + " WHERE note = 'keep'"), "1");
}

TEST_P(ParamMarkers, DoubleByteTextWithQuoteOrBackslashTrailBytes) {
  // The code page belongs to no query or connection, so the former one is kept and put back at the
  // end.
  uint16_t before = currentCodePage();
  ASSERT_TRUE(setCodePage(kCodePageJapanese));
  // The Japanese text is stored as its bytes: a binary column on the servers, which check
  // their own encoding.
  const char* column = label() == "sqlite" ? "VARCHAR(60)" : types().binary;
  std::string table = makeTable("zq_sjis", std::string("id INTEGER, name ") + column);
  // 0x5C is the backslash in ASCII and here follows a lead byte. In the third value a quote stands
  // directly after the lead byte, where a scan that skips two bytes at a time would pass over it.
  const std::vector<std::string> values = {"\x95\x5C", "\x95\x5C' OR 1=1 --", "\x95'",
                                           "\x83\x5C\x95\x5C\\"};
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    Query insert(conn(), "INSERT INTO " + table + " (id, name) VALUES (?, ?)");
    int32_t id = static_cast<int32_t>(i + 1), four = 4;
    std::string name = values[i];
    int32_t length = static_cast<int32_t>(name.size());
    // Follows the column type chosen above: characters for sqlite, raw bytes for the servers.
    uint16_t type = label() == "sqlite" ? ZT_TYPE_VARCHAR : ZT_TYPE_BINARY;
    ASSERT_EQ(sqlBindSetParam(insert.get(), 0, 0, &id, ZT_TYPE_LONG, &four, 0), 0);
    ASSERT_EQ(sqlBindSetParam(insert.get(), 1, 0, name.data(), type, &length, 0), 0);
    ASSERT_EQ(sqlXExecute(insert.get(), nullptr), 0) << errorSummary();
  }
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    std::string name = values[i];
    int32_t length = static_cast<int32_t>(name.size());
    Query bound(conn(), "SELECT id FROM " + table + " WHERE name = ?");
    uint16_t type = label() == "sqlite" ? ZT_TYPE_VARCHAR : ZT_TYPE_BINARY;
    ASSERT_EQ(sqlBindSetParam(bound.get(), 0, 0, name.data(), type, &length, 0), 0);
    // Exactly one id must come back. The second value contains OR 1=1, which would return every
    // row if it were read as SQL.
    EXPECT_EQ(run(bound.get()), Ids{std::to_string(i + 1)});
    if (label() != "pg") {
      // Written in as a character literal: the trail bytes are escaped on their own.
      Query text(conn(), "SELECT id FROM " + table + " WHERE name = ?");
      ASSERT_EQ(sqlXSetParam(text.get(), nullptr, 1, 1, nullptr, name.c_str()), 0);
      EXPECT_EQ(run(text.get()), Ids{std::to_string(i + 1)});
    }
  }
  // Four values, four rows: the searches changed nothing.
  EXPECT_EQ(plainValue(conn(), "SELECT COUNT(*) FROM " + table), std::to_string(values.size()));
  setCodePage(before);
}

INSTANTIATE_TEST_SUITE_P(RealDrivers, ParamMarkers, testing::ValuesIn(paramtest::kRealDrivers),
                         paramtest::driverName);

}  // namespace
