// Reading files the library did not write: older files in the OEM code page, bare LF line ends,
// bad headers and damaged or huge files.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "queryfile_fixture.h"

namespace {

using qftest::block;
using qftest::item;
using qftest::QueryFileDir;
using qftest::readQuery;

TEST_F(QueryFileDir, AnOlderFileIsReadAsOemText) {
  ASSERT_TRUE(setCodePage(kCodePageWestern));
  // 0x82 is e acute and 0x9C the pound sign in the OEM code page.
  qftest::putFile(path("old.KYF"),
                  "KYT for Sales \x82t\x82\r\nSELECT '\x9C' FROM t;\r\n[PAGE_LAYOUT]\r\n");
  auto back = readQuery(path("old.KYF"));
  ASSERT_EQ(back.status, 0) << qftest::lastErrorText();
  EXPECT_EQ(back.description, "Sales \xE9t\xE9");
  EXPECT_EQ(back.statement, "SELECT '\xA3' FROM t");
  ASSERT_TRUE(setCodePage(kCodePageUtf8));
  back = readQuery(path("old.KYF"));
  EXPECT_EQ(back.description, "Sales \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(back.statement, "SELECT '\xC2\xA3' FROM t");
  // A file with a version text is not converted; the older product word is accepted.
  qftest::putFile(path("new.KYF"), "KXT 4.1 FOR Sales \x82\r\nSELECT 1;\r\n");
  back = readQuery(path("new.KYF"));
  EXPECT_EQ(back.description, "Sales \x82");
  EXPECT_EQ(back.statement, "SELECT 1");
}

// Section lines count only with their CR LF: a file with bare LF ends is all header and
// statement.
TEST_F(QueryFileDir, BareLineFeedsFindNoSections) {
  qftest::putFile(path("lf.KYF"),
                  "KYT 5.0.4 for Unix\nSELECT 1\nFROM t;\n[PAGE_LAYOUT]\n\n[PARAMETERS]\n"
                  "PARAMETER.ITEM ('a', 'b', 'c', 'd', 1)\n\n[DEFINITION]\n");
  const auto back = readQuery(path("lf.KYF"));
  ASSERT_EQ(back.status, 0);
  EXPECT_EQ(back.description, "Unix");
  EXPECT_EQ(back.statement,
            "SELECT 1\nFROM t;\n[PAGE_LAYOUT]\n\n[PARAMETERS]\n"
            "PARAMETER.ITEM ('a', 'b', 'c', 'd', 1)\n\n[DEFINITION]");
  EXPECT_FALSE(back.hasParameters);
}

TEST_F(QueryFileDir, ABadHeaderIsMissingKeyword) {
  struct Case {
    std::string header;
    std::string keyword;
  };
  const Case cases[] = {
      {"", "KYT"},
      {"SELECT 1;", "KYT"},
      {"kyt 5.0.4 for x", "KYT"},
      {"KYTE 5.0.4 for x", "KYT"},
      {"KYT 5.0.4", "FOR"},
      {"KYT 5.0.4 fore x", "FOR"},
      {"KYT 5.0.4 x for y", "FOR"},
      {"KYT", "FOR"},
  };
  for (const Case& c : cases) {
    qftest::putFile(path("bad.KYF"), c.header + "\r\nSELECT 1;\r\n[PAGE_LAYOUT]\r\n");
    kyErrorClearAll();
    const auto back = readQuery(path("bad.KYF"));
    EXPECT_EQ(back.status, 1) << c.header;
    EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_MISSING_KEYWORD) << c.header;
    EXPECT_EQ(qftest::lastErrorText(), "Missing keyword: '" + c.keyword + "'") << c.header;
    EXPECT_TRUE(back.statement.empty() && back.description.empty() && !back.hasParameters);
  }
}

TEST_F(QueryFileDir, TheDescriptionStopsAtEightyBytesAndAWholeCharacter) {
  ASSERT_TRUE(setCodePage(kCodePageJapanese));
  std::string description = std::string(79, 'd') + "\x82\xA0" + "tail";
  qftest::putFile(path("d.KYF"), "KYT 5.0.4 for " + description + "\r\nSELECT 1;\r\n");
  const auto back = readQuery(path("d.KYF"));
  EXPECT_EQ(back.description, std::string(79, 'd'));
  EXPECT_EQ(back.statement, "SELECT 1");
}

// Broken parameter lines end the section: the items before them are kept.
TEST_F(QueryFileDir, BrokenParameterLinesEndTheSection) {
  struct Case {
    std::string lines;
    uint16_t count;
  };
  const std::string good = "PARAMETER.ITEM ('a', 'b', 'c', 'd', 1)\r\n";
  const Case cases[] = {
      {"PARAMETER.CLEAR ()\r\n" + good + good, 2},
      {good + "PARAMETER.ITEM ('a', 'b', 'c', 2)\r\n" + good, 1},
      {good + "PARAMETER.ITEM ('a', 'b', 'c', 'd', 0)\r\n" + good, 1},
      {good + "PARAMETER.ITEM ('a', 'b', 'c', 'd', x)\r\n", 1},
      {good + "PARAMETER.ITEM ('a', 'b', 'c', 'd', ", 1},
      {good + "no parenthesis\r\n" + good, 1},
      {"PARAMETER.ITEM (a, b)\r\n" + good, 0},
      {good + "PARAMETER.ITEM ('a\0b', 'b', 'c', 'd', 1)\r\n", 1},
      {good + "\r\n" + good, 1},
      {good + "\r\n[DEFINITION]\r\n" + good, 1},
  };
  for (const Case& c : cases) {
    qftest::putFile(
        path("p.KYF"),
        "KYT 5.0.4 for p\r\nSELECT 1;\r\n[PAGE_LAYOUT]\r\n\r\n[PARAMETERS]\r\n" + c.lines);
    const auto back = readQuery(path("p.KYF"));
    ASSERT_EQ(back.status, 0) << c.lines;
    EXPECT_EQ(back.count, c.count) << c.lines;
    std::string expected;
    for (uint16_t i = 0; i < c.count; ++i) expected += item(1, "a", "b", "c", "d");
    if (c.count > 0) {
      EXPECT_EQ(back.parameters, block(expected)) << c.lines;
    }
  }
  // A [PARAMETERS] line without a blank line before it is no section.
  qftest::putFile(path("n.KYF"),
                  "KYT 5.0.4 for p\r\nSELECT 1;\r\n[PAGE_LAYOUT]\r\n[PARAMETERS]\r\n" + good);
  EXPECT_EQ(readQuery(path("n.KYF")).count, 0);
}

// A file cut in the middle of its statement keeps all of it; nothing is dropped but a final ;.
TEST_F(QueryFileDir, ATruncatedFileGivesWhatItHolds) {
  const std::string whole = "KYT 5.0.4 for cut\r\nSELECT a,\r\n  b FROM t;\r\n[PAGE_LAYOUT]\r\n";
  struct Case {
    size_t length;
    std::string statement;
  };
  const Case cases[] = {{whole.size(), "SELECT a,\r\n  b FROM t"},
                        {33, "SELECT a,\r\n  b"},
                        {32, "SELECT a,\r\n  "},
                        {30, "SELECT a,"},
                        {25, "SELECT"},
                        {19, ""},
                        {15, ""}};
  for (const Case& c : cases) {
    qftest::putFile(path("t.KYF"), whole.substr(0, c.length));
    const auto back = readQuery(path("t.KYF"));
    ASSERT_EQ(back.status, 0) << c.length;
    EXPECT_EQ(back.statement, c.statement) << c.length;
  }
  qftest::putFile(path("t.KYF"), whole.substr(0, 12));
  EXPECT_EQ(readQuery(path("t.KYF")).status, 1);
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_MISSING_KEYWORD);
}

