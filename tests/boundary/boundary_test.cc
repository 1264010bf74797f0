// The exported boundary: every export under an allocation that fails on the n-th try (the
// utility allocator and operator new), and every query call on a query whose connection ended.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "boundary.h"
#include "odbc_test_env.h"
#include "util/errors.h"
#include "util/memory.h"

namespace {

thread_local uint32_t newCountdown = 0;
thread_local bool newHit = false;
thread_local bool newAlwaysFails = false;

bool newShouldFail() {
  if (newAlwaysFails) return true;
  if (newCountdown == 0) return false;
  if (--newCountdown != 0) return false;
  newHit = true;
  return true;
}

void* allocate(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }
// Out of line, so that the compiler does not take the replaced delete for a mismatch.
[[gnu::noinline]] void release(void* block) { std::free(block); }

}  // namespace

// operator new of the whole test program, so that the library's allocations fail on demand.
void* operator new(std::size_t size) {
  void* block = newShouldFail() ? nullptr : allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return newShouldFail() ? nullptr : allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return newShouldFail() ? nullptr : allocate(size);
}
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }

namespace boundary {

void failNewAfter(uint32_t countdown) {
  newHit = false;
  newCountdown = countdown;
}

bool newFailed() { return newHit; }

namespace {

// Far more allocations than any single call makes; the loops end when a call completes before
// its n-th allocation.
constexpr uint32_t kMaxAllocations = 20000;

enum class Fault { kOperatorNew, kUtilityAllocator };

void arm(Fault fault, uint32_t n) {
  if (fault == Fault::kOperatorNew) {
    failNewAfter(n);
  } else {
    ramFailAfter(n);
  }
}

// Disarms and says whether the armed allocation failed.
bool disarm(Fault fault) {
  if (fault == Fault::kOperatorNew) {
    const bool hit = newFailed();
    failNewAfter(0);
    return hit;
  }
  const bool hit = !ramFailPending();
  ramFailAfter(0);
  return hit;
}

// Runs the call with its n-th allocation failing, for n = 1, 2, ... until it completes
// without reaching n: no exception may leave it, and a failure it reports has a message.
// Returns the number of runs in which an allocation failed.
uint32_t runUnderFailingAllocations(const ExportCall& call, Fault fault) {
  World world;
  EXPECT_TRUE(world.ready()) << errorSummary();
  if (!world.ready()) return 0;
  uint32_t failedRuns = 0;
  for (uint32_t n = 1; n < kMaxAllocations; ++n) {
    if (call.prepare) call.prepare(world);
    kyErrorClearAll();
    arm(fault, n);
    bool reported = false;
    bool escaped = false;
    try {
      reported = call.call(world);
    } catch (...) {
      escaped = true;
    }
    const bool hit = disarm(fault);
    EXPECT_FALSE(escaped) << call.name << ": an exception left it at allocation " << n;
    if (reported && hit) {
      EXPECT_GT(kyErrorCount(), 0u)
          << call.name << ": failed without a message at allocation " << n;
    }
    world.clearScratch();
    if (!hit || escaped) break;
    ++failedRuns;
  }
  return failedRuns;
}

const ExportCall& callNamed(const char* name) {
  for (const ExportCall& call : exportCalls()) {
    if (std::strcmp(call.name, name) == 0) return call;
  }
  ADD_FAILURE() << "no call " << name;
  return exportCalls().front();
}

class EveryExport : public ::testing::TestWithParam<size_t> {};

TEST_P(EveryExport, SurvivesEveryFailingOperatorNew) {
  runUnderFailingAllocations(exportCalls()[GetParam()], Fault::kOperatorNew);
}

TEST_P(EveryExport, SurvivesEveryFailingUtilityAllocation) {
  runUnderFailingAllocations(exportCalls()[GetParam()], Fault::kUtilityAllocator);
}

// The hooks reach the library: a logon fails at many of its allocations of either kind.
TEST(FailingAllocations, ReachTheLibrary) {
  EXPECT_GT(runUnderFailingAllocations(callNamed("cmgLogon"), Fault::kOperatorNew), 10u);
  EXPECT_GT(runUnderFailingAllocations(callNamed("cmgLogon"), Fault::kUtilityAllocator), 10u);
  EXPECT_GT(runUnderFailingAllocations(callNamed("sqlXExecute"), Fault::kOperatorNew), 10u);
}

INSTANTIATE_TEST_SUITE_P(Boundary, EveryExport, ::testing::Range<size_t>(0, exportCalls().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(exportCalls()[info.param].name);
                         });

// With every allocation failing, the out-of-memory entry is still made (once for a run of
// failures), and calls whose messages cannot be built report it instead.
TEST(OutOfMemoryEntry, IsMadeWhenNothingCanBeAllocated) {
  cmgInfo* environment = cmgInit(0);
  ASSERT_NE(environment, nullptr);
  kyErrorClearAll();
  newAlwaysFails = true;
  addOutOfMemoryError();
  addOutOfMemoryError();
  const KyStatus prefix = cmgSetDllPrefix(environment, "?");
  const KyStatus slot = cmgSetSlot(environment, 99);
  newAlwaysFails = false;
  EXPECT_EQ(prefix, 1);
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(kyErrorCount(), 1u) << errorSummary();
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_OUT_OF_MEMORY) << errorSummary();
  EXPECT_EQ(cmgTerm(environment), 0);
  kyErrorClearAll();
}

// Each query call on a query whose connection was logged off fails with 4525 and touches
// nothing; sqlClose still frees it.
struct DetachedCall {
  const char* name;
  bool (*call)(sql_qry* query);  // true when it reported failure
};

unsigned char* scratch() {
  static thread_local unsigned char buffer[4096];
  return buffer;
}

const DetachedCall kDetachedCalls[] = {
    {"sqlOpenParse", [](sql_qry* q) { return sqlOpenParse(q) != 0; }},
    {"sqlXPrepare", [](sql_qry* q) { return sqlXPrepare(q) != 0; }},
    {"sqlXExecute", [](sql_qry* q) { return sqlXExecute(q, nullptr) != 0; }},
    {"sqlReExecute", [](sql_qry* q) { return sqlReExecute(q) != 0; }},
    {"sqlQueryNow", [](sql_qry* q) { return sqlQueryNow(q, "SELECT 1") != 0; }},
    {"sqlXMoreResults", [](sql_qry* q) { return sqlXMoreResults(q) != 0; }},
    {"sqlXNativeSQL",
     [](sql_qry* q) {
       char* text = nullptr;
       return sqlXNativeSQL(q, &text) != 0 && text == nullptr;
     }},
    {"sqlSubstitute", [](sql_qry* q) { return sqlSubstitute(q, "SELECT 1") == nullptr; }},
    {"sqlLogOptions", [](sql_qry* q) { return sqlLogOptions(q, 3) != 0; }},
    {"sqlSetMaxRows", [](sql_qry* q) { return sqlSetMaxRows(q, 5) != 0; }},
    {"sqlCloseQuery", [](sql_qry* q) { return sqlCloseQuery(q) != 0; }},
    {"sqlCloseForReExecute", [](sql_qry* q) { return sqlCloseForReExecute(q) != 0; }},
    {"sqlCloseTruncate", [](sql_qry* q) { return sqlCloseTruncate(q, 1) != 0; }},
    {"sqlSetupColumnInfo", [](sql_qry* q) { return sqlSetupColumnInfo(q) != 0; }},
    {"sqlAllocateRecordBuf", [](sql_qry* q) { return sqlAllocateRecordBuf(q) != 0; }},
    {"sqlColDBTypeName",
     [](sql_qry* q) {
       int16_t length = 0;
       return sqlColDBTypeName(q, 1, reinterpret_cast<char*>(scratch()), 256, &length) != 0;
     }},
    {"sqlColSearchable", [](sql_qry* q) { return sqlColSearchable(q, 1) != 0; }},
    {"sqlColKeySearchable", [](sql_qry* q) { return sqlColKeySearchable(q, 1) != 0; }},
    {"sqlNames",
     [](sql_qry* q) {
       sql_names* tables = nullptr;
       return sqlNames(q, &tables) != 0;
     }},
    {"sqlSelectList", [](sql_qry* q) { return sqlSelectList(q, nullptr, 1) != 0; }},
    {"sqlTableNums", [](sql_qry* q) { return sqlTableNums(q) != 0; }},
    {"sqlMaskSet",
     [](sql_qry* q) {
       unsigned char mask[] = "#,##0";
       return sqlMaskSet(q, 0, mask) != 0;
     }},
    {"sqlColumnNumber",
     [](sql_qry* q) {
       uint16_t column = 0;
       return sqlColumnNumber(q, reinterpret_cast<const unsigned char*>("id"), &column) != 0;
     }},
    {"sqlJoinExpressions",
     [](sql_qry* q) {
       unsigned char where[] = "a.id = b.id";
       unsigned char* detail = nullptr;
       return sqlJoinExpressions(q, nullptr, where, scratch(), &detail, nullptr) != 0;
     }},
    {"sqlXFetch", [](sql_qry* q) { return sqlXFetch(q, 1) != 0; }},
    {"sqlReadToRowNum", [](sql_qry* q) { return sqlReadToRowNum(q, 2) != 0; }},
    {"sqlNumRowsRead",
     [](sql_qry* q) {
       uint32_t count = 0;
       return sqlNumRowsRead(q, &count) != 0;
     }},
    {"sqlRowState",
     [](sql_qry* q) {
       int32_t a = 0, b = 0;
       return sqlRowState(q, 1, &a, &b) != 0;
     }},
    {"sqlOpenSlot", [](sql_qry* q) { return sqlOpenSlot(q, 1) != 0; }},
    {"sqlLogInit", [](sql_qry* q) { return sqlLogInit(q) != 0; }},
    {"sqlGetMemo",
     [](sql_qry* q) {
       char* text = nullptr;
       uint16_t length = 0;
       return sqlGetMemo(q, 2, &text, &length) != 0 && text == nullptr;
     }},
    {"sqlGetSomeMemo",
     [](sql_qry* q) {
       uint16_t length = 16;
       return sqlGetSomeMemo(q, 2, scratch(), &length, 0) == -1 && length == 0;
     }},
    {"sqlInitParam", [](sql_qry* q) { return sqlInitParam(q, 1, 4, 4, 0) != 0; }},
    {"sqlSetParamNull", [](sql_qry* q) { return sqlSetParamNull(q, 1, 4, 4, 0) != 0; }},
    {"sqlBindSetParam",
     [](sql_qry* q) {
       int32_t value = 1, length = 4;
       return sqlBindSetParam(q, 1, 0, &value, 4, &length, 0) != 0;
     }},
    {"sqlODBCBindParam",
     [](sql_qry* q) {
       int32_t value = 1;
       intptr_t length = 4;
       return sqlODBCBindParam(q, 1, &value, &length, 10, 0, 4, 4) != 0;
     }},
    {"sqlSetParamIOType", [](sql_qry* q) { return sqlSetParamIOType(q, 1, 1) != 0; }},
    {"sqlClearParam", [](sql_qry* q) { return sqlClearParam(q, 1) != 0; }},
    {"sqlParamNum",
     [](sql_qry* q) {
       uint16_t number = 0;
       return sqlParamNum(q, "x", &number) != 0;
     }},
    {"sqlXSetParam", [](sql_qry* q) { return sqlXSetParam(q, nullptr, 1, 1, nullptr, "x") != 0; }},
};

// Calls without a failure value: they must neither crash nor change the query.
const DetachedCall kDetachedActions[] = {
    {"sqlSetAutoUpdate",
     [](sql_qry* q) {
       sqlSetAutoUpdate(q, 1);
       return false;
     }},
    {"sqlFreeParams",
     [](sql_qry* q) {
       sqlFreeParams(q);
       return false;
     }},
};

TEST(DetachedQuery, EveryQueryCallFailsWithInvalidHandle) {
  for (const DetachedCall& detached : kDetachedCalls) {
    kyErrorClearAll();
    cmgInfo* environment = cmgInit(0);
    ASSERT_NE(environment, nullptr);
    const std::string text = zttest::sqliteConnectString();
    cmg_capabilities* connection = cmgLogon(environment, nullptr, text.c_str(), 0);
    ASSERT_NE(connection, nullptr) << errorSummary();
    sql_qry* query = nullptr;
    ASSERT_EQ(sqlOpen(connection, nullptr, "SELECT 1 AS id, 'x' AS name", 0, 0, 0, &query), 0);
    ASSERT_EQ(sqlXExecute(query, nullptr), 0) << errorSummary();
    ASSERT_EQ(cmgLogoff(connection), 0) << errorSummary();
    kyErrorClearAll();
    EXPECT_TRUE(detached.call(query)) << detached.name << " succeeded on a detached query";
    EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_INVALID_HANDLE) << detached.name << "\n"
                                                          << errorSummary();
    for (const DetachedCall& action : kDetachedActions) action.call(query);
    kyErrorClearAll();
    EXPECT_EQ(sqlClose(query), 0) << detached.name << "\n" << errorSummary();
    EXPECT_EQ(cmgTerm(environment), 0);
  }
  // A null query is refused the same way.
  for (const DetachedCall& detached : kDetachedCalls) {
    kyErrorClearAll();
    EXPECT_TRUE(detached.call(nullptr)) << detached.name;
    EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_INVALID_HANDLE) << detached.name << "\n"
                                                          << errorSummary();
  }
  kyErrorClearAll();
}

}  // namespace
}  // namespace boundary
