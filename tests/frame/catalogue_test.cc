// The message catalogue against tests/data/catalogue.txt, a copy of the numbered texts as the
// library must give them, and the filling of their placeholders.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "frame/frame.h"
#include "util/errors.h"

namespace {

// Parses lines of number, TAB and text into a map that serves as the reference for the catalogue
// lookups, skipping blank lines and those starting with '#'. The first tests compare catalogText
// and loadCatalogText with it in both directions: listed numbers must match exactly and unlisted
// ones must give an empty text. The later tests add catalogue entries to the calling thread's
// error list and check what is stored and how streamed values are filled in.
std::map<uint32_t, std::string> readCatalogueFile() {
  std::map<uint32_t, std::string> texts;
  std::ifstream file(ZTSQL_TEST_DATA_DIR "/catalogue.txt");
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      // Records the failure without stopping, so one run reports each malformed line.
      ADD_FAILURE() << "catalogue.txt: no TAB in '" << line << "'";
      continue;
    }
    // Splits at the first TAB, so later ones stay in the text. A repeated number overwrites its
    // earlier text and leaves the map one short.
    texts[static_cast<uint32_t>(std::stoul(line.substr(0, tab)))] = line.substr(tab + 1);
  }
  return texts;
}

class CatalogueTest : public ::testing::Test {
 protected:
  // The error list belongs to the thread and outlasts a test, so leftovers would upset the entry
  // count checked below.
  void SetUp() override { mdsGetPerThreadData(0)->clearAll(); }
  void TearDown() override { mdsGetPerThreadData(0)->clearAll(); }
};

TEST_F(CatalogueTest, EveryNumberHasItsExactText) {
  const std::map<uint32_t, std::string> expected = readCatalogueFile();
  // Also catches a file that could not be opened, which yields an empty map.
  ASSERT_EQ(expected.size(), 132u) << "catalogue.txt is incomplete";
  for (const auto& [number, text] : expected) {
    EXPECT_EQ(catalogText(number), text) << "message " << number;
    char buffer[kCatalogTextSize];
    // With the buffer full of 'x', a missing terminator shows up in the comparison; the returned
    // length excludes the NUL.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(loadCatalogText(buffer, number), static_cast<int16_t>(text.size()))
        << "message " << number;
    EXPECT_EQ(std::string(buffer), text) << "message " << number;
  }
}

// Numbers outside the table, texts the catalogue must not invent (1503 and 30043 are raised
// with an empty text).
TEST_F(CatalogueTest, NoOtherNumberHasAText) {
  const std::map<uint32_t, std::string> expected = readCatalogueFile();
  for (uint32_t number = 0; number <= 65535; ++number) {
    if (expected.count(number) != 0) continue;
    ASSERT_STREQ(catalogText(number), "") << "message " << number << " should have no text";
  }
  // The last two do not fit in 16 bits. Cut to that size, 70000 would look up 4464 instead.
  for (uint32_t number : {1503u, 22413u, 30043u, 70000u, 0xFFFFFFFFu}) {
    char buffer[kCatalogTextSize];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(loadCatalogText(buffer, number), 0) << "message " << number;
    EXPECT_EQ(buffer[0], '\0') << "message " << number;
  }
}

TEST_F(CatalogueTest, AddedEntriesCarryNumberSeverityAndText) {
  struct Case {
    uint32_t number;
    bool warning;
  };
  const Case cases[] = {{2101, false}, {4507, false}, {4530, false}, {4536, true}, {22400, true}};
  for (const Case& c : cases) {
    KyError& added = c.warning ? addCatalogWarning(c.number) : addCatalogError(c.number);
    KyError* last = KyErrorKeeper::getLastError();
    // Compares addresses: the returned reference must be the stored entry itself, because callers
    // stream values into it afterwards.
    ASSERT_EQ(last, &added) << "message " << c.number;
    EXPECT_EQ(last->number(), static_cast<int32_t>(c.number));
    EXPECT_EQ(last->severity(), c.warning ? kWarning : kError) << "message " << c.number;
    EXPECT_EQ(last->sqlState(), std::string()) << "message " << c.number;
  }
  EXPECT_EQ(mdsGetPerThreadData(0)->count(), std::size(cases));
}

// The k-th value streamed fills %sk or %nk, whichever the text holds.
TEST_F(CatalogueTest, StreamedValuesFillThePlaceholders) {
  struct Case {
    uint32_t number;
    void (*stream)(KyError&);
    const char* expected;
  };
  // 4000000000 exceeds int32_t and must print unsigned. The 4535 row shows that a placeholder
  // inside a streamed value is not expanded again.
  const Case cases[] = {
      {4546, [](KyError& e) { e << "PRICE" << int32_t{300} << int32_t{252}; },
       "The column's ('PRICE') precision of '300' exceeds the limit of '252'."},
      {4537, [](KyError& e) { e << uint32_t{7} << uint32_t{4000000000u}; },
       "Inserting row '7' is illegal with current row ('4000000000')."},
      {4522, [](KyError& e) { e << int32_t{-5}; }, "Field number supplied ('-5') is too large."},
      {2106, [](KyError& e) { e << "UID=sa"; },
       "Connection string must contain a DSN=<driver_name>: 'UID=sa'"},
      {22400,
       [](KyError& e) {
         e << "12345"
           << "999";
       },
       "More data was supplied '12345' than was required by the format '999'"},
      {4535, [](KyError& e) { e << "%n1 stays as the driver wrote it"; },
       "%n1 stays as the driver wrote it"},
      {4505, [](KyError&) {}, "You did not give a SQL statement to execute."},
  };
  for (const Case& c : cases) {
    KyError& added = addCatalogError(c.number);
    c.stream(added);
    EXPECT_EQ(added.text(), c.expected) << "message " << c.number;
  }
}

}  // namespace
