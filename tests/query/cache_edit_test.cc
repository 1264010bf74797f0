// Edits of the row log (insert, replace, delete of row records) and their undoing through the
// journal, the journal's limit, long values set by the caller, and the small states around a
// move: empty results, new-row slots, reading ahead and unexecuted queries.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "query_fixture.h"
#include "util/memory.h"

namespace {

using querytest::Connection;
using querytest::errorSummary;

// Size of the table and of the full log; the expected counts below are derived from it.
constexpr uint32_t kRows = 300;

// Fixture whose query keeps a row log. The edits under test change the log and its index, not the
// table, so the table can be used to the end as it was filled.
class CacheEdits : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    table_ = querytest::tableName("zt_rc_edit");
    connection_ = std::make_unique<Connection>(GetParam());
    ASSERT_TRUE(connection_->ok());
    connection_->execQuietly("DROP TABLE " + table_);
    connection_->exec("CREATE TABLE " + table_ + " (id integer, vc varchar(40), memo " +
                      (std::string(GetParam()) == "maria" ? "longtext" : "text") + ")");
    // Makes the long values a little over 300 characters with a length that depends on the row.
    // SQLite lacks a repeat function, so hex of a zero blob gives two characters per byte and each
    // '0' becomes 'm': row 5 gets 2 * (150 + 2) = 304 characters, against 305 on the others.
    std::string memo = std::string(GetParam()) == "pg" ? "repeat('m', 300 + i)"
                       : std::string(GetParam()) == "maria"
                           ? "REPEAT('m', 300 + i)"
                           : "replace(hex(zeroblob(150 + i / 2)), '0', 'm')";
    // MariaDB reads || as a logical OR by default, so it needs CONCAT to build the text.
    std::string text = std::string(GetParam()) == "maria" ? "CONCAT('r', i)" : "'r' || i";
    connection_->exec("INSERT INTO " + table_ +
                      " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                      std::to_string(kRows) + ") SELECT i, " + text + ", " + memo + " FROM n");
    cmg_capabilities* c = connection_->get();
    uint16_t saved = c->cursorOptions;
    // Clears the bits of the mask 0x0072 and sets 0x0010 for this one open; other option bits
    // stay. The saved options are put back before any assertion can leave the function.
    c->cursorOptions = static_cast<uint16_t>((saved & ~0x0072) | 0x0010);
    query_ = querytest::open(*connection_, "SELECT id, vc, memo FROM " + table_ + " ORDER BY id");
    c->cursorOptions = saved;
    ASSERT_NE(query_, nullptr);
    ASSERT_EQ(sqlXExecute(query_, nullptr), 0) << errorSummary();
    // The tests read loggedRows, the index and the journal, so a query without a log would make
    // them meaningless.
    ASSERT_NE(query_->flags & qfLogging, 0u);
  }
  void TearDown() override {
    if (query_ != nullptr) {
      EXPECT_EQ(sqlClose(query_), 0) << errorSummary();
    }
    if (connection_ != nullptr && connection_->ok())
      connection_->execQuietly("DROP TABLE " + table_);
    connection_.reset();
  }

  // Every row of the log as text: id, vc, and the long value read from the log.
  std::vector<std::string> snapshot() {
    std::vector<std::string> rows;
    // Covers the rows logged so far, not the whole result, and moves the current row; a change
    // pending in the fields does not survive it.
    for (uint32_t row = 1; row <= query_->loggedRows; ++row) {
      EXPECT_EQ(sqlXFetch(query_, row), 0) << errorSummary();
      rows.push_back(currentRow());
    }
    return rows;
  }
  // Gives, for row 7 on PostgreSQL, "7|r7|307:" followed by the long value. The stated length is
  // the field's, while the text after it is cut to what was read, so a short read shows as a
  // difference.
  std::string currentRow() {
    int32_t id = 0;
    std::memcpy(&id, query_->fields[0]->value, 4);
    sql_qry_fld* vc = query_->fields[1];
    std::string text = std::to_string(id) + "|" +
                       std::string(static_cast<char*>(vc->value), std::max(vc->valueLen, 0)) + "|";
    sql_qry_fld* memo = query_->fields[2];
    // A NULL has length -1; max keeps the string size from turning into a huge number.
    std::string whole(std::max(memo->valueLen, 0), '\0');
    uint32_t got = 0;
    EXPECT_EQ(readLongPart(query_, 2, query_->curRow, 0, whole.data(),
                           static_cast<uint32_t>(whole.size()), &got),
              0);
    return text + std::to_string(memo->valueLen) + ":" + whole.substr(0, got);
  }
  void readAll() {
    // Asking for the row after the last one succeeds and reads the result to its end, which is
    // what makes rowLimit known.
    ASSERT_EQ(sqlXFetch(query_, kRows + 1), 0) << errorSummary();
    ASSERT_EQ(query_->rowLimit, kRows);
  }
  // Changes the vc value of the current row as the modification layer would.
  void changeText(const std::string& text) {
    // Writes straight into the field buffer with no length check, so the text must fit the 40
    // characters of vc. The longest used here, "replaced 295" with 25 x, has 37.
    sql_qry_fld* vc = query_->fields[1];
    std::memcpy(vc->value, text.data(), text.size());
    vc->valueLen = static_cast<int32_t>(text.size());
    // The mark tells a changed field from one that still holds what was read.
    vc->flags |= FLD_CHANGED;
  }

  std::unique_ptr<Connection> connection_;
  std::string table_;
  sql_qry* query_ = nullptr;
};

