// Writing and reading back: statements, descriptions and parameter blocks survive; a save over
// the file that was read keeps the host's sections byte for byte; texts that could not read back
// are refused before anything is written.
#include <gtest/gtest.h>

#include <string>

#include "queryfile_fixture.h"

namespace {

using qftest::block;
using qftest::fileBytes;
using qftest::item;
using qftest::QueryFileDir;
using qftest::readQuery;
using qftest::u;

// Null pointers for oldPath and parameters are passed on as null, which differs from empty
// strings: no old file, and no parameter block at all. The description is always passed, at least
// as an empty text.
KyStatus save(const std::string& statement, const std::string* oldPath, const std::string& newPath,
              const std::string& description, const std::string* parameters,
              uint32_t* statementEnd = nullptr) {
  return sqlWriteQueryFile(u(statement), oldPath != nullptr ? u(*oldPath) : nullptr, statementEnd,
                           u(newPath), u(description),
                           parameters != nullptr ? u(*parameters) : nullptr);
}

TEST_F(QueryFileDir, ANewFileReadsBackTheSame) {
  struct Case {
    uint16_t codePage;
    std::string statement, description, parameters;
    uint16_t count;
  };
  // Uses the lowest and highest kinds, 1 and 9, and texts with a lone apostrophe or a comma. These
  // read back because only an apostrophe directly followed by a comma would look like the end of a
  // text.
  const std::string two =
      item(1, "custno", "Customer number", "100", "x") + item(9, "", "it's", "a, b", "");
  // The statements probe what the reader strips. The file adds one semicolon and reading drops
  // one, so "SELECT 1;" keeps its own, and trailing line ends survive too. In the Japanese case
  // the second byte of 0x83 0x5C equals a backslash, so bytes must not be taken for characters one
  // by one.
  const Case cases[] = {
      {kCodePageWestern, "SELECT * FROM t", "Sales", "", 0},
      {kCodePageWestern, "SELECT a,\r\n  'it''s; ok' -- note\r\nFROM t /* c */\r\nWHERE a = ?",
       "Multi line", block(two), 2},
      {kCodePageWestern, "SELECT 1;", "ends with its own ;", block(item(3, "a", "b", "c", "d")), 1},
      {kCodePageWestern, "SELECT 1\r\n\r\n", "", block(""), 0},
      {kCodePageJapanese, "SELECT \x83\x5C\x83\x74\x83\x67 FROM \x95\x5C WHERE x = '\x82\xA0'",
       "\x94\x84\x8F\xE3", block(item(2, "\x96\xBC", "\x83\x5C", "", "\x82\xA0")), 1},
      {kCodePageUtf8, "SELECT 'caf\xC3\xA9' FROM \xE8\xA1\xA8", "\xE5\xA3\xB2\xE4\xB8\x8A", "", 0},
  };
  for (const Case& c : cases) {
    // Set before both the save and the read, so that the two agree on where characters begin.
    ASSERT_TRUE(setCodePage(c.codePage));
    const std::string file = path("q.KYF");
    uint32_t end = 0;
    ASSERT_EQ(save(c.statement, nullptr, file, c.description,
                   c.parameters.empty() ? nullptr : &c.parameters, &end),
              0)
        << qftest::lastErrorText();
    const auto back = readQuery(file);
    ASSERT_EQ(back.status, 0) << c.statement << ": " << qftest::lastErrorText();
    EXPECT_EQ(back.statement, c.statement);
    EXPECT_EQ(back.description, c.description);
    EXPECT_EQ(back.count, c.count) << c.statement;
    // A block without items reads back as no block, so block("") returns null rather than a single
    // zero byte.
    EXPECT_EQ(back.hasParameters, c.count > 0);
    if (c.count > 0) {
      EXPECT_EQ(back.parameters, c.parameters);
    }
    EXPECT_EQ(back.statementEnd, end);
    // The offset points just past the statement's line, at the section line itself: 13 characters
    // plus CR LF make the 15 bytes compared.
    EXPECT_EQ(fileBytes(file).substr(end, 15), "[PAGE_LAYOUT]\r\n");
  }
}

TEST_F(QueryFileDir, TheLayoutOfANewFileIsExact) {
  const std::string params = block(item(1, "custno", "Customer number", "100", "x"));
  uint32_t end = 0;
  ASSERT_EQ(save("SELECT 1", nullptr, path("n"), "Sales", &params, &end), 0);
  const std::string header = "KYT 5.0.4 for Sales\r\nSELECT 1;\r\n";
  // The offset counts bytes from the start of the file, header included: 21 for the first line and
  // 11 for "SELECT 1;" with its line end, 32 in all.
  EXPECT_EQ(end, header.size());
  // In the file the kind comes last, after the four texts, whereas in the block it comes first.
  // The path had no extension, so the file is found under .KYF.
  EXPECT_EQ(fileBytes(path("n.KYF")),
            header +
                "[PAGE_LAYOUT]\r\n\r\n[PARAMETERS]\r\nPARAMETER.CLEAR ()\r\n"
                "PARAMETER.ITEM ('custno', 'Customer number', '100', 'x', 1)\r\n"
                "\r\n[DEFINITION]\r\n\r\n[USER COMMANDS]\r\n");
  // An empty block writes an empty section: no clear line.
  const std::string empty = block("");
  ASSERT_EQ(save("SELECT 1", nullptr, path("e.kyf"), "", &empty), 0);
  // An empty description still leaves the blank after "for".
  EXPECT_EQ(fileBytes(path("e.kyf")),
            "KYT 5.0.4 for \r\nSELECT 1;\r\n[PAGE_LAYOUT]\r\n\r\n[PARAMETERS]\r\n"
            "\r\n[DEFINITION]\r\n\r\n[USER COMMANDS]\r\n");
  // The default extension is added on reading too; another extension is kept.
  EXPECT_EQ(readQuery(path("n")).statement, "SELECT 1");
  EXPECT_EQ(readQuery(path("e")).status, 1);  // e.KYF does not exist: names are exact
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_FILE_NOT_FOUND);
}

