// The exported boundary under test: a small world of records to call every export on, the
// table of those calls, and the hook that makes operator new fail on the n-th allocation.
#ifndef ZTSQL_TESTS_BOUNDARY_BOUNDARY_H
#define ZTSQL_TESTS_BOUNDARY_BOUNDARY_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ztsql10/SqlFrom.hpp"
#include "ztsql10/ztsql10.h"

namespace boundary {

// Arms operator new (every form) in the calling thread to throw std::bad_alloc (or return
// null for the nothrow forms) on the `countdown`-th allocation from now on; 0 disarms.
void failNewAfter(uint32_t countdown);
// Whether the armed failure has happened since failNewAfter armed it.
bool newFailed();

// Records every export can be called on: an environment, a SQLite connection, an executed
// query with a FROM list, a compiled mask, and scratch records that one call consumes.
struct World {
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  bool ready() const { return query != nullptr; }

  cmgInfo* environment = nullptr;
  cmg_capabilities* connection = nullptr;
  sql_qry* query = nullptr;
  mask_info mask{};
  std::string table;  // the query's table, unique to the test process
  std::string text;   // a statement or string a prepare makes for its call
  // Scratch: made unarmed by an entry's prepare, consumed (or left) by its call.
  sql_qry* scratchQuery = nullptr;
  cmgInfo* scratchEnvironment = nullptr;
  cmg_capabilities* scratchConnection = nullptr;
  parsed_sql* scratchParse = nullptr;
  void* rawEnvironment = nullptr;  // an ODBC environment and connection of the test's own
  void* rawConnection = nullptr;
  // Frees what a call left of the scratch records.
  void clearScratch();
};

// One export: `call` runs it and says whether it reported failure (false for calls that
// have no failure value); `prepare`, when set, makes the scratch records it consumes.
struct ExportCall {
  const char* name;
  std::function<bool(World&)> call;
  std::function<void(World&)> prepare;
};
const std::vector<ExportCall>& exportCalls();

// The names of the exported functions of src/exports.txt (C names only).
std::vector<std::string> exportedNames();

// The calling thread's error list as one line per entry.
std::string errorSummary();
bool hasError(int32_t number);

}  // namespace boundary

#endif