// Makes the same edits in the log and in a plain vector, compares them, then undoes the log's
// edits and expects the first snapshot again.
TEST_P(CacheEdits, EditsUndoneThroughTheJournalGiveTheRowsBack) {
  ASSERT_NO_FATAL_FAILURE(readAll());
  std::vector<std::string> before = snapshot();
  ASSERT_EQ(before.size(), kRows);

  // Replace row 10 (its long value is carried over), insert a copy of row 20 after it, and
  // delete row 5 and the last row.
  ASSERT_EQ(sqlXFetch(query_, 10), 0);
  changeText("changed ten");
  ASSERT_EQ(replaceRowRecord(query_, 10), 0) << errorSummary();
  ASSERT_EQ(sqlXFetch(query_, 20), 0);
  changeText("inserted");
  // The current fields, row 20 with its changed text and its own long value, become the new row
  // 21; the former row 21 and those after it move down.
  ASSERT_EQ(insertRowRecord(query_, 21), 0) << errorSummary();
  uint32_t old = 0;
  ASSERT_EQ(deleteRowRecord(query_, 5, &old), 0) << errorSummary();
  // The insert and the first delete cancel out, so the last row is number 300 again, and 299 rows
  // remain after this call.
  ASSERT_EQ(deleteRowRecord(query_, query_->loggedRows, &old), 0) << errorSummary();
  // One journal entry for each of the four edits: replace, insert and two deletes.
  EXPECT_EQ(query_->cacheEditCount, 4);

  std::vector<std::string> edited = snapshot();
  std::vector<std::string> model = before;
  // The row begins "10|r10|". The search from position 3 starts behind the first bar and finds the
  // second, so the part kept is the length and the long value.
  model[9] = "10|changed ten|" + before[9].substr(before[9].find('|', 3) + 1);
  model.insert(model.begin() + 20, "20|inserted|" + before[19].substr(before[19].find('|', 3) + 1));
  // The vector has to follow the order used on the log: index 4 is row 5, and the insert at index
  // 20 came before it.
  model.erase(model.begin() + 4);
  model.pop_back();
  ASSERT_EQ(edited.size(), model.size());
  for (size_t i = 0; i < model.size(); ++i) EXPECT_EQ(edited[i], model[i]) << "row " << i + 1;

  ASSERT_EQ(undoCacheEdits(query_), 0) << errorSummary();
  EXPECT_EQ(query_->cacheEditCount, 0);
  // Undoing one insert and two deletes brings 299 rows back to 300.
  EXPECT_EQ(query_->loggedRows, kRows);
  std::vector<std::string> after = snapshot();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]) << "row " << i + 1;
}