// Random bytes, with and without a valid header in front, in every code page: a message or a
// result, never more.
TEST_F(QueryFileDir, BinaryGarbageIsReadSafely) {
  std::mt19937 random(27);
  for (uint16_t codePage : {kCodePageWestern, kCodePageJapanese, kCodePageUtf8}) {
    ASSERT_TRUE(setCodePage(codePage));
    for (int round = 0; round < 40; ++round) {
      std::string bytes(random() % 5000, '\0');
      for (char& byte : bytes) byte = static_cast<char>(random());
      if (round % 2 == 1) bytes = "KYT 5.0.4 for g\r\n" + bytes;
      qftest::putFile(path("g.KYF"), bytes);
      kyErrorClearAll();
      const auto back = readQuery(path("g.KYF"));
      if (back.status != 0) {
        EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_MISSING_KEYWORD);
      } else {
        EXPECT_LE(back.description.size(), 80u);
        EXPECT_LE(back.statement.size(), bytes.size());
      }
    }
  }
  qftest::putFile(path("dir.KYF"), "");
  EXPECT_EQ(readQuery(dir_).status, 1);  // a directory is no query file
}

TEST_F(QueryFileDir, AHundredMegabyteStatementRoundTrips) {
  std::string statement = "SELECT ";
  statement.reserve(100u << 20);
  while (statement.size() < (100u << 20)) statement += "column_with_a_long_name_x, \r\n";
  statement += "1 FROM t";
  const std::string params = block(item(1, "p", "", "", ""));
  uint32_t end = 0;
  ASSERT_EQ(sqlWriteQueryFile(qftest::u(statement), nullptr, &end, qftest::u(path("big")),
                              qftest::u("big"), qftest::u(params)),
            0)
      << qftest::lastErrorText();
  auto back = readQuery(path("big"));
  ASSERT_EQ(back.status, 0) << qftest::lastErrorText();
  EXPECT_TRUE(back.statement == statement);
  EXPECT_EQ(back.parameters, params);
  EXPECT_EQ(back.statementEnd, end);
  // One line of 100 MB, without the page layout after it.
  std::string line(100u << 20, 'x');
  qftest::putFile(path("line.KYF"), "KYT 5.0.4 for one\r\n" + line + ";");
  back = readQuery(path("line.KYF"));
  ASSERT_EQ(back.status, 0);
  EXPECT_TRUE(back.statement == line);
}

}  // namespace
