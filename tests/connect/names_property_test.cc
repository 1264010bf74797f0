// Generated names of awkward characters: splitting one and writing it back must name the same
// table, and no operation may write past the buffer it is given (the sanitizer build checks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "connect/connect.h"
#include "names_fixture.h"

namespace {

// Pieces the generated names are made of: letters, separators, quotes and blanks, and
// multi-byte characters: in code page 932 ones whose trail bytes look like "@" or a letter.
std::vector<std::string> piecesFor(uint16_t codePage) {
  std::vector<std::string> pieces = {"a", "Z", "_",  "1", ".", "@",   "\"",
                                     "`", " ", "\\", "/", ":", "x.y", "\"q.r\""};
  if (codePage == kCodePageJapanese) {
    pieces.push_back("\x82\x40");
    pieces.push_back("\x83\x61");
  } else {
    pieces.push_back("\xC3\xBC");
    pieces.push_back("\xE3\x81\x82");
  }
  return pieces;
}

std::string generate(std::mt19937& random, const std::vector<std::string>& pieces) {
  std::uniform_int_distribution<size_t> length(0, 8), piece(0, pieces.size() - 1);
  std::string name;
  for (size_t i = length(random); i > 0; --i) name += pieces[piece(random)];
  return name;
}

struct Syntax {
  const char* label;
  const char* separator;
  uint16_t qualifierSyntax;
  uint32_t flags;
  uint32_t flags2;
  char quote;
};

const Syntax kSyntaxes[] = {
    {"dotted", ".", 0, 0, 0, '"'},
    {"owners only", nullptr, 0, 0, 0, '"'},
    {"qualifier last", "@", 1, 0, 0, '"'},
    {"no owners", ".", 0, CMG_CAP_NO_OWNERS, 0, '`'},
    {"path", "/", 0, CMG_CAP_NO_OWNERS, CMG_CAP2_FILE_BASED | CMG_CAP2_DATA_DICT_EXTENSIONS, '"'},
};

struct Parts {
  std::string qualifier, owner, table;
  uint16_t flags = 0;
};

Parts parseAll(RulesRecord& rules, const std::string& text) {
  std::vector<char> q(text.size() + 1), o(text.size() + 1), t(text.size() + 1);
  const char* cursor = text.c_str();
  uint16_t flags = 0;
  EXPECT_EQ(cmgTableNameParseSized(&rules.record, &cursor, q.data(), q.size(), o.data(), o.size(),
                                   t.data(), t.size(), &flags, nullptr, 0),
            0);
  return {q.data(), o.data(), t.data(), flags};
}

TEST(GeneratedNames, SplitAndWrittenBackNamesTheSameTable) {
  for (uint16_t codePage : {kCodePageJapanese, kCodePageUtf8}) {
    CodePageScope scope(codePage);
    const std::vector<std::string> pieces = piecesFor(codePage);
    for (const Syntax& setup : kSyntaxes) {
      RulesRecord rules;
      rules.setSeparator(setup.separator);
      rules.record.qualifierSyntax = setup.qualifierSyntax;
      rules.record.capabilityFlags = setup.flags;
      rules.record.capabilityFlags2 = setup.flags2;
      rules.record.quoteChar = setup.quote;
      std::mt19937 random(20261221);
      for (int i = 0; i < 3000; ++i) {
        const std::string text = generate(random, pieces);
        // An unclosed quote makes no name that anything could be written back to.
        if (std::count(text.begin(), text.end(), '"') % 2 != 0 ||
            std::count(text.begin(), text.end(), '`') % 2 != 0)
          continue;
        // A back quote is a mark of its own where it quotes nothing.
        if (setup.quote != '`' && text.find('`') != std::string::npos) continue;
        // Path marks are names' parts only in the path syntax.
        if (std::strcmp(setup.label, "path") != 0 &&
            text.find_first_of("/\\:") != std::string::npos)
          continue;
        // Only the first name of a list counts.
        const Parts parts = parseAll(rules, text.substr(0, text.find(',')));
        if (parts.table.empty()) continue;
        const size_t size =
            parts.qualifier.size() * 2 + parts.owner.size() * 2 + parts.table.size() * 2 + 16;
        std::string built(size + 4, '#');
        ASSERT_EQ(
            cmgTableNameConstructSized(&rules.record, parts.qualifier.c_str(), parts.owner.c_str(),
                                       parts.table.c_str(), parts.flags, built.data(), size),
            0);
        ASSERT_EQ(built.substr(size), "####");
        built.resize(std::strlen(built.c_str()));
        const Parts again = parseAll(rules, built);
        const std::string trace = std::string(setup.label) + " cp " + std::to_string(codePage) +
                                  ": '" + text + "' -> '" + built + "'";
        EXPECT_EQ(again.qualifier, parts.qualifier) << trace;
        EXPECT_EQ(again.owner, parts.owner) << trace;
        EXPECT_EQ(again.table, parts.table) << trace;
      }
    }
  }
}

TEST(GeneratedNames, QuotingStaysInsideTheBuffer) {
  for (uint16_t codePage : {kCodePageJapanese, kCodePageUtf8}) {
    CodePageScope scope(codePage);
    const std::vector<std::string> pieces = piecesFor(codePage);
    RulesRecord rules;
    rules.setSeparator("@");
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
      const std::string name = generate(random, pieces);
      for (size_t size = name.size() + 1; size < name.size() * 3 + 4; size += 3) {
        std::string area(size + 4, '#');
        std::memcpy(area.data(), name.c_str(), name.size() + 1);
        const KyStatus status = cmgMakeValidNameSized(&rules.record, area.data(), size, 1);
        ASSERT_EQ(area.substr(size), "####") << name;
        if (status != 0) {
          EXPECT_EQ(std::string(area.c_str()), name);
        }
      }
      kyErrorClearAll();
    }
  }
}

}  // namespace