// Replaced records are longer than the originals and live elsewhere in the file, so a read
// that takes the next record's place as its size would cut them; random order defeats any
// path the index remembers.
TEST_P(CacheEdits, LongerReplacementsReadWholeInRandomOrder) {
  ASSERT_NO_FATAL_FAILURE(readAll());
  std::vector<std::string> model = snapshot();
  // Takes rows 1, 8, 15 and so on up to 295, so replaced and original records lie mixed in the
  // index.
  for (uint32_t row = 1; row <= kRows; row += 7) {
    ASSERT_EQ(sqlXFetch(query_, row), 0);
    const std::string text = "replaced " + std::to_string(row) + std::string(25, 'x');
    changeText(text);
    ASSERT_EQ(replaceRowRecord(query_, row), 0) << errorSummary();
    std::string& expected = model[row - 1];
    // Finds the second bar; from there on the line is the unchanged long value, while id and text
    // in front of it are built anew.
    const size_t memo = expected.find('|', expected.find('|') + 1);
    expected = std::to_string(row) + "|" + text + expected.substr(memo);
  }
  std::vector<uint32_t> order(kRows);
  for (uint32_t i = 0; i < kRows; ++i) order[i] = i + 1;
  // A fixed seed gives the same order in each run, so a failure can be repeated.
  uint32_t seed = 12345;
  for (uint32_t i = kRows - 1; i > 0; --i) {
    seed = seed * 1103515245u + 12345u;
    // Swaps each place with one at or before it, which keeps every row exactly once. The shift
    // drops the low bits of the seed, which repeat after short cycles in this kind of generator.
    std::swap(order[i], order[(seed >> 8) % (i + 1)]);
  }
  for (uint32_t row : order) {
    ASSERT_EQ(sqlXFetch(query_, row), 0) << "row " << row << "\n" << errorSummary();
    EXPECT_EQ(currentRow(), model[row - 1]) << "row " << row;
  }
}

// Fills the journal to its limit with edits of a single row, then tries each kind of edit once
// more and expects log, index and journal to be as before.
TEST_P(CacheEdits, TheEditAfter5400FailsAndLosesNothing) {
  ASSERT_NO_FATAL_FAILURE(readAll());
  std::vector<std::string> before = snapshot();
  ASSERT_EQ(sqlXFetch(query_, 7), 0);
  for (uint32_t i = 0; i < kJournalLimit; ++i) {
    changeText("edit " + std::to_string(i));
    ASSERT_EQ(replaceRowRecord(query_, 7), 0) << i << "\n" << errorSummary();
  }
  // Where the index finds row 7 before the refused edits. If one of them moved the entry before
  // noticing the full journal, the later lookup would differ.
  uint32_t kept = 0;
  ASSERT_EQ(indexLookup(query_, 7, &kept), 0);
  kyErrorClearAll();
  // Lambdas without captures convert to plain function pointers, so the three kinds of edit run
  // through the same checks.
  struct Case {
    const char* what;
    int (*edit)(sql_qry*);
  } cases[] = {
      {"replace", [](sql_qry* q) { return replaceRowRecord(q, 7); }},
      {"insert", [](sql_qry* q) { return insertRowRecord(q, 8); }},
      {"delete",
       [](sql_qry* q) {
         uint32_t p;
         return deleteRowRecord(q, 8, &p);
       }},
  };
  for (const Case& k : cases) {
    // Cleared first, so that the error count tested below comes from this edit alone.
    kyErrorClearAll();
    changeText("one too many");
    EXPECT_EQ(k.edit(query_), 1) << k.what;
    EXPECT_NE(kyErrorCount(), 0u) << k.what;
    EXPECT_EQ(query_->cacheEditCount, kJournalLimit) << k.what;
    EXPECT_EQ(query_->loggedRows, kRows) << k.what;
    uint32_t now = 0;
    ASSERT_EQ(indexLookup(query_, 7, &now), 0);
    EXPECT_EQ(now, kept) << k.what;
  }
  // Fetching the row again replaces the pending "one too many" in the fields with the logged
  // value.
  ASSERT_EQ(sqlXFetch(query_, 7), 0);
  // The last accepted edit has number 5399, as counting starts at 0. "7|edit 5399|" is 12
  // characters long.
  EXPECT_EQ(currentRow().substr(0, 12), "7|edit 5399|");
  ASSERT_EQ(undoCacheEdits(query_), 0) << errorSummary();
  std::vector<std::string> after = snapshot();
  EXPECT_EQ(after, before);
}

