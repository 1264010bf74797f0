// Connection records for the parser tests, filled by hand as a logon to each database would
// fill them (identifier quote, identifier case, reserved words from the built-in list and the
// driver's SQL_KEYWORDS, outer-join code 8 from SQLNativeSql echoing the escape, column alias
// support), plus variants that no installed driver gives.
#ifndef ZTSQL_TESTS_SQLTEXT_DIALECTS_H
#define ZTSQL_TESTS_SQLTEXT_DIALECTS_H

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ztsql10/zt_sqltext.h"

namespace test_dialects {

// setReserved splits this at white space, so each piece of the literal except the last has to end
// in a blank; without it the last word of one line and the first of the next would merge into one.
inline constexpr const char* kBuiltInWords =
    "ABSOLUTE ADA ADD ALL ALLOCATE ALTER AND ANY ARE AS ASC ASSERTION AT AUTHORIZATION AVG BEGIN "
    "BETWEEN BIT BIT_LENGTH BY CASCADE CASCADED CASE CAST CATALOG CHAR CHARACTER "
    "CHARACTER_LENGTH CHAR_LENGTH CHECK CLOSE COALESCE COBOL COLLATE COLLATION COLUMN COMMIT "
    "CONNECT CONNECTION CONSTRAINT CONSTRAINTS CONTINUE CONVERT CORRESPONDING COUNT CREATE "
    "CURRENT CURRENT_DATE CURRENT_TIME CURRENT_TIMESTAMP CURSOR DATE DAY DEALLOCATE DEC DECIMAL "
    "DECLARE DEFERRABLE DEFERRED DELETE DESC DESCRIBE DESCRIPTOR DIAGNOSTICS DICTIONARY "
    "DISCONNECT DISPLACEMENT DISTINCT DOMAIN DOUBLE DROP ELSE END END-EXEC ESCAPE EXCEPT "
    "EXCEPTION EXEC EXECUTE EXISTS EXTERNAL EXTRACT FALSE FETCH FIRST FLOAT FOR FOREIGN FORTRAN "
    "FOUND FROM FULL GET GLOBAL GO GOTO GRANT GROUP HAVING HOUR IDENTITY IGNORE IMMEDIATE IN "
    "INCLUDE INDEX INDICATOR INITIALLY INNER INPUT INSENSITIVE INSERT INTEGER INTERSECT INTERVAL "
    "INTO IS ISOLATION JOIN KEY LANGUAGE LAST LEFT LEVEL LIKE LOCAL LOWER MATCH MAX MIN MINUTE "
    "MODULE MONTH MUMPS NAMES NATIONAL NCHAR NEXT NONE NOT NULL NULLIF NUMERIC OCTET_LENGTH OF "
    "OFF ON ONLY OPEN OPTION OPTIONS OR ORDER OUTER OUTPUT OVERLAPS PARTIAL PASCAL PLI POSITION "
    "PRECISION PREPARE PRESERVE PRIMARY PRIOR PRIVILEGES PROCEDURE PUBLIC RESTRICT REVOKE RIGHT "
    "ROLLBACK ROWS SCHEMA SCROLL SECOND SECTION SELECT SEQUENCE SET SIZE SMALLINT SOME SQL SQLCA "
    "SQLCODE SQLERROR SQLSTATE SQLWARNING SUBSTRING SUM SYSTEM TABLE TEMPORARY THEN TIME "
    "TIMESTAMP TIMEZONE_HOUR TIMEZONE_MINUTE TO TRANSACTION TRANSLATE TRANSLATION TRUE UNION "
    "UNIQUE UNKNOWN UPDATE UPPER USAGE USER USING VALUE VALUES VARCHAR VARYING VIEW WHEN "
    "WHENEVER WHERE WITH WORK YEAR";

// Goes to setReserved as the extra words, on top of the built-in list. A word that is in both
// lists does no harm, as duplicates are removed there.
inline constexpr const char* kMariaKeywords =
    "ACCESSIBLE ANALYZE ASENSITIVE BEFORE BIGINT BINARY BLOB CALL CHANGE CONDITION DATABASE "
    "DATABASES DISTINCTROW DIV DUAL EACH ELSEIF ENCLOSED ESCAPED EXIT EXPLAIN FORCE FULLTEXT "
    "HIGH_PRIORITY IF INFILE INOUT ITERATE KEYS KILL LEAVE LIMIT LINEAR LINES LOAD LOCALTIME "
    "LOCALTIMESTAMP LOCK LONG LOOP LOW_PRIORITY MOD OPTIMIZE OUT OUTFILE PURGE RANGE READS "
    "REGEXP RELEASE RENAME REPEAT REPLACE REQUIRE RETURN RLIKE SCHEMAS SEPARATOR SHOW SPATIAL "
    "SQL_CALC_FOUND_ROWS SSL STARTING STRAIGHT_JOIN TRIGGER UNDO UNLOCK UNSIGNED USE WHILE XOR "
    "ZEROFILL";

// Owns the texts a connection record points at.
struct Dialect {
  cmgInfo environment{};
  // Its pointers lead into the strings and vectors below, so the record is usable just as long as
  // this Dialect lives and those members are changed through the setters alone.
  cmg_capabilities connection{};
  std::vector<std::string> words;
  // Point into the elements of `words`; setReserved rebuilds them whenever that vector changes.
  std::vector<char*> wordPointers;
  // A single zero byte is the form of an empty list. The record refers to this text once
  // setFromWords has run, not before.
  std::string fromWords = std::string(1, '\0');
  std::string terminators;
  std::string pseudoColumns = std::string(1, '\0');
  std::string columnFirst, columnMiddle, tableFirst, tableMiddle;
  std::vector<cmgLiteralAffix> affixes;
  // Owns the prefix texts that the entries of `affixes` point at.
  std::vector<std::string> affixTexts;

