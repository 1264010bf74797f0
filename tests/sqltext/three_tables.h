// Three small tables (emp, dept, loc) with names unique to the process, for the model and join
// tests; "{emp}", "{dept}" and "{loc}" in a statement stand for them. The tables go with the
// object.
#ifndef ZTSQL_TESTS_SQLTEXT_THREE_TABLES_H
#define ZTSQL_TESTS_SQLTEXT_THREE_TABLES_H

#include <cstring>
#include <string>
#include <utility>

#include "../query/query_fixture.h"

namespace sqltexttest {

struct ThreeTables {
  querytest::Connection& c;
  std::string emp, dept, loc;

  // `prefix` keeps the tables of two test programs apart; `withRows` fills in a few rows.
  ThreeTables(querytest::Connection& connection, const std::string& prefix, bool withRows)
      : c(connection),
        emp(querytest::tableName(prefix + "_emp")),
        dept(querytest::tableName(prefix + "_dept")),
        loc(querytest::tableName(prefix + "_loc")) {
    drop();
    c.exec("CREATE TABLE " + emp +
           " (id INTEGER, name VARCHAR(20), dept INTEGER, salary INTEGER, hired INTEGER)");
    c.exec("CREATE TABLE " + dept +
           " (id INTEGER, name VARCHAR(20), opened INTEGER, closed INTEGER)");
    c.exec("CREATE TABLE " + loc + " (id INTEGER, dept INTEGER, city VARCHAR(20))");
    if (!withRows) return;
    for (const char* row :
         {"(1, 'ann', 1, 2000, 5)", "(2, 'bob', 2, 500, 15)", "(3, 'cy', 9, 1500, 7)"}) {
      c.exec("INSERT INTO " + emp + " VALUES " + row);
    }
    c.exec("INSERT INTO " + dept + " VALUES (1, 'sales', 1, 10)");
    c.exec("INSERT INTO " + dept + " VALUES (2, 'it', 10, 20)");
    c.exec("INSERT INTO " + loc + " VALUES (1, 1, 'oslo')");
    c.exec("INSERT INTO " + loc + " VALUES (2, 2, 'rome')");
  }
  ~ThreeTables() { drop(); }
  ThreeTables(const ThreeTables&) = delete;
  ThreeTables& operator=(const ThreeTables&) = delete;

  void drop() {
    for (const std::string& t : {emp, dept, loc}) c.execQuietly("DROP TABLE " + t);
  }
  std::string expand(std::string text) const {
    const std::pair<const char*, const std::string*> names[] = {
        {"{emp}", &emp}, {"{dept}", &dept}, {"{loc}", &loc}};
    for (const auto& [key, value] : names) {
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key)) {
        text.replace(at, std::strlen(key), *value);
      }
    }
    return text;
  }
};

}  // namespace sqltexttest

#endif