// A host's file: page layout lines (one longer than the window, with double-byte text across
// its edge), old parameters, definition and user commands.
std::string hostFile(const std::string& statement) {
  // 1019 is odd, so every two-byte character after it starts at an odd offset in the line. The
  // whole line has 1019 + 1400 = 2419 bytes before its line end.
  std::string longLine = std::string(1019, 'L');
  for (int i = 0; i < 700; ++i) longLine += "\x82\xA0";
  // The extra blank lines before the page layout and the parameters are deliberate: they belong to
  // the host's text and must come through a save unchanged.
  return "KYT 5.0.4 for Old\r\n" + statement + ";\r\n\r\n[PAGE_LAYOUT]\r\nPAGE.SIZE (66)\r\n" +
         longLine + "\r\n\r\n\r\n" +
         "[PARAMETERS]\r\nPARAMETER.CLEAR ()\r\nPARAMETER.ITEM ('a', 'b', 'c', 'd', 2)\r\n" +
         "\r\n[DEFINITION]\r\nCOL.WIDTH (1, 20)\r\n\x95\x5C" + std::string(2000, 'D') +
         "\r\n\r\n[USER COMMANDS]\r\nRUN ('x')\r\n";
}

TEST_F(QueryFileDir, SavingOverTheFileReadKeepsTheHostSections) {
  // Needed for the double-byte text in the host's sections to be read as whole characters.
  ASSERT_TRUE(setCodePage(kCodePageJapanese));
  const std::string file = path("host.KYF");
  const std::string original = hostFile("SELECT *\r\nFROM t");
  qftest::putFile(file, original);
  const auto first = readQuery(file);
  ASSERT_EQ(first.status, 0) << qftest::lastErrorText();
  EXPECT_EQ(first.statement, "SELECT *\r\nFROM t");
  EXPECT_EQ(first.description, "Old");
  EXPECT_EQ(first.parameters, block(item(2, "a", "b", "c", "d")));
  // The match starts at the blank line before the section, not at the bracket. The statement
  // therefore ends after its own ";" and CR LF, and the blank line is part of what a save keeps.
  const size_t pageStart = original.find("\r\n[PAGE_LAYOUT]");
  EXPECT_EQ(first.statementEnd, pageStart);

  const std::string params = block(item(5, "p1", "First", "", "m") + item(1, "p2", "", "", ""));
  // Goes in as the end of the old statement and comes back as the end of the new one, which has
  // another length.
  uint32_t end = first.statementEnd;
  ASSERT_EQ(save("SELECT x\r\nFROM u", &file, file, "New", &params, &end), 0)
      << qftest::lastErrorText();
  const std::string saved = fileBytes(file);
  const std::string head = "KYT 5.0.4 for New\r\nSELECT x\r\nFROM u;\r\n";
  EXPECT_EQ(end, head.size());
  const size_t oldParams = original.find("\r\n[PARAMETERS]");
  // Starts at the bracket, unlike oldParams, because the blank line before it is already the end
  // of the expected parameter section.
  const size_t oldDefinition = original.find("[DEFINITION]");
  // Only the header, the statement and the parameter section are new. The old item of kind 2 is
  // gone, while everything from pageStart to the old parameters and from the definition onwards is
  // copied byte for byte.
  EXPECT_EQ(saved, head + original.substr(pageStart, oldParams - pageStart) +
                       "\r\n[PARAMETERS]\r\nPARAMETER.CLEAR ()\r\n"
                       "PARAMETER.ITEM ('p1', 'First', '', 'm', 5)\r\n"
                       "PARAMETER.ITEM ('p2', '', '', '', 1)\r\n\r\n" +
                       original.substr(oldDefinition));
  const auto second = readQuery(file);
  EXPECT_EQ(second.statement, "SELECT x\r\nFROM u");
  EXPECT_EQ(second.parameters, params);
  // The offset given by the save equals the one found by reading, so a caller can save again
  // without reading the file first; the next save does so.
  EXPECT_EQ(second.statementEnd, end);

  // Saved again with no parameters: the section empties, the host lines stay.
  ASSERT_EQ(save("SELECT x\r\nFROM u", &file, path("copy"), "New", nullptr, &end), 0);
  const std::string copy = fileBytes(path("copy.KYF"));
  // A null parameter block still leaves the section line, but neither a clear line nor any items.
  EXPECT_EQ(copy, head + original.substr(pageStart, oldParams - pageStart) +
                      "\r\n[PARAMETERS]\r\n\r\n" + original.substr(oldDefinition));
  EXPECT_EQ(fileBytes(file), saved);  // the source of a save elsewhere is untouched
}

