// Two break levels (region, customer) with the total, minimum, maximum, count and average of
// a decimal column with nulls and an integer column, read through the library from a
// 100,000-row table, against PostgreSQL's own GROUP BY ROLLUP of the same rows. The same rows
// on SQLite and MariaDB must give the same values. Reading forward, jumping into every group,
// and moving backward must all show each group's values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "report_fixture.h"

namespace {

using querytest::Connection;
using querytest::errorSummary;
using reporttest::aggNumber;
using reporttest::columnText;

constexpr uint16_t kRegion = 0, kCustomer = 1, kAmount = 2, kQuantity = 3;
constexpr uint16_t kTypes[] = {ZT_AGG_TOTAL, ZT_AGG_MINIMUM, ZT_AGG_MAXIMUM, ZT_AGG_COUNT,
                               ZT_AGG_AVERAGE};

const std::string& salesTable() {
  static const std::string name = querytest::tableName("rp_sales");
  return name;
}

const std::string& digitsTable() {
  static const std::string name = querytest::tableName("rp_digits");
  return name;
}

// The rows, made by the database from the numbers 1..100000 so that every database holds the
// same values: five regions, 37 customers, amounts with nulls and negatives, quantities with
// nulls, dates over two years.
std::string fillSql(const std::string& label) {
  const bool maria = label == "maria";
  auto cat = [&](const std::string& a, const std::string& b) {
    return maria ? "CONCAT(" + a + ", " + b + ")" : a + " || " + b;
  };
  std::string date = label == "pg"       ? "DATE '2024-01-01' + (i % 730)"
                     : label == "sqlite" ? "date('2024-01-01', '+' || (i % 730) || ' days')"
                                         : "DATE_ADD(DATE '2024-01-01', INTERVAL (i % 730) DAY)";
  const std::string& digits = digitsTable();
  return "INSERT INTO " + salesTable() +
         " (id, region, customer, amount, quantity, sold) SELECT i, " +
         cat("'R'", "((i * 7) % 5)") + ", " + cat("'C'", "((i * 13) % 37)") +
         ", CASE WHEN i % 17 = 0 THEN NULL ELSE ((i * 7919) % 1000000 - 300000) / 100.0 END"
         ", CASE WHEN i % 23 = 0 THEN NULL ELSE (i * 31) % 101 - 10 END, " +
         date +
         " FROM (SELECT a.d + 10 * b.d + 100 * c.d + 1000 * e.d + 10000 * f.d + 1 AS i FROM " +
         digits + " a, " + digits + " b, " + digits + " c, " + digits + " e, " + digits + " f) s";
}

// SQLite locks its whole file while it writes: the 100,000 rows go to a file of their own, so
// that the suites running beside this one are not held up. A label the fixture does not know
// is taken as the data source's connection text.
const std::string& sqliteFile() {
  static const std::string file = "/tmp/" + querytest::tableName("zt_rollup") + ".db";
  return file;
}
std::string connectionLabel(const std::string& label) {
  if (label != "sqlite") return label;
  const char* dsn = std::getenv("ZTSQL_TEST_SQLITE_DSN");
  return std::string(dsn != nullptr ? dsn : "") + ";Database=" + sqliteFile();
}

std::set<std::string>& builtTables() {
  static std::set<std::string> built;
  return built;
}

// The tables this test program built are dropped when it ends.
class DropTables : public ::testing::Environment {
 public:
  void TearDown() override {
    for (const std::string& label : builtTables()) {
      Connection c(connectionLabel(label));
      if (c.ok()) c.execQuietly("DROP TABLE " + salesTable());
    }
    std::remove(sqliteFile().c_str());
  }
};
[[maybe_unused]] ::testing::Environment* const kDropTables =
    ::testing::AddGlobalTestEnvironment(new DropTables);

// Builds the table once per test program and database.
void buildTable(const std::string& label) {
  std::set<std::string>& built = builtTables();
  if (built.count(label) != 0) return;
  Connection c(connectionLabel(label));
  ASSERT_TRUE(c.ok());
  c.execQuietly("DROP TABLE " + salesTable());
  c.execQuietly("DROP TABLE " + digitsTable());
  c.exec("CREATE TABLE " + digitsTable() + " (d integer)");
  for (int d = 0; d < 10; ++d)
    c.exec("INSERT INTO " + digitsTable() + " VALUES (" + std::to_string(d) + ")");
  // The SQLite driver describes a decimal column as text and a numeric one as a double; both
  // have the same affinity in SQLite.
  std::string amountType = label == "sqlite" ? "numeric(12,2)" : "decimal(12,2)";
  c.exec("CREATE TABLE " + salesTable() +
         " (id integer primary key, region varchar(10), customer varchar(10), amount " +
         amountType + ", quantity integer, sold date)");
  c.exec(fillSql(label));
  c.exec("DROP TABLE " + digitsTable());
  built.insert(label);
}

// One ROLLUP row: the five values of amount and of quantity, as text.
using Values = std::vector<std::string>;
using Key = std::pair<std::string, std::string>;  // "" stands for the rolled-up side

const std::map<Key, Values>& rollup() {
  static std::map<Key, Values> rows;
  if (!rows.empty()) return rows;
  buildTable("pg");
  zttest::RawOdbc raw;
  EXPECT_TRUE(SQL_SUCCEEDED(raw.connect(zttest::pgConnectString()))) << raw.describe();
  SQLHSTMT st = nullptr;
  std::string sql =
      "SELECT region, customer, SUM(amount), MIN(amount), MAX(amount), COUNT(amount), "
      "AVG(amount), SUM(quantity), MIN(quantity), MAX(quantity), COUNT(quantity), "
      "AVG(quantity) FROM " +
      salesTable() + " GROUP BY ROLLUP(region, customer)";
  EXPECT_TRUE(SQL_SUCCEEDED(raw.exec(sql, &st))) << raw.describe(st);
  while (SQL_SUCCEEDED(SQLFetch(st))) {
    std::vector<std::string> cells;
    for (SQLUSMALLINT i = 1; i <= 12; ++i) {
      char buffer[128] = {};
      SQLLEN length = 0;
      SQLGetData(st, i, SQL_C_CHAR, buffer, sizeof buffer, &length);
      cells.push_back(length == SQL_NULL_DATA ? "<null>" : buffer);
    }
    Key key{cells[0] == "<null>" ? "" : cells[0], cells[1] == "<null>" ? "" : cells[1]};
    rows[key] = Values(cells.begin() + 2, cells.end());
  }
  return rows;
}

std::string fixed(std::optional<double> v, int decimals) {
  if (!v) return "<null>";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, *v);
  return text;
}

