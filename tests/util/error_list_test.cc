/*
 * Checks how error texts are filled in, how the C functions read and clear the list, and that each
 * thread has its own. Errors are made by the thread's list and added through KyErrorKeeper, which
 * returns a reference so that values can be streamed into the stored entry. The fixture empties
 * the list around each test, so counts start at zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "util/errors.h"
#include "ztsql10/zt_base.h"

namespace {

class ErrorListTest : public ::testing::Test {
 protected:
  void SetUp() override { kyErrorClearAll(); }
  void TearDown() override { kyErrorClearAll(); }

  static KyError& add(const char* text) {
    KyErrorList* list = mdsGetPerThreadData(0);
    return KyErrorKeeper::addError(list->makeError(4000, text, kError, 0, 0));
  }
};

TEST_F(ErrorListTest, PlaceholdersFillInStreamOrder) {
  struct Case {
    const char* text;
    std::string expected;
  };
  // A value goes in by its position and only where the letter fits its type: s for text, n for
  // numbers. "%s10" is not read as "%s1" followed by a zero.
  const Case cases[] = {
      {"The column's ('%s1') precision of '%n2' exceeds the limit of '%n3'.",
       "The column's ('price') precision of '40' exceeds the limit of '252'."},
      {"%s1", "price"},
      {"no placeholders", "no placeholders"},
      {"'%n1' only a number", "'%n1' only a number"},  // first value is text: %n1 stays
      {"%s1 and %s1 again", "price and price again"},
      {"%s10 is not %s1", "%s10 is not price"},
  };
  for (const Case& c : cases) {
    KyError& error = add(c.text);
    // All three values are streamed in each case, so values without a placeholder must be ignored.
    error << "price" << int32_t{40} << uint32_t{252};
    EXPECT_EQ(error.text(), c.expected) << "text: " << c.text;
  }
}

TEST_F(ErrorListTest, ValueContainingPlaceholderIsNotRefilled) {
  KyError& error = add("'%s1' then '%n2'");
  // The first value looks like the second placeholder. Searching the whole text again for the 7
  // would also replace the inserted "%n2".
  error << "%n2" << int32_t{7};
  EXPECT_EQ(error.text(), "'%n2' then '7'");
}

TEST_F(ErrorListTest, CInterfaceSeesEntriesOldestFirst) {
  add("first");
  KyError& second = addDatabaseError(4, -17, "driver text", kWarning);
  second.setSqlState("01000");

  ASSERT_EQ(kyErrorCount(), 2u);
  KyErrorInfo info{};
  ASSERT_EQ(kyErrorGet(0, &info), 0);
  EXPECT_STREQ(info.text, "first");
  ASSERT_EQ(kyErrorGet(1, &info), 0);
  EXPECT_EQ(info.number, 4536);
  EXPECT_EQ(info.nativeError, -17);
  EXPECT_EQ(info.severity, 1);
  EXPECT_STREQ(info.sqlState, "01000");
  // Index 2 equals the count, so it is the first one out of range.
  EXPECT_EQ(kyErrorGet(2, &info), 1);
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_DRIVER_WARNING);

  // Removes the newest entry, so the last number falls back to the 4000 of "first".
  kyErrorClearLast();
  EXPECT_EQ(kyErrorCount(), 1u);
  EXPECT_EQ(kyErrorLastNumber(), 4000);
  kyErrorClearAll();
  EXPECT_EQ(kyErrorLastNumber(), 0);
  kyErrorClearLast();  // on an empty list: nothing happens
  EXPECT_EQ(kyErrorCount(), 0u);
}

TEST_F(ErrorListTest, LongSqlStateIsCutToFiveCharacters) {
  KyError& error = add("x");
  error.setSqlState("HY0001234");
  EXPECT_STREQ(error.sqlState(), "HY000");
  // Null clears the state instead of keeping the previous one.
  error.setSqlState(nullptr);
  EXPECT_STREQ(error.sqlState(), "");
}

TEST_F(ErrorListTest, EachThreadHasItsOwnList) {
  add("main thread");
  // Starts at 99 so that a 0 afterwards proves the worker stored its count.
  uint32_t seenInThread = 99;
  uint16_t lastInThread = 0;
  std::thread worker([&] {
    seenInThread = kyErrorCount();
    KyErrorList* list = mdsGetPerThreadData(0);
    KyErrorKeeper::addError(list->makeError(4530, "worker", kError, 0, 0));
    lastInThread = kyErrorLastNumber();
  });
  // The worker writes these locals by reference; joining first makes it correct to read them.
  worker.join();
  EXPECT_EQ(seenInThread, 0u);
  EXPECT_EQ(lastInThread, 4530);
  EXPECT_EQ(kyErrorCount(), 1u);
  EXPECT_EQ(kyErrorLastNumber(), 4000);
}

}  // namespace
