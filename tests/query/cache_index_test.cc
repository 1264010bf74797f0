// The counted B-tree of the row log against a plain vector: inserts, deletes and replacements
// at chosen and random places, the first leaf split, the growth of the tree and the failure
// of lookups outside it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "query/query.h"
#include "util/errors.h"
#include "util/memory.h"
#include "util/tmpfile.h"

namespace {

// A query record with only what the index uses: its temporary file and the index fields.
class IndexFixture : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  // An empty index (the pages of earlier ones stay in the file).
  void fresh() {
    kyErrorClearAll();
    ramFree(query_.rowIndex);
    releaseRowCache(&query_);
    std::memset(&query_, 0, sizeof query_);
    query_.cache = &file_;
    query_.rowIndexPos = kNoRow;
    resetRowIndex(&query_);
  }
  void TearDown() override {
    ramFree(query_.rowIndex);
    releaseRowCache(&query_);
  }

  // Every entry of the index equals the model, in order.
  void expectModel(const std::vector<uint32_t>& model) {
    ASSERT_EQ(indexRowCount(&query_), model.size());
    for (size_t i = 0; i < model.size(); ++i) {
      uint32_t pos = 0;
      ASSERT_EQ(indexLookup(&query_, static_cast<uint32_t>(i + 1), &pos), 0) << i + 1;
      ASSERT_EQ(pos, model[i]) << "row " << i + 1;
    }
  }

  KyTmpFile file_{8192, 0};
  sql_qry query_{};
};

TEST_F(IndexFixture, AppendsSplitTheLeafAndGrowTheTree) {
  struct Case {
    uint32_t rows;
    uint32_t depth;
  } cases[] = {{96, 1}, {97, 2}, {3000, 2}, {4608, 3}, {200000, 4}};
  for (const Case& k : cases) {
    fresh();
    std::vector<uint32_t> model;
    for (uint32_t i = 0; i < k.rows; ++i) {
      ASSERT_EQ(indexInsert(&query_, i, 1000 + i), 0) << kyErrorLastNumber();
      model.push_back(1000 + i);
    }
    EXPECT_EQ(indexDepth(&query_), k.depth) << k.rows << " rows";
    expectModel(model);
    // Backwards and scattered lookups find the same entries as forward ones.
    for (uint32_t r = k.rows; r >= 1; r -= (r > 100 ? 97 : 1)) {
      uint32_t pos = 0;
      ASSERT_EQ(indexLookup(&query_, r, &pos), 0);
      ASSERT_EQ(pos, model[r - 1]) << "row " << r << " of " << k.rows;
    }
  }
}

// The split of a full leaf leaves 48 entries in the old page and 49 in the new one.
TEST_F(IndexFixture, FirstSplitKeeps48AndMoves49) {
  for (uint32_t i = 0; i < kLeafEntries + 1; ++i) ASSERT_EQ(indexInsert(&query_, i, i + 1), 0);
  auto* root = static_cast<uint32_t*>(query_.rowIndex);
  ASSERT_EQ(root[0], 0u);  // interior
  ASSERT_EQ(root[1], 2u);
  EXPECT_EQ(root[2], 48u);
  EXPECT_EQ(root[3], 97u);
}

TEST_F(IndexFixture, RandomEditsMatchAVector) {
  std::mt19937 random(12345);
  std::vector<uint32_t> model;
  uint32_t next = 1;
  for (int step = 0; step < 60000; ++step) {
    uint32_t choice = random() % 10;
    if (model.empty() || choice < 6) {
      auto after = static_cast<uint32_t>(random() % (model.size() + 1));
      ASSERT_EQ(indexInsert(&query_, after, next), 0);
      model.insert(model.begin() + after, next++);
    } else if (choice < 8) {
      auto row = static_cast<uint32_t>(random() % model.size() + 1);
      uint32_t old = 0;
      ASSERT_EQ(indexDelete(&query_, row, &old), 0);
      ASSERT_EQ(old, model[row - 1]) << "step " << step;
      model.erase(model.begin() + (row - 1));
    } else {
      auto row = static_cast<uint32_t>(random() % model.size() + 1);
      uint32_t old = 0;
      ASSERT_EQ(indexReplace(&query_, row, next, &old), 0);
      ASSERT_EQ(old, model[row - 1]) << "step " << step;
      model[row - 1] = next++;
    }
    if (step % 5000 == 0) expectModel(model);
  }
  expectModel(model);
}

TEST_F(IndexFixture, RowsOutsideTheIndexFail) {
  for (uint32_t i = 0; i < 10; ++i) ASSERT_EQ(indexInsert(&query_, i, i + 1), 0);
  struct Case {
    const char* what;
    int (*call)(sql_qry*);
    int32_t message;
  } cases[] = {
      {"lookup 0",
       [](sql_qry* q) {
         uint32_t p;
         return indexLookup(q, 0, &p);
       },
       4530},
      {"lookup 11",
       [](sql_qry* q) {
         uint32_t p;
         return indexLookup(q, 11, &p);
       },
       4530},
      {"delete 11",
       [](sql_qry* q) {
         uint32_t p;
         return indexDelete(q, 11, &p);
       },
       4530},
      {"replace 0",
       [](sql_qry* q) {
         uint32_t p;
         return indexReplace(q, 0, 5, &p);
       },
       4530},
      {"insert after 11", [](sql_qry* q) { return indexInsert(q, 11, 5); }, 4537},
  };
  for (const auto& k : cases) {
    kyErrorClearAll();
    EXPECT_EQ(k.call(&query_), 1) << k.what;
    EXPECT_EQ(kyErrorLastNumber(), k.message) << k.what;
  }
  EXPECT_EQ(indexRowCount(&query_), 10u);
}

// A write that fails while a split writes its pages fails the insert with status 1.
TEST_F(IndexFixture, FileFailureDuringSplitFails) {
  for (uint32_t i = 0; i < kLeafEntries; ++i) ASSERT_EQ(indexInsert(&query_, i, i + 1), 0);
  KyTmpFile::failAfter(1);
  EXPECT_EQ(indexInsert(&query_, kLeafEntries, 999), 1);
  KyTmpFile::failAfter(0);
  EXPECT_NE(kyErrorCount(), 0u);
}

// A reset empties the index; the tree starts again with one leaf.
TEST_F(IndexFixture, ResetEmptiesTheIndex) {
  for (uint32_t i = 0; i < 500; ++i) ASSERT_EQ(indexInsert(&query_, i, i + 1), 0);
  ASSERT_GT(indexDepth(&query_), 1u);
  resetRowIndex(&query_);
  EXPECT_EQ(indexRowCount(&query_), 0u);
  EXPECT_EQ(indexDepth(&query_), 1u);
  std::vector<uint32_t> model;
  for (uint32_t i = 0; i < 300; ++i) {
    ASSERT_EQ(indexInsert(&query_, 0, 7000 + i), 0);
    model.insert(model.begin(), 7000 + i);
  }
  expectModel(model);
}

}  // namespace