// The library's values of one level (null: the whole result) compared with a ROLLUP row:
// totals, extremes and counts exactly at the column's scale, averages to 1e-9 relative.
void expectValues(sql_qry* q, sql_qry* level, const Values& want, const std::string& where) {
  for (int column = 0; column < 2; ++column) {
    uint16_t field = column == 0 ? kAmount : kQuantity;
    int decimals = column == 0 ? 2 : 0;
    for (int t = 0; t < 5; ++t) {
      const std::string& expected = want[column * 5 + t];
      std::optional<double> got = aggNumber(q, level, field, kTypes[t]);
      std::string context =
          where + " column " + std::to_string(field) + " type " + std::to_string(kTypes[t]);
      if (kTypes[t] == ZT_AGG_AVERAGE && expected != "<null>") {
        ASSERT_TRUE(got.has_value()) << context;
        double e = std::strtod(expected.c_str(), nullptr);
        EXPECT_NEAR(*got, e, std::abs(e) * 1e-9 + 1e-9) << context;
      } else {
        EXPECT_EQ(fixed(got, kTypes[t] == ZT_AGG_COUNT ? 0 : decimals), expected) << context;
      }
    }
  }
}

class RollupTest : public ::testing::TestWithParam<std::string> {};

TEST_P(RollupTest, GroupsAndTotalsEqualRollup) {
  const std::map<Key, Values>& want = rollup();
  ASSERT_EQ(want.size(), 5u * 37u + 5u + 1u);
  buildTable(GetParam());
  Connection c(connectionLabel(GetParam()));
  ASSERT_TRUE(c.ok());
  sql_qry* q = querytest::openInMode(c,
                                     "SELECT region, customer, amount, quantity, sold FROM " +
                                         salesTable() + " ORDER BY region, customer, id",
                                     querytest::ReadMode::kLog);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(sqlBreak(q), 0) << errorSummary();
  ASSERT_EQ(sqlBreakField(q, kRegion), 0) << errorSummary();
  ASSERT_EQ(sqlBreak(q), 0) << errorSummary();
  ASSERT_EQ(sqlBreakField(q, kCustomer), 0) << errorSummary();
  sql_qry* regions = reporttest::level(q, 1);
  sql_qry* customers = reporttest::level(q, 2);
  ASSERT_NE(customers, nullptr);
  for (sql_qry* l : {static_cast<sql_qry*>(nullptr), regions, customers}) {
    for (uint16_t field : {kAmount, kQuantity}) {
      for (uint16_t type : kTypes) ASSERT_EQ(sqlAggCreate(q, l, field, type, 7), 0);
    }
  }

  // Forward: the level reached follows the keys, and each group's first and last rows are kept.
  std::map<Key, std::pair<uint32_t, uint32_t>> spans;
  Key previous;
  uint32_t row = 1;
  for (; sqlXFetch(q, row) == 0 && q->curRow == row; ++row) {
    Key key{columnText(q, kRegion), columnText(q, kCustomer)};
    uint16_t expected = row == 1 || key.first != previous.first ? 0
                        : key.second != previous.second         ? 1
                                                                : 2;
    ASSERT_EQ(q->breakLevel, expected) << "row " << row;
    auto [at, fresh] = spans.try_emplace(key, row, row);
    ASSERT_TRUE(fresh || at->second.second == row - 1) << "group read twice: row " << row;
    at->second.second = row;
    previous = key;
  }
  ASSERT_EQ(row - 1, 100000u) << errorSummary();
  EXPECT_EQ(customers->rowLimit, 185u);
  EXPECT_EQ(regions->rowLimit, 5u);
  expectValues(q, nullptr, want.at({"", ""}), "whole result");
  expectValues(q, regions, want.at({previous.first, ""}), "last region");
  expectValues(q, customers, want.at(previous), "last customer");

  // Jumping into the middle of every group, in a shuffled order.
  std::vector<Key> keys;
  for (const auto& [key, span] : spans) keys.push_back(key);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(25));
  for (const Key& key : keys) {
    auto [first, last] = spans.at(key);
    uint32_t middle = first + (last - first) / 2;
    ASSERT_EQ(sqlXFetch(q, middle), 0) << errorSummary();
    std::string where = key.first + "/" + key.second + " row " + std::to_string(middle);
    expectValues(q, customers, want.at(key), where);
    expectValues(q, regions, want.at({key.first, ""}), where);
    expectValues(q, nullptr, want.at({"", ""}), where);
  }

  // Backward over the last 3,000 rows, checked every 37th row and at each group's edge.
  for (uint32_t r = 100000; r > 97000; --r) {
    ASSERT_EQ(sqlXFetch(q, r), 0) << errorSummary();
    Key key{columnText(q, kRegion), columnText(q, kCustomer)};
    if (r % 37 != 0 && spans.at(key).first != r) continue;
    expectValues(q, customers, want.at(key), "backward row " + std::to_string(r));
  }
  EXPECT_EQ(sqlClose(q), 0) << errorSummary();
}

INSTANTIATE_TEST_SUITE_P(Databases, RollupTest, ::testing::Values("pg", "sqlite", "maria"),
                         [](const auto& info) { return info.param; });

}  // namespace
