// cmgGetFunctions: the scalar functions a database offers, by the names its dialect uses.
//
// Design note. The list is built on the first call of an enumeration from the driver's
// function bit masks: the escapes of each category are translated by the driver and the native
// names read from the translation; the aggregates and the profile's extra functions follow.
// It then lives until the call that finds its end.
// Invariants:
//  1. No name is listed twice (exact byte comparison).
//  2. Each call hands out the name at the cursor and moves past it; the pointer stays valid
//     until the call that returns null, which frees the list.
// States: no list -> listing (first call) -> no list (the call that returns null).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "connect/options.h"
#include "util/util.h"

namespace {

constexpr size_t kWorkSize = 1024;
constexpr size_t kWordSize = 81;

struct Escape {
  SQLUINTEGER bit;
  const char* text;
};

constexpr Escape kStringFunctions[] = {
    {SQL_FN_STR_ASCII, "{fn ASCII(t)} "},         {SQL_FN_STR_CHAR, "{fn CHAR(t)} "},
    {SQL_FN_STR_CONCAT, "{fn CONCAT(s,t)} "},     {SQL_FN_STR_INSERT, "{fn INSERT(s,t,u,v)} "},
    {SQL_FN_STR_LEFT, "{fn LEFT(s,t)} "},         {SQL_FN_STR_LTRIM, "{fn LTRIM(t)} "},
    {SQL_FN_STR_LENGTH, "{fn LENGTH(t)} "},       {SQL_FN_STR_LOCATE, "{fn LOCATE(s,t)} "},
    {SQL_FN_STR_LCASE, "{fn LCASE(t)} "},         {SQL_FN_STR_REPEAT, "{fn REPEAT(s,t)} "},
    {SQL_FN_STR_REPLACE, "{fn REPLACE(s,t,u)} "}, {SQL_FN_STR_RIGHT, "{fn RIGHT(s,t)} "},
    {SQL_FN_STR_RTRIM, "{fn RTRIM(t)} "},         {SQL_FN_STR_SUBSTRING, "{fn SUBSTRING(s,t,u)} "},
    {SQL_FN_STR_UCASE, "{fn UCASE(t)} "},
};

constexpr Escape kNumericFunctions[] = {
    {SQL_FN_NUM_ABS, "{fn ABS(t)} "},       {SQL_FN_NUM_ACOS, "{fn ACOS(t)} "},
    {SQL_FN_NUM_ASIN, "{fn ASIN(t)} "},     {SQL_FN_NUM_ATAN, "{fn ATAN(t)} "},
    {SQL_FN_NUM_ATAN2, "{fn ATAN2(s,t)} "}, {SQL_FN_NUM_CEILING, "{fn CEILING(t)} "},
    {SQL_FN_NUM_COS, "{fn COS(t)} "},       {SQL_FN_NUM_COT, "{fn COT(t)} "},
    {SQL_FN_NUM_EXP, "{fn EXP(t)} "},       {SQL_FN_NUM_FLOOR, "{fn FLOOR(t)} "},
    {SQL_FN_NUM_LOG, "{fn LOG(t)} "},       {SQL_FN_NUM_MOD, "{fn MOD(s,t)} "},
    {SQL_FN_NUM_PI, "{fn PI()} "},          {SQL_FN_NUM_RAND, "{fn RAND()} "},
    {SQL_FN_NUM_SIGN, "{fn SIGN(t)} "},     {SQL_FN_NUM_SIN, "{fn SIN(t)} "},
    {SQL_FN_NUM_SQRT, "{fn SQRT(t)} "},     {SQL_FN_NUM_TAN, "{fn TAN(t)} "},
};

constexpr Escape kTimeDateFunctions[] = {
    {SQL_FN_TD_NOW, "{fn NOW()} "},
    {SQL_FN_TD_CURDATE, "{fn CURDATE()} "},
    {SQL_FN_TD_DAYOFMONTH, "{fn DAYOFMONTH(t)} "},
    {SQL_FN_TD_DAYOFWEEK, "{fn DAYOFWEEK(t)} "},
    {SQL_FN_TD_DAYOFYEAR, "{fn DAYOFYEAR(t)} "},
    {SQL_FN_TD_MONTH, "{fn MONTH(t)} "},
    {SQL_FN_TD_QUARTER, "{fn QUARTER(t)} "},
    {SQL_FN_TD_WEEK, "{fn WEEK(t)} "},
    {SQL_FN_TD_YEAR, "{fn YEAR(t)} "},
    {SQL_FN_TD_CURTIME, "{fn CURTIME()} "},
    {SQL_FN_TD_HOUR, "{fn HOUR(t)} "},
    {SQL_FN_TD_MINUTE, "{fn MINUTE(t)} "},
    {SQL_FN_TD_SECOND, "{fn SECOND(t)} "},
};

constexpr Escape kSystemFunctions[] = {
    {SQL_FN_SYS_USERNAME, "{fn USER()} "},
    {SQL_FN_SYS_DBNAME, "{fn DATABASE()} "},
    {SQL_FN_SYS_IFNULL, "{fn IFNULL(s,t)} "},
};

struct Category {
  SQLUSMALLINT infoType;
  const Escape* escapes;
  size_t count;
};

constexpr Category kCategories[] = {
    {SQL_STRING_FUNCTIONS, kStringFunctions, std::size(kStringFunctions)},
    {SQL_NUMERIC_FUNCTIONS, kNumericFunctions, std::size(kNumericFunctions)},
    {SQL_TIMEDATE_FUNCTIONS, kTimeDateFunctions, std::size(kTimeDateFunctions)},
    {SQL_SYSTEM_FUNCTIONS, kSystemFunctions, std::size(kSystemFunctions)},
};

constexpr const char* kAggregates[] = {"AVG()", "COUNT()", "MAX()", "MIN()", "SUM()"};

void addName(IterationCursor& list, std::string name) {
  if (std::find(list.names.begin(), list.names.end(), name) == list.names.end())
    list.names.push_back(std::move(name));
}

bool startsName(unsigned char byte) {
  if (std::isupper(byte) != 0 || std::islower(byte) != 0 || byte == '_') return true;
  return (byte >= 192 && byte <= 222 && byte != 215) || (byte >= 223 && byte != 247);
}

// Just past the next ") " at or after `from`, or null.
const char* pastClose(const char* from) {
  const char* close = std::strstr(from, ") ");
  return close != nullptr ? close + 2 : nullptr;
}

// Reads names from a translated text (or the extra functions): each word before "(" that
// begins a name (any word when `anyWord`), reading on past the next ") " after it.
void readNames(IterationCursor& list, const char* text, bool anyWord) {
  char word[kWordSize];
  const char* at = text;
  while (at != nullptr && *at != '\0') {
    const char* after = buttoken(at, word, sizeof word, kTokenToParen);
    if (after == nullptr || word[0] == '\0') return;
    std::string name = word;
    name.resize(strRightTrim(name.c_str()));
    if (name[0] == '@') {
      // "@" joins the word after it, which may have come in the same token after blanks.
      const size_t start = name.find_first_not_of(" \t", 1);
      if (start != std::string::npos) {
        name = "@" + name.substr(start);
      } else {
        after = buttoken(after, word, sizeof word, kTokenToParen);
        if (after == nullptr || word[0] == '\0') return;
        name += word;
        name.resize(strRightTrim(name.c_str()));
      }
    }
    const auto first = static_cast<unsigned char>(name[0]);
    if (anyWord || startsName(first) || name[0] == '@') addName(list, name + "()");
    at = pastClose(after);
  }
}

// The escapes of one category in escape form: "{fn ASCII()}".
void addEscapeForms(IterationCursor& list, const std::string& text) {
  for (size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
    const size_t paren = text.find('(', open);
    if (paren == std::string::npos) return;
    addName(list, text.substr(open, paren - open) + "()}");
  }
}

void readCategory(IterationCursor& list, SQLHDBC hdbc, const Category& category) {
  SQLUINTEGER mask = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(hdbc, category.infoType, &mask, sizeof mask, nullptr))) return;
  std::string text;
  for (size_t i = 0; i < category.count; ++i) {
    if ((mask & category.escapes[i].bit) != 0) text += category.escapes[i].text;
  }
  if (text.empty()) return;
  std::string translated;
  if (!nativeSql(hdbc, text, kWorkSize, true, translated))
    addEscapeForms(list, text);
  else
    readNames(list, translated.c_str(), false);
}