// An old file without some sections still gives a file that reads back whole.
TEST_F(QueryFileDir, MissingSectionsOfTheOldFileAreWrittenAfresh) {
  struct Case {
    std::string old;
    std::string after;  // what follows the new header and statement
  };
  // Expected where the old file has no definition section. If it has one, as in the fourth case,
  // the rest of the old file is kept as it is and no user commands section is added.
  const std::string fresh = "\r\n[DEFINITION]\r\n\r\n[USER COMMANDS]\r\n";
  const std::string params =
      "\r\n[PARAMETERS]\r\nPARAMETER.CLEAR ()\r\n"
      "PARAMETER.ITEM ('a', 'b', 'c', 'd', 1)\r\n";
  // The cases remove one part after another. In the third the old file ends in "P" without a line
  // end, and one is added so that the next section starts on its own line. In the last the old
  // parameter line X is replaced, not kept.
  const Case cases[] = {
      {"KYT 5.0.4 for x\r\nSELECT 1;\r\n", "[PAGE_LAYOUT]\r\n" + params + fresh},
      {"KYT 5.0.4 for x\r\nSELECT 1;\r\n[PAGE_LAYOUT]\r\nP\r\n",
       "[PAGE_LAYOUT]\r\nP\r\n" + params + fresh},
      {"KYT 5.0.4 for x\r\nSELECT 1;\r\n[PAGE_LAYOUT]\r\nP",
       "[PAGE_LAYOUT]\r\nP\r\n" + params + fresh},
      {"KYT 5.0.4 for x\r\nSELECT 1;\r\n[PAGE_LAYOUT]\r\nP\r\n\r\n[DEFINITION]\r\nD\r\n",
       "[PAGE_LAYOUT]\r\nP\r\n" + params + "\r\n[DEFINITION]\r\nD\r\n"},
      {"KYT 5.0.4 for x\r\nSELECT 1;\r\n[PAGE_LAYOUT]\r\n\r\n[PARAMETERS]\r\nX\r\n",
       "[PAGE_LAYOUT]\r\n" + params + fresh},
  };
  const std::string items = block(item(1, "a", "b", "c", "d"));
  for (const Case& c : cases) {
    const std::string file = path("old.KYF");
    qftest::putFile(file, c.old);
    // No offset is passed, so the save has to manage without the caller knowing where the old
    // statement ended.
    ASSERT_EQ(save("SELECT 2", &file, file, "y", &items), 0) << qftest::lastErrorText();
    EXPECT_EQ(fileBytes(file), "KYT 5.0.4 for y\r\nSELECT 2;\r\n" + c.after) << c.old;
    const auto back = readQuery(file);
    EXPECT_EQ(back.statement, "SELECT 2") << c.old;
    EXPECT_EQ(back.parameters, items) << c.old;
  }
}

