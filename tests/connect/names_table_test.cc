// Splitting table names into qualifier, owner and table and writing them back, on records set
// up like the databases' syntaxes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "connect/connect.h"
#include "names_fixture.h"

namespace {

enum Syntax {
  kDotted,       // "sales.dbo.orders": qualifiers and owners, separator "."
  kNoQualifier,  // owners only, no separator
  kAtLast,       // "orders@sales": qualifier last after "@"
  kBackslash,    // file database, "c:\data\orders.dbf"
  kSlash,        // file database with POSIX paths
  kNoOwners,     // neither separator nor owners
  kBackQuote,    // qualifiers with "." and no owners, back-quoted names
};

// Expects a new record: flags are added with |= and not cleared, so a record configured twice
// would keep the first syntax's flags. The loops below build a RulesRecord for each row.
void configure(RulesRecord& rules, Syntax syntax) {
  cmg_capabilities& c = rules.record;
  c.identifierCase = SQL_IC_UPPER;
  c.quoteChar = '"';
  switch (syntax) {
    case kDotted:
      rules.setSeparator(".");
      break;
    case kNoQualifier:
      // Without a separator the period still divides names: "public.orders" gives an owner here,
      // while "main.orders" under kNoOwners gives a qualifier because owners are ruled out.
      rules.setSeparator(nullptr);
      break;
    case kAtLast:
      rules.setSeparator("@");
      c.qualifierSyntax = 1;
      break;
    case kBackslash:
    case kSlash:
      // The two file syntaxes differ in the separator alone. The dictionary flag set below keeps
      // the extension in a table name such as "orders.dbf"; ConstructFollowsTheDatabase clears it
      // to see the extension dropped.
      rules.setSeparator(syntax == kSlash ? "/" : "\\");
      c.capabilityFlags |= CMG_CAP_NO_OWNERS;
      c.capabilityFlags2 |= CMG_CAP2_FILE_BASED | CMG_CAP2_DATA_DICT_EXTENSIONS;
      break;
    case kNoOwners:
      rules.setSeparator(nullptr);
      c.capabilityFlags |= CMG_CAP_NO_OWNERS;
      break;
    case kBackQuote:
      rules.setSeparator(".");
      c.capabilityFlags |= CMG_CAP_NO_OWNERS;
      c.quoteChar = '`';
      break;
  }
}

struct Parsed {
  std::string qualifier, owner, table, alias;
  uint16_t flags = 0;
  // How far the cursor moved. A comma after the name is counted: "orders AS o, items" gives 12,
  // the 11 characters up to the alias and the comma.
  size_t used = 0;
  KyStatus status = 0;
};

Parsed parse(RulesRecord& rules, const char* text, bool withAlias = true) {
  Parsed out;
  char qualifier[128], owner[128], table[128], alias[128];
  // Starts with all bits set so that flags the parser did not write show up as 0xFFFF. The buffers
  // above are left unset, and copying them into strings relies on the parser ending each with a
  // NUL, even for empty input.
  uint16_t flags = 0xFFFF;
  const char* cursor = text;
  out.status = cmgTableNameParse(&rules.record, &cursor, qualifier, owner, table, &flags,
                                 withAlias ? alias : nullptr);
  out.qualifier = qualifier;
  out.owner = owner;
  out.table = table;
  out.alias = withAlias ? alias : "";
  out.flags = flags;
  out.used = static_cast<size_t>(cursor - text);
  return out;
}

// Hands the parsed flags back so that parts that were quoted are quoted again. The alias is not
// passed on, so it has no place in the constructed name.
std::string construct(RulesRecord& rules, const Parsed& parts) {
  char out[256];
  cmgTableNameConstruct(&rules.record, parts.qualifier.c_str(), parts.owner.c_str(),
                        parts.table.c_str(), parts.flags, out);
  return out;
}

struct RoundTrip {
  Syntax syntax;
  const char* text;
  const char* qualifier;
  const char* owner;
  const char* table;
  // Quoting bits: 1 for the table, 2 for the owner, 4 for the qualifier. "S".dbo."T" gives 4 + 1 =
  // 5, and "x y"."z" gives 2 + 1 = 3.
  uint16_t flags;
  const char* alias;
  size_t used;
  const char* constructed;
};

// Under kSlash the qualifier runs to the last separator, so /srv/db/x/t.dbf gives /srv/db/x.
// Separators and commas inside quotes do not divide, and a doubled quote stands for one. Parts
// that look like numbers, 2024 and 1e5, are still names.
const RoundTrip kRoundTrips[] = {
    {kDotted, "sales.dbo.orders", "sales", "dbo", "orders", 0, "", 16, "sales.dbo.orders"},
    {kDotted, "sales..orders", "sales", "", "orders", 0, "", 13, "sales..orders"},
    {kDotted, "dbo.orders o", "", "dbo", "orders", 0, "o", 12, "dbo.orders"},
    {kDotted, "orders AS o, items", "", "", "orders", 0, "o", 12, "orders"},
    {kDotted, "\"my.table\"", "", "", "my.table", 1, "", 10, "\"my.table\""},
    {kDotted, "\"a,b\", c", "", "", "a,b", 1, "", 6, "\"a,b\""},
    {kDotted, "\"a\"\"b\"", "", "", "a\"b", 1, "", 6, "\"a\"\"b\""},
    {kDotted, "\"x y\".\"z\"", "", "x y", "z", 3, "", 9, "\"x y\".\"z\""},
    {kDotted, "\"S\".dbo.\"T\" t", "S", "dbo", "T", 5, "t", 13, "\"S\".dbo.\"T\""},
    {kDotted, "dbo.\"order\"", "", "dbo", "order", 1, "", 11, "dbo.\"order\""},
    {kNoQualifier, "public.orders", "", "public", "orders", 0, "", 13, "public.orders"},
    // A qualifier the database has no separator for keeps its period.
    {kNoQualifier, "db.public.orders", "db", "public", "orders", 0, "", 16, "db.public.orders"},
    {kNoQualifier, "orders", "", "", "orders", 0, "", 0, "orders"},
    {kNoQualifier, "\"my table\" t", "", "", "my table", 1, "t", 12, "\"my table\""},
    {kDotted, "s.2024.t", "s", "2024", "t", 0, "", 8, "s.2024.t"},
    {kDotted, "s.1e5", "", "s", "1e5", 0, "", 5, "s.1e5"},
    {kSlash, "/data/a:b.dbf", "/data", "", "a:b.dbf", 0, "", 13, "/data/a:b.dbf"},
    {kAtLast, "orders@sales", "sales", "", "orders", 0, "", 12, "orders@sales"},
    {kAtLast, "dbo.orders@sales.link", "sales.link", "dbo", "orders", 0, "", 21,
     "dbo.orders@sales.link"},
    {kAtLast, "orders@\"my db\"", "my db", "", "orders", 4, "", 14, "orders@\"my db\""},
    {kBackslash, "c:\\data\\orders.dbf", "c:\\data", "", "orders.dbf", 0, "", 18,
     "c:\\data\\orders.dbf"},
    {kSlash, "/data/orders.dbf", "/data", "", "orders.dbf", 0, "", 16, "/data/orders.dbf"},
    {kSlash, "/srv/db/x/t.dbf", "/srv/db/x", "", "t.dbf", 0, "", 15, "/srv/db/x/t.dbf"},
    {kNoOwners, "main.orders", "main", "", "orders", 0, "", 11, "main.orders"},
    {kBackQuote, "ztest.`order`", "ztest", "", "order", 1, "", 13, "ztest.`order`"},
    {kBackQuote, "`my.db`.t", "my.db", "", "t", 4, "", 9, "`my.db`.t"},
    {kBackQuote, "`a``b`", "", "", "a`b", 1, "", 6, "`a``b`"},
};

TEST(TableNames, ParseAndConstructRoundTrip) {
  for (const RoundTrip& test : kRoundTrips) {
    SCOPED_TRACE(test.text);
    RulesRecord rules;
    configure(rules, test.syntax);
    const Parsed parts = parse(rules, test.text);
    EXPECT_EQ(parts.status, 0);
    EXPECT_EQ(parts.qualifier, test.qualifier);
    EXPECT_EQ(parts.owner, test.owner);
    EXPECT_EQ(parts.table, test.table);
    EXPECT_EQ(parts.flags, test.flags);
    EXPECT_EQ(parts.alias, test.alias);
    EXPECT_EQ(parts.used, test.used);
    const std::string built = construct(rules, parts);
    EXPECT_EQ(built, test.constructed);
    // The constructed name must split into the same parts: it names the same table.
    const Parsed again = parse(rules, built.c_str());
    EXPECT_EQ(again.qualifier, parts.qualifier);
    EXPECT_EQ(again.owner, parts.owner);
    EXPECT_EQ(again.table, parts.table);
    EXPECT_EQ(again.flags, parts.flags);
  }
}

TEST(TableNames, AListIsReadNameByName) {
  RulesRecord rules;
  configure(rules, kDotted);
  const char* text = "a.b x, \"c,d\" , e";
  const char* cursor = text;
  const char* expected[][2] = {{"b", "x"}, {"c,d", ""}, {"e", ""}};
  // One cursor runs through the list, and each call leaves it where the next can go on. The comma
  // inside "c,d" belongs to the name, and the blank before the comma that follows must not yield
  // an alias.
  for (const auto& name : expected) {
    char q[32], o[32], t[32], alias[32];
    uint16_t flags = 0;
    EXPECT_EQ(cmgTableNameParse(&rules.record, &cursor, q, o, t, &flags, alias), 0);
    EXPECT_STREQ(t, name[0]);
    EXPECT_STREQ(alias, name[1]);
  }
  // After the last name the cursor rests on the NUL, which lets a caller tell that the list is
  // finished.
  EXPECT_EQ(*cursor, '\0');
}

TEST(TableNames, ReservedWordsAreNoAliases) {
  RulesRecord rules;
  configure(rules, kDotted);
  EXPECT_EQ(parse(rules, "orders WHERE").alias, "");
  EXPECT_EQ(parse(rules, "orders AS x").alias, "x");
  EXPECT_EQ(parse(rules, "orders x", false).alias, "");
  rules.record.capabilityFlags2 |= CMG_CAP2_FILE_BASED;  // the short list: USER is an alias
  EXPECT_EQ(parse(rules, "orders.dbf USER").alias, "USER");
}

TEST(TableNames, ConstructFollowsTheDatabase) {
  // extraFlags2 and kind are applied on top of the syntax. Construct follows the record as well as
  // the flags: with flags 0 the reserved owner USER is still quoted, and an empty qualifier brings
  // no separator, so kAtLast gives plain "orders".
  struct Case {
    Syntax syntax;
    uint32_t extraFlags2;
    uint16_t kind;
    const char* qualifier;
    const char* owner;
    const char* table;
    uint16_t flags;
    const char* expected;
  } cases[] = {
      {kDotted, 0, 0, "", "USER", "T", 0, "\"USER\".T"},  // a reserved owner is quoted
      {kDotted, 0, 14, "", "public", "T", 0, "T"},        // XDB's PUBLIC owner is left off
      {kDotted, 0, 0, "", "public", "T", 0, "public.T"},
      {kSlash, 0, 0, "/data", "", "orders.dbf", 0, "/data/orders.dbf"},
      {kAtLast, 0, 0, "", "", "orders", 0, "orders"},
  };
  for (const Case& test : cases) {
    RulesRecord rules;
    configure(rules, test.syntax);
    rules.record.capabilityFlags2 |= test.extraFlags2;
    rules.record.databaseKind = test.kind;
    char out[128];
    cmgTableNameConstruct(&rules.record, test.qualifier, test.owner, test.table, test.flags, out);
    EXPECT_STREQ(out, test.expected) << test.table;
  }
  // A file database whose tables are files without extensions in SQL.
  RulesRecord rules;
  configure(rules, kSlash);
  // With the extension flag off, the last extension alone is cut: "orders.v1.dbf" becomes
  // orders.v1 and keeps its inner period.
  rules.record.capabilityFlags2 &= ~static_cast<uint32_t>(CMG_CAP2_DATA_DICT_EXTENSIONS);
  char out[128];
  cmgTableNameConstruct(&rules.record, "", "", "orders.v1.dbf", 1, out);
  EXPECT_STREQ(out, "\"orders.v1\"");
}

// A quoted part made of quote characters is doubled within the room the plain form asks for.
TEST(TableNames, PlainConstructDoublesQuotesInTheRoomItAsks) {
  RulesRecord rules;
  configure(rules, kDotted);
  const char* table = "\"\"\"";
  const char* owner = "o\"w";
  // The two names have 3 characters each, so this is 2 * 6 + 2 + 9 = 23 bytes. The result takes
  // 16: 6 for the owner, a period, 8 for the table and the NUL.
  const size_t room = 2 * (std::strlen(table) + std::strlen(owner)) + 2 * 1 + 9;
  std::string area(room + 8, '#');
  kyErrorClearAll();
  cmgTableNameConstruct(&rules.record, "", owner, table, CMG_QUOTED_TABLE | CMG_QUOTED_OWNER,
                        area.data());
  EXPECT_STREQ(area.c_str(), "\"o\"\"w\".\"\"\"\"\"\"\"\"");
  EXPECT_EQ(area.substr(room), std::string(8, '#'));
  EXPECT_EQ(kyErrorCount(), 0u);
}

TEST(TableNames, DoubleByteNames) {
  {
    CodePageScope japanese(kCodePageJapanese);
    RulesRecord rules;
    configure(rules, kAtLast);
    // The trail byte 0x40 of each character is "@": only the real "@" separates.
    const Parsed parts = parse(rules, "\x83\x40\x83\x41@SALES");
    EXPECT_EQ(parts.table, "\x83\x40\x83\x41");
    EXPECT_EQ(parts.qualifier, "SALES");
    EXPECT_EQ(construct(rules, parts), "\x83\x40\x83\x41@SALES");
  }
  // The block above has ended, so the Japanese scope object is destroyed before this one is made.
  CodePageScope utf8(kCodePageUtf8);
  RulesRecord rules;
  configure(rules, kDotted);
  // The literal is cut before the e, a hex digit that the escape for byte 9F would otherwise take
  // in.
  const Parsed parts = parse(rules,
                             "gr\xC3\xBC\xC3\x9F"
                             "e.tabelle");
  EXPECT_EQ(parts.owner,
            "gr\xC3\xBC\xC3\x9F"
            "e");
  EXPECT_EQ(parts.table, "tabelle");
}

TEST(TableNames, DegenerateInputGivesEmptyParts) {
  // Broken input is read as far as it goes and posts no error. Of three quotes the first opens the
  // name and the next two stand for one, so the table is a single quote. A quote left open ends
  // with the text.
  struct Case {
    Syntax syntax;
    const char* text;
    const char* table;
  } cases[] = {
      {kDotted, "", ""},        {kDotted, "\"\"", ""},    {kDotted, "\"\"\"", "\""},
      {kDotted, "...", ""},     {kDotted, ",", ""},       {kAtLast, "@@@", ""},
      {kSlash, "///", ""},      {kBackslash, "\\\\", ""}, {kDotted, "\"abc", "abc"},
      {kDotted, "a /* b", "a"},
  };
  for (const Case& test : cases) {
    RulesRecord rules;
    configure(rules, test.syntax);
    kyErrorClearAll();
    const Parsed parts = parse(rules, test.text);
    EXPECT_EQ(parts.status, 0) << test.text;
    EXPECT_EQ(parts.table, test.table) << test.text;
    // The cursor must not pass the NUL, or a loop over a list would read beyond the text.
    EXPECT_LE(parts.used, std::strlen(test.text)) << test.text;
    EXPECT_EQ(kyErrorCount(), 0u) << test.text;
  }
}

TEST(TableNames, SizedFormsNeverWritePastTheBuffers) {
  RulesRecord rules;
  configure(rules, kDotted);
  struct Case {
    const char* text;
    size_t tableSize;
    KyStatus status;
  } cases[] = {
      {"sales.dbo.orders", 7, 0},  // "orders" and its NUL fit exactly
      {"sales.dbo.orders", 6, 1},
      {"\"a very long quoted name\"", 8, 1},
      {"x", 1, 1},
  };
  for (const Case& test : cases) {
    kyErrorClearAll();
    // The buffers are longer than the sizes passed, so the '#' bytes after tableSize reveal a
    // write past the end. Qualifier and owner are given 8 bytes, enough for "sales" and "dbo",
    // which leaves the table as the part that fails.
    std::string qualifier(16, '#'), owner(16, '#'), table(test.tableSize + 4, '#');
    const char* cursor = test.text;
    // Starts as 7, all three quoting bits, so the 0 expected after a failure has to be written by
    // the call.
    uint16_t flags = 7;
    EXPECT_EQ(cmgTableNameParseSized(&rules.record, &cursor, qualifier.data(), 8, owner.data(), 8,
                                     table.data(), test.tableSize, &flags, nullptr, 0),
              test.status)
        << test.text << " in " << test.tableSize;
    EXPECT_EQ(table.substr(test.tableSize), "####") << test.text;
    if (test.status != 0) {
      // A failed parse leaves the cursor at the start of the name, so a loop that ignored the
      // status would read the same name again and again.
      EXPECT_EQ(cursor, test.text);
      EXPECT_EQ(table[0], '\0');
      EXPECT_EQ(flags, 0);
      EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_BAD_ARGUMENT);
    }
  }
  // The first call is told 8 of these 12 bytes, which leaves 4 as a guard. On failure the output
  // is an empty string, not a cut-off name that might mean another table.
  std::string out(12, '#');
  EXPECT_EQ(cmgTableNameConstructSized(&rules.record, "sales", "dbo", "orders", 0, out.data(), 8),
            1);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(out.substr(8), "####");
  EXPECT_EQ(cmgTableNameConstructSized(&rules.record, "sales", "dbo", "orders", 0, out.data(), 12),
            1);  // 16 bytes are needed
  // Holds the 16 characters of sales.dbo.orders and the NUL, with no byte to spare.
  char exact[17];
  EXPECT_EQ(
      cmgTableNameConstructSized(&rules.record, "sales", "dbo", "orders", 0, exact, sizeof exact),
      0);
  EXPECT_STREQ(exact, "sales.dbo.orders");
  kyErrorClearAll();
}

}  // namespace