// A caller's long value is kept whole in longValue and in a long record of the log.
TEST_P(CacheEdits, CallerLongValueIsStoredAndReadBack) {
  ASSERT_EQ(sqlXFetch(query_, 3), 0);
  sql_qry_fld* memo = query_->fields[2];
  // 70,000 bytes do not fit a 16-bit length. A varying letter at each seventh place makes a piece
  // read from a wrong offset differ from the expected one.
  std::string value(70000, 'x');
  for (size_t i = 0; i < value.size(); i += 7) value[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(storeLongValue(query_, memo, value.data(), static_cast<uint32_t>(value.size())), 0);
  ASSERT_NE(memo->longValue, nullptr);
  EXPECT_EQ(std::memcmp(memo->longValue, value.data(), value.size()), 0);
  // A zero byte follows the value and is not counted in its length.
  EXPECT_EQ(static_cast<char*>(memo->longValue)[value.size()], '\0');
  // The length and the changed mark are set by hand after storeLongValue, so that replaceRowRecord
  // takes the new value at its full length.
  memo->valueLen = static_cast<int32_t>(value.size());
  memo->flags |= FLD_CHANGED;
  ASSERT_EQ(replaceRowRecord(query_, 3), 0) << errorSummary();
  // Moving to row 4 and back makes the value come from the log instead of from what the field
  // still holds.
  ASSERT_EQ(sqlXFetch(query_, 4), 0);
  ASSERT_EQ(sqlXFetch(query_, 3), 0);
  EXPECT_EQ(memo->valueLen, 70000);
  std::string back(value.size(), '\0');
  uint32_t got = 0;
  // Offset, length asked for and length expected. At 69,990 just 10 of the 100 bytes are left, and
  // at 70,000, the very end, the read succeeds with none.
  struct Piece {
    uint64_t offset;
    uint32_t wanted;
    uint32_t got;
  } pieces[] = {{0, 70000, 70000}, {69990, 100, 10}, {70000, 10, 0}, {1000, 300, 300}};
  for (const Piece& p : pieces) {
    ASSERT_EQ(readLongPart(query_, 2, 3, p.offset, back.data(), p.wanted, &got), 0);
    EXPECT_EQ(got, p.got) << "offset " << p.offset;
    EXPECT_EQ(back.substr(0, got), value.substr(p.offset, got)) << "offset " << p.offset;
  }
}

// A fixed-length character value shorter than its column is padded with spaces.
TEST_P(CacheEdits, FixedCharacterLongValueIsPadded) {
  // A field made by hand, zeroed but for type and precision, which are what the padding goes by.
  sql_qry_fld field{};
  field.libType = ZT_TYPE_CHAR;
  field.precision = 400;
  ASSERT_EQ(storeLongValue(query_, &field, "abc", 3), 0);
  std::string held(static_cast<char*>(field.longValue));
  // Three characters and 397 spaces fill the precision of 400.
  EXPECT_EQ(held, "abc" + std::string(397, ' '));
  // This field belongs to no query whose closing would release the value, so the test frees it.
  ramFree(field.longValue);
}

TEST_P(CacheEdits, SlotsReadAheadAndStates) {
  ASSERT_EQ(sqlXFetch(query_, 5), 0);
  // Left unsaved on purpose: the checks below follow this change through a read ahead.
  changeText("pending");
  int32_t isNew = -1;
  int32_t isChanged = -1;
  ASSERT_EQ(sqlRowState(query_, 5, &isNew, &isChanged), 0);
  EXPECT_EQ(isNew, 0);
  EXPECT_EQ(isChanged, 1);
  // Reading ahead comes back to row 5 with its change.
  ASSERT_EQ(sqlReadToRowNum(query_, 200), 0) << errorSummary();
  EXPECT_EQ(query_->curRow, 5u);
  // The log now reaches row 200, while the current row and its change stayed at 5.
  EXPECT_EQ(query_->loggedRows, 200u);
  EXPECT_EQ(std::string(static_cast<char*>(query_->fields[1]->value), 7), "pending");
  EXPECT_NE(query_->fields[1]->flags & FLD_CHANGED, 0u);
  // A new-row slot: empty buffers, the row is new.
  ASSERT_EQ(sqlOpenSlot(query_, 6), 0) << errorSummary();
  EXPECT_EQ(query_->curRow, 6u);
  // A new slot starts with NULL, length -1, in its fields and not with the pending text of row 5.
  EXPECT_EQ(query_->fields[1]->valueLen, -1);
  ASSERT_EQ(sqlRowState(query_, 6, &isNew, &isChanged), 0);
  EXPECT_EQ(isNew, 1);
  // New and changed are separate states: an untouched slot is new without being changed.
  EXPECT_EQ(isChanged, 0);
  uint32_t known = 0;
  ASSERT_EQ(sqlNumRowsRead(query_, &known), 0);
  // The open slot is not counted as a row read.
  EXPECT_EQ(known, 200u);
  // The log can be emptied and read again.
  ASSERT_EQ(sqlLogInit(query_), 0);
  EXPECT_EQ(query_->loggedRows, 0u);
  // The row count and the index must both go back to zero, or old entries would point into an
  // emptied log.
  EXPECT_EQ(indexRowCount(query_), 0u);
}

// The abort test is asked on every 32nd row: a read from row 1 to 40 stops at row 32.
TEST_P(CacheEdits, AbortStopsTheReadAtThe32ndRow) {
  // Precondition for the abort test below.
  ASSERT_EQ(query_->conn->environment->initialised, 1);
  kySetAbort(1);
  kyErrorClearAll();
  EXPECT_EQ(sqlXFetch(query_, 40), 1);
  // Switched off at once, since the error and the second read are checked with no abort pending.
  kySetAbort(0);
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_ABORTED) << errorSummary();
  // The stop comes before row 32 is logged, so 31 rows are kept.
  EXPECT_EQ(query_->loggedRows, 31u);
  // The same fetch now succeeds, so an abort leaves the query usable.
  ASSERT_EQ(sqlXFetch(query_, 40), 0) << errorSummary();
  EXPECT_EQ(query_->curRow, 40u);
}