  Dialect() { connection.environment = &environment; }
  // A copy of the record would still point into the strings of the first object. For the same
  // reason makeDialect hands out a unique_ptr and not a value.
  Dialect(const Dialect&) = delete;
  Dialect& operator=(const Dialect&) = delete;

  // Word lists are given comma-separated, as the profile keys are.
  static std::string wordList(const std::string& commas) {
    // Each word ends in a zero byte, and the string's own terminator adds the second one that
    // closes the list: "ROWID,SESSION ID" becomes ROWID, zero, SESSION ID, zero, zero.
    std::string list = commas + ",";
    std::replace(list.begin(), list.end(), ',', '\0');
    if (commas.empty()) list = std::string(1, '\0');
    return list;
  }
  // Splits the built-in and the extra words, then stores them sorted and without duplicates. Words
  // of an earlier call stay in the list, so a second call adds to them.
  void setReserved(const std::string& extra) {
    std::istringstream in(std::string(kBuiltInWords) + " " + extra);
    std::string word;
    while (in >> word) words.push_back(word);
    // Sorting has to come first, because std::unique removes equal words just where they are
    // neighbours.
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    wordPointers.clear();
    // Taken after the sort and the erase. Both move strings around, and a short string keeps its
    // characters inside the object, so earlier pointers would go stale.
    for (std::string& w : words) wordPointers.push_back(w.data());
    connection.reservedWords = wordPointers.data();
    connection.reservedWordCount = static_cast<uint16_t>(wordPointers.size());
  }
  // Words in `head` come before the standard ones: "CONNECT" gives CONNECT, COMPUTE, FOR and so
  // on; an empty head leaves the standard list alone.
  void setTerminators(const std::string& head) {
    terminators =
        wordList((head.empty() ? "" : head + ",") + "COMPUTE,FOR,GROUP,HAVING,OPTIONS,ORDER,UNION");
    // Set after the assignment, which may have moved the text to a new buffer. The setters below
    // keep the same order.
    connection.whereTerminators = terminators.data();
  }
  void setFromWords(const std::string& commas) {
    fromWords = wordList(commas);
    connection.fromReservedWords = fromWords.data();
  }
  // Commas rather than blanks separate the entries here, since a pseudo column such as SESSION ID
  // contains a blank.
  void setPseudoColumns(const std::string& commas) {
    pseudoColumns = wordList(commas);
    connection.pseudoColumns = pseudoColumns.data();
  }
  void setNameChars(const std::string& colFirst, const std::string& colMiddle,
                    const std::string& tabFirst, const std::string& tabMiddle) {
    columnFirst = colFirst;
    columnMiddle = colMiddle;
    tableFirst = tabFirst;
    tableMiddle = tabMiddle;
    // An empty set is passed on as a null pointer, not as an empty text. The arguments were copied
    // into members first because the pointers must outlast this call.
    connection.columnFirstChars = columnFirst.empty() ? nullptr : columnFirst.data();
    connection.columnMiddleChars = columnMiddle.empty() ? nullptr : columnMiddle.data();
    connection.tableFirstChars = tableFirst.empty() ? nullptr : tableFirst.data();
    connection.tableMiddleChars = tableMiddle.empty() ? nullptr : tableMiddle.data();
  }
  // Replaces what an earlier call set. makeDialect relies on that: it first gives every kind the
  // date prefix "'" and later overrides it for the upper-case kinds.
  void setPrefixes(const std::string& date, const std::string& bit) {
    affixTexts = {date, bit};
    affixes.clear();
    // An empty prefix gets no entry, so ("'", "") yields one affix and ("DATE'", "B'") yields two.
    // The pointers go into affixTexts, which is filled above and not touched afterwards.
    if (!date.empty()) affixes.push_back({9, affixTexts[0].data(), nullptr});
    if (!bit.empty()) affixes.push_back({-7, affixTexts[1].data(), nullptr});
    connection.literalAffixes = affixes.data();
    connection.literalAffixCount = static_cast<uint16_t>(affixes.size());
  }
  // Sets or clears the given bits and leaves the others as they are.
  void setFlags2(uint32_t bits, bool on) {
    connection.capabilityFlags2 =
        on ? (connection.capabilityFlags2 | bits) : (connection.capabilityFlags2 & ~bits);
  }
};

// The order is tied to kNames in kindName, which is indexed by the enumerator's value. A new kind
// needs its name at the same position.
enum class Kind {
  kSqlite,
  kPostgres,
  kMaria,
  kUpperOuter,    // upper-case database with the OUTER keyword form (code 1)
  kUpperPlus,     // upper-case database whose driver writes "(+)" joins (code 4)
  kUpperNoAlias,  // upper-case database with LEFT OUTER JOIN (code 8), no column aliases
  kFileBased      // file database: special reserved words, comments removed
};

inline const char* kindName(Kind kind) {
  static constexpr const char* kNames[] = {"sqlite",     "postgres",      "maria", "upper-outer",
                                           "upper-plus", "upper-noalias", "file"};
  return kNames[static_cast<int>(kind)];
}

// Sets common defaults, then lets the switch override what differs for the kind.
inline std::unique_ptr<Dialect> makeDialect(Kind kind) {
  auto d = std::make_unique<Dialect>();
  cmg_capabilities& c = d->connection;
  d->setTerminators("");
  d->setPrefixes("'", "");
  c.outerJoins = 1;
  c.outerJoinSyntax = 8;
  // A plain assignment, so it has to stay ahead of the setFlags2 calls in the switch, which change
  // single bits of it.
  c.capabilityFlags2 = CMG_CAP2_COLUMN_ALIAS | CMG_CAP2_TRANSACTIONS;
  switch (kind) {
    case Kind::kSqlite:
      c.quoteChar = '"';
      c.identifierCase = 3;
      // These words all occur in kBuiltInWords as well, so the resulting list equals the one
      // setReserved("") builds.
      d->setReserved(
          "CREATE SELECT DROP DELETE UPDATE INSERT INTO VALUES TABLE INDEX FROM SET "
          "WHERE AND CURRENT OF");
      break;
    case Kind::kPostgres:
      c.quoteChar = '"';
      c.identifierCase = 2;
      d->setReserved("");
      break;
    case Kind::kMaria:
      c.quoteChar = '`';
      c.identifierCase = 4;
      // Set for this kind alone: a backslash keeps the quote after it inside the literal, which is
      // what the cases limited to "maria" exercise.
      c.backslashEscapes = 1;
      d->setReserved(kMariaKeywords);
      break;
    case Kind::kUpperOuter:
    case Kind::kUpperPlus:
    case Kind::kUpperNoAlias:
      c.quoteChar = '"';
      c.identifierCase = 1;
      // The three upper-case kinds share everything but the join code (1, 4 or 8) and, for
      // kUpperNoAlias, the cleared alias bit.
      c.outerJoinSyntax = kind == Kind::kUpperOuter ? 1 : (kind == Kind::kUpperPlus ? 4 : 8);
      if (kind == Kind::kUpperNoAlias) d->setFlags2(CMG_CAP2_COLUMN_ALIAS, false);
      d->setReserved("MINUS START HOLDLOCK");
      d->setFromWords("NOLOCK");
      d->setPseudoColumns("ROWID,SESSION ID");
      // Columns may have "@" in first and later positions; the empty table sets become null
      // pointers.
      d->setNameChars("@", "@", "", "");
      d->setPrefixes("DATE'", "B'");
      break;
    case Kind::kFileBased:
      c.quoteChar = '"';
      c.identifierCase = 4;
      c.outerJoinSyntax = 8;
      d->setFlags2(CMG_CAP2_FILE_BASED | CMG_CAP2_REMOVE_COMMENTS, true);
      d->setReserved("");
      break;
  }
  return d;
}

}  // namespace test_dialects

#endif
