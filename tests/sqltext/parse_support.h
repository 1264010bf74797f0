// Runs sqlParse and renders the tree as texts the tests compare.
#ifndef ZTSQL_TESTS_SQLTEXT_PARSE_SUPPORT_H
#define ZTSQL_TESTS_SQLTEXT_PARSE_SUPPORT_H

#include <string>

#include "dialects.h"
#include "util/errors.h"
#include "util/memory.h"
#include "ztsql10/zt_sqltext.h"

namespace test_dialects {

// Runs sqlParse once and turns its result into plain strings, so that a test can compare a whole
// tree with a row of literals. parseAndRender clears old errors, parses, and then either records
// the newest error and returns or copies every text out of the tree. Nothing in Rendered points
// into the tree, which is freed before the function returns. The status starts as 1, a failure,
// until sqlParse sets it.
struct Rendered {
  KyStatus status = 1;
  uint16_t error = 0;  // newest message number after a failure
  std::string errorText;
  std::string converted;
  std::string items;    // "text[flags]" joined by " | "; flags E Q A S G
  std::string aliases;  // alias names joined by ","
  std::string from, where, groupBy, having, tail, orderBy, compute, options, forUpdate;
  uint16_t parseFlags = 0;
  std::string params;  // "?" or "?name", "+" for a list parameter, joined by ","
};

// Bit 0 is E and bit 4 is G, in the order of the letters: flags 0x05 give "EA".
inline std::string itemFlags(uint16_t flags) {
  std::string out;
  const char letters[] = {'E', 'Q', 'A', 'S', 'G'};
  for (int bit = 0; bit < 5; ++bit) {
    if ((flags & (1u << bit)) != 0) out += letters[bit];
  }
  return out;
}

inline Rendered parseAndRender(cmg_capabilities& connection, const std::string& statement) {
  Rendered out;
  KyErrorKeeper::clearLastError();
  mdsGetPerThreadData(0)->clearAll();
  parsed_sql* parse = nullptr;
  unsigned char* converted = nullptr;
  out.status = sqlParse(&connection, &parse,
                        reinterpret_cast<const unsigned char*>(statement.c_str()), &converted, 0);
  if (out.status != 0) {
    out.error = KyErrorKeeper::getLastErrorNumber();
    if (KyErrorKeeper::getLastError() != nullptr)
      out.errorText = KyErrorKeeper::getLastError()->text();
    mdsGetPerThreadData(0)->clearAll();
    return out;
  }
  out.converted = reinterpret_cast<char*>(converted);
  for (uint16_t i = 0; i < parse->selectCount; ++i) {
    const parsed_item& item = parse->items[i];
    if (!out.items.empty()) out.items += " | ";
    // Offset and length refer to the converted statement, not to the one passed in, so converted
    // has to be copied before this loop.
    out.items += out.converted.substr(item.offset, item.length) + "[" + itemFlags(item.flags) + "]";
  }
  // The names lie one after another, each with its own terminating zero, and an empty name ends
  // the list. The step is therefore the length plus 1.
  for (const char* alias = parse->aliasNames; *alias != '\0';
       alias += std::string(alias).size() + 1) {
    if (!out.aliases.empty()) out.aliases += ",";
    out.aliases += alias;
  }
  out.from = parse->fromText;
  out.where = parse->whereText;
  out.groupBy = parse->groupByText;
  out.having = parse->havingText;
  out.tail = parse->tailText;
  out.orderBy = parse->orderByText;
  out.compute = parse->computeText;
  out.options = parse->optionsText;
  // No text: no FOR UPDATE; an empty one: FOR UPDATE without a column list.
  out.forUpdate = parse->forUpdateText == nullptr   ? ""
                  : parse->forUpdateText[0] == '\0' ? "<no list>"
                                                    : parse->forUpdateText;
  out.parseFlags = parse->parseFlags;
  for (uint16_t i = 0; i < parse->paramCount; ++i) {
    const sql_param& p = parse->params[i];
    if (!out.params.empty()) out.params += ",";
    out.params += std::string("?") + (p.name != nullptr ? p.name : "");
    if ((p.flags & MULTI_VALUE) != 0) out.params += "+";
  }
  // The tree and the converted statement are separate allocations, and the caller frees both.
  sqlParseFree(parse);
  ramFree(converted);
  return out;
}

}  // namespace test_dialects

#endif