TEST_F(QueryFileDir, TextsThatCouldNotReadBackAreRefused) {
  struct Case {
    std::string statement, description, parameters;
    std::string message;  // part of the message text
  };
  // Each text would change its meaning on reading: an apostrophe with a comma closes a parameter
  // text early, a line end splits an item or pushes part of the description into the statement,
  // and a line [PAGE_LAYOUT] cuts the statement short. A kind of 10 lies outside the range 1 to 9.
  const Case cases[] = {
      {"SELECT 1", "", block(item(1, "a',b", "", "", "")), "\"',\""},
      {"SELECT 1", "", block(item(1, "a", "", "", "x',")), "\"',\""},
      {"SELECT 1", "", block(item(1, "a", "line\r\nend", "", "")), "line end"},
      {"SELECT 1", "", block(item(10, "a", "", "", "")), "1 to 9"},
      {"SELECT 1", "two\r\nlines", "", "description"},
      {"SELECT 1\r\n[PAGE_LAYOUT]\r\nx", "", "", "[PAGE_LAYOUT]"},
  };
  const std::string file = path("keep.KYF");
  const std::string before = "KYT 5.0.4 for k\r\nSELECT 0;\r\n[PAGE_LAYOUT]\r\n";
  for (const Case& c : cases) {
    // Written afresh for each case, so that a failure in one cannot affect the comparison in the
    // next.
    qftest::putFile(file, before);
    kyErrorClearAll();
    EXPECT_EQ(save(c.statement, &file, file, c.description,
                   c.parameters.empty() ? nullptr : &c.parameters),
              1)
        << c.message;
    EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_DRIVER_ERROR);
    EXPECT_NE(qftest::lastErrorText().find(c.message), std::string::npos)
        << qftest::lastErrorText();
    // The save goes over its own source, so an early write would destroy the only copy; a refusal
    // must leave every byte in place.
    EXPECT_EQ(fileBytes(file), before);
  }
  // A statement that only mentions the section name is fine.
  EXPECT_EQ(save("SELECT '[PAGE_LAYOUT]'\r\n", nullptr, file, "", nullptr), 0);
  // The section name counts only as a line of its own, so inside quotes it is plain statement
  // text.
  EXPECT_EQ(readQuery(file).statement, "SELECT '[PAGE_LAYOUT]'\r\n");
}

TEST_F(QueryFileDir, BadArgumentsAreReported) {
  EXPECT_EQ(sqlWriteQueryFile(nullptr, nullptr, nullptr, u(path("x")), nullptr, nullptr), 1);
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_BAD_ARGUMENT);
  EXPECT_EQ(sqlWriteQueryFile(u("SELECT 1"), nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_BAD_ARGUMENT);
  // An old file that cannot be found fails the whole save rather than being treated as a new file.
  const std::string missing = path("missing");
  EXPECT_EQ(save("SELECT 1", &missing, path("x"), "", nullptr), 1);
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_FILE_NOT_FOUND);
  // Holds for a file that is absent as well as for an empty one, since fileBytes gives an empty
  // string for both.
  EXPECT_FALSE(qftest::fileBytes(path("x.KYF")).size());
  unsigned char* text = nullptr;
  // The path names no existing query file either, yet the bad argument is what gets reported: the
  // missing result pointers matter before the file does.
  EXPECT_EQ(sqlReadQueryFile(u(path("x")), &text, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_BAD_ARGUMENT);
  EXPECT_EQ(text, nullptr);
}

}  // namespace