// The label becomes the ending of the test name.
INSTANTIATE_TEST_SUITE_P(Databases, CacheEdits, ::testing::Values("sqlite", "pg", "maria"),
                         [](const auto& info) { return std::string(info.param); });

// Results that are empty, queries not executed, and forward-only slots.
TEST(CacheMoves, EmptyResultsUnexecutedQueriesAndSlots) {
  Connection c("sqlite");
  ASSERT_TRUE(c.ok());
  std::string table = querytest::tableName("zt_rc_small");
  c.execQuietly("DROP TABLE " + table);
  c.exec("CREATE TABLE " + table + " (id integer)");
  c.exec("INSERT INTO " + table + " VALUES (1), (2), (3)");

  // No id is above 10, so the result has no rows.
  sql_qry* empty = querytest::open(c, "SELECT id FROM " + table + " WHERE id > 10");
  ASSERT_NE(empty, nullptr);
  kyErrorClearAll();
  // Opening does not execute, so a fetch at this point is an error, unlike the fetches from the
  // empty result below.
  EXPECT_EQ(sqlXFetch(empty, 2), 1);
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_NOT_EXECUTED) << errorSummary();
  ASSERT_EQ(sqlXExecute(empty, nullptr), 0) << errorSummary();
  EXPECT_EQ(sqlXFetch(empty, 1), 0) << errorSummary();
  EXPECT_EQ(empty->rowLimit, 0u);
  // Fetching any of these rows from an empty result returns 0 and leaves curRow at 0. Status alone
  // therefore does not say that a row was reached.
  for (uint32_t row : {1u, 2u, 1000u}) {
    EXPECT_EQ(sqlXFetch(empty, row), 0) << row;
    EXPECT_EQ(empty->curRow, 0u) << row;
  }
  EXPECT_EQ(sqlClose(empty), 0);

  sql_qry* q = querytest::open(c, "SELECT id FROM " + table + " ORDER BY id");
  ASSERT_NE(q, nullptr);
  // Both flags are cleared between open and execute, which leaves a query that can just move
  // forward and keeps no rows.
  q->flags &= ~(qfLogging | qfScrollable);
  ASSERT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
  ASSERT_EQ(sqlXFetch(q, 2), 0) << errorSummary();
  // With row 2 current, a slot at row 2 or 1 would lie at or behind the current row and is
  // refused; row 3, the next one, is allowed.
  struct Case {
    uint32_t row;
    KyStatus status;
  } slots[] = {{2, 1}, {1, 1}, {3, 0}};
  for (const Case& k : slots) {
    kyErrorClearAll();
    EXPECT_EQ(sqlOpenSlot(q, k.row), k.status) << "slot " << k.row;
    if (k.status != 0) {
      EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_INSERT_POSITION) << "slot " << k.row;
    }
  }
  // Reading ahead without a log gives the result up.
  EXPECT_EQ(sqlReadToRowNum(q, 3), 0) << errorSummary();
  kyErrorClearAll();
  // Without a log the rows that were read past cannot be fetched again.
  EXPECT_EQ(sqlXFetch(q, 1), 1);
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_FETCH_NOT_ALLOWED);
  EXPECT_EQ(sqlClose(q), 0);
  c.execQuietly("DROP TABLE " + table);
}

}  // namespace
