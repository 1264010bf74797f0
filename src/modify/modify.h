// Record modification: naming a fetched row to the database again (key columns, the fallback
// keys, the row condition) and changing it through the query (update, insert, delete, the
// writer of a row the caller leaves). Other subsystems reach it only through this header.
//
// A column's value on the database (`databaseValue`) is saved at its first change and kept
// until the row is written or left: a record of a signed 32-bit length (-1 for NULL) followed
// by the value bytes. Invariants:
//   1. A column with `databaseValue` has FLD_CHANGED; the row condition uses the saved value.
//   2. A written row loses every FLD_CHANGED, `databaseValue` and `longValue` of its columns.
//   3. A failed write keeps the changes, so the caller can correct the row and try again.
#ifndef ZTSQL_MODIFY_MODIFY_H
#define ZTSQL_MODIFY_MODIFY_H

#include <cstdint>
#include <string>
#include <vector>

#include "query/query.h"
#include "model/model.h"
#include "ztsql10/zt_modify.h"

// The connection's transaction state while it closes its queries at a transaction's end: no
// change is logged or counted into aggregates then.
constexpr uint16_t kClosingQueries = 12292;

// The value a column has on the database: its saved record when there is one, else the
// current value.
struct DatabaseValue {
  const void* data;
  int32_t length;  // -1: NULL
  bool saved;
};
DatabaseValue databaseValueOf(const sql_qry_fld* field);
// Replaces the column's saved record by one holding `length` bytes of `data` (-1: NULL), and
// sets FLD_CHANGED. 1 when memory runs out.
[[nodiscard]] int saveDatabaseValue(sql_qry_fld* field, const void* data, int32_t length);
// Every column loses FLD_CHANGED, its saved record and its whole long value.
void clearColumnChanges(sql_qry* query);

// The parameters of a change statement, bound in the order they were added: a column's new
// value, or its value on the database.
class ChangeParameters {
 public:
  ChangeParameters() = default;
  ~ChangeParameters();
  ChangeParameters(const ChangeParameters&) = delete;
  ChangeParameters& operator=(const ChangeParameters&) = delete;
  void add(sql_qry_fld* field, bool databaseSide) { entries_.push_back({field, databaseSide}); }
  void append(const ChangeParameters& other) {
    entries_.insert(entries_.end(), other.entries_.begin(), other.entries_.end());
  }
  size_t count() const { return entries_.size(); }
  // Binds every parameter on `hstmt` with SQLSetParam. 0, or 1 with the reason.
  [[nodiscard]] int bind(sql_qry* query, SQLHSTMT hstmt);

 private:
  struct Entry {
    sql_qry_fld* field;
    bool databaseSide;
  };
  std::vector<Entry> entries_;
  std::vector<SQLLEN> lengths_;
  std::vector<sql_qry_fld> shadows_;
  ConvertedBlock* blocks_ = nullptr;
};

// Writes the row condition of table `table` (1-based): its key columns, or the fallback keys
// when none is marked, each " = " its database value (a literal, or "?" added to `params`
// when given) or " IS NULL". `label` (when not empty) qualifies each column; `first` false
// starts with " AND ". *fallback tells whether the fallback keys named the row. 0 or 1.
[[nodiscard]] int writeRowCondition(sql_qry* query, SqlTextBuffer& buffer, uint16_t table,
                                    const std::string& label, bool first, ChangeParameters* params,
                                    bool* fallback);
// Marks the key columns of table `table` when none is marked: every column that can be
// compared. 1 with 4506 when no column can.
[[nodiscard]] int selectFallbackKeys(sql_qry* query, uint16_t table);
// The tables of the query's FROM list, as SqlFrom gives their names and aliases (index 0 is
// table 1). 0 or 1.
struct ChangeTable {
  std::string name;
  std::string label;  // the alias, or the name
};
[[nodiscard]] int changeTables(sql_qry* query, std::vector<ChangeTable>& tables);
// Makes sure the select list and the table numbers are known.
[[nodiscard]] int ensureTableNumbers(sql_qry* query);

// Stores a new value in the current row's column (sqlUpdateColumn without the gate);
// `skipSave` leaves the database value unsaved.
[[nodiscard]] int setColumnValue(sql_qry* query, uint16_t column, const void* data, int32_t length,
                                 bool skipSave);
// The writes without the gate.
[[nodiscard]] int updateRecord(sql_qry* query, int32_t* rows);
[[nodiscard]] int insertRecord(sql_qry* query, uint32_t row, uint16_t mode);
[[nodiscard]] int deleteRecord(sql_qry* query, int32_t* rows);
// Outside a transaction a written change is committed at once: the cache-edit journal, which
// lets a rollback undo the cache's edits, has nothing to undo and is emptied.
void forgetCommittedEdits(sql_qry* query);
// Writes or gives up the changes of a row the caller leaves (the move's hook). 0 or 1.
[[nodiscard]] int writeLeftRow(sql_qry* query);

// Runs `text` as a change on a new statement of the query's connection (the transaction's
// handle, the query's qualifier and time-out), with `params` bound; *rows gets SQLRowCount
// (negative counts as given). With `keep` non-null the prepared statement is kept there (or,
// when *keep is set already, executed again). 0, or 1 with the reason.
[[nodiscard]] int runChangeStatement(sql_qry* query, const char* text, ChangeParameters& params,
                                     SQLLEN* rows, ZtHstmt* keep = nullptr);
// The number of rows `condition` selects in `table`: a check that a fallback-key condition
// names one row only. 0 or 1.
[[nodiscard]] int countMatchingRows(sql_qry* query, const std::string& table,
                                    const std::string& condition, ChangeParameters& params,
                                    SQLLEN* count);

// The condition naming the current row in table `table` (unqualified, "?" for its values with
// parameters), with its parameters in `params`. A row named by fallback keys must be the only
// one the condition selects: otherwise 1 with 4506, and nothing may be changed.
[[nodiscard]] int rowConditionFor(sql_qry* query, uint16_t table, const ChangeTable& t,
                                  std::string& condition, ChangeParameters& params);

// Test hook: the change statements this thread sent, oldest first (emptied by the call).
std::vector<std::string> takeSentChangeStatements();

#endif
