// The windowed line reader: whole lines, pieces of long lines that never split a character,
// reading from an offset, and the end of the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "queryfile_fixture.h"

namespace {

using qftest::QueryFileDir;
using qftest::u;

std::vector<std::string> pieces(const std::string& path, int64_t position = -1) {
  SqlLine reader;
  EXPECT_EQ(reader.initialize(u(path)), 0);
  std::vector<std::string> out;
  KySubString line;
  EXPECT_EQ(reader.nextLine(&line, position), 0);
  while (line.length > 0) {
    out.emplace_back(line.text, line.length);
    EXPECT_EQ(reader.nextLine(&line, -1), 0);
  }
  // The end stays the end.
  EXPECT_EQ(reader.nextLine(&line, -1), 0);
  EXPECT_EQ(line.length, 0u);
  return out;
}

TEST_F(QueryFileDir, LinesKeepTheirEndsAndTheLastNeedsNone) {
  qftest::putFile(path("a.txt"), "one\r\ntwo\n\r\nlast");
  EXPECT_EQ(pieces(path("a.txt")), (std::vector<std::string>{"one\r\n", "two\n", "\r\n", "last"}));
  qftest::putFile(path("empty.txt"), "");
  EXPECT_TRUE(pieces(path("empty.txt")).empty());
}

TEST_F(QueryFileDir, AnOffsetStartsAfreshFromThatByte) {
  qftest::putFile(path("a.txt"), "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(pieces(path("a.txt"), 5), (std::vector<std::string>{"two\r\n", "three\r\n"}));
  EXPECT_EQ(pieces(path("a.txt"), 7), (std::vector<std::string>{"o\r\n", "three\r\n"}));
}

// A long line comes in window-sized pieces; a character whose lead byte falls on the last byte
// of the window moves whole into the next piece.
TEST_F(QueryFileDir, LongLinesComeInPiecesThatKeepCharactersWhole) {
  struct Case {
    uint16_t codePage;
    std::string character;
    size_t before;  // single bytes before the character
    size_t firstPiece;
  };
  const Case cases[] = {
      {kCodePageWestern, "\xE9", 1023, 1024},               // single byte: no hold
      {kCodePageJapanese, "\x82\xA0", 1023, 1023},          // lead byte last in the window
      {kCodePageJapanese, "\x82\xA0", 1022, 1024},          // the character fits
      {kCodePageJapanese, "\x83\x81\x83\x81", 1021, 1023},  // trail byte 0x81 is no lead here
      {kCodePageUtf8, "\xE3\x81\x82", 1022, 1022},          // two of three bytes in the window
      {kCodePageUtf8, "\xE3\x81\x82", 1023, 1023},          // one of three
      {kCodePageUtf8, "\xF0\x9F\x98\x80", 1021, 1021},      // three of four
      {kCodePageUtf8, "\xE3\x81\x82", 1021, 1024},          // the character fits
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(setCodePage(c.codePage));
    const std::string line = std::string(c.before, 'a') + c.character + std::string(900, 'b');
    qftest::putFile(path("long.txt"), line + "\r\nnext\r\n");
    const auto got = pieces(path("long.txt"));
    ASSERT_EQ(got.size(), 3u) << c.codePage << " " << c.before;
    EXPECT_EQ(got[0].size(), c.firstPiece) << c.codePage << " " << c.before;
    EXPECT_EQ(got[0] + got[1], line + "\r\n") << c.codePage << " " << c.before;
    EXPECT_EQ(got[2], "next\r\n");
  }
}

TEST_F(QueryFileDir, AMissingFileOrNoFileIsReported) {
  SqlLine reader;
  KySubString line;
  EXPECT_EQ(reader.nextLine(&line, -1), 1);
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_BAD_ARGUMENT);
  EXPECT_EQ(reader.initialize(u(path("missing.txt"))), 1);
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_FILE_NOT_FOUND);
}

}  // namespace