std::unique_ptr<IterationCursor> buildList(cmg_capabilities* c) {
  auto list = std::make_unique<IterationCursor>();
  list->kind = IterationKind::kFunctions;
  KyLockGuard guard(c->lock);
  auto* hdbc = static_cast<SQLHDBC>(c->hdbc);
  if (hdbc != nullptr) {
    for (const Category& category : kCategories) readCategory(*list, hdbc, category);
  }
  for (const char* aggregate : kAggregates) addName(*list, aggregate);
  if (c->extraFunctions != nullptr) readNames(*list, c->extraFunctions, true);
  return list;
}

}  // namespace

ZT_EXTERN_C ZT_EXPORT void cmgGetFunctions(void* connection, const char** name) {
  exportedAction(environmentOf(connection), [&] {
    cmg_capabilities* c = connectionOf(connection);
    if (name != nullptr) *name = nullptr;
    if (c == nullptr || name == nullptr || c->environment == nullptr) return;
    cmgInfo* environment = c->environment;
    auto* list = static_cast<IterationCursor*>(environment->iterationCursor);
    try {
      if (list != nullptr && list->kind != IterationKind::kFunctions) {
        freeIterationCursor(environment);  // another enumeration was left unfinished
        list = nullptr;
      }
      if (list == nullptr) {
        std::unique_ptr<IterationCursor> built = buildList(c);
        list = built.release();
        environment->iterationCursor = list;
      }
      if (list->nextName < list->names.size()) {
        *name = list->names[list->nextName++].c_str();
        return;
      }
    } catch (const std::bad_alloc&) {
    }
    freeIterationCursor(environment);
  });
}
