// The select list of a query mapped onto its result columns, and the table numbers of the
// columns.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "connect/connect.h"
#include "platform/platform.h"
#include "query/query.h"
#include "model/model.h"
#include "util/memory.h"
#include "util/scanner.h"
#include "ztsql10/zt_convert.h"
#include "ztsql10/zt_sqltext.h"

namespace {

// The alias in the case the database gives an unquoted one: folded for upper- and lower-case
// databases only, so that the statements written with it keep the result's labels.
std::string foldAlias(const cmg_capabilities* c, std::string alias) {
  // Quoted aliases are left alone below because the database keeps their case as written.
  if ((c->identifierCase != 1 && c->identifierCase != 2) || alias.empty()) return alias;
  char first = alias[0];
  if (first == '\'' || first == '"' || (c->quoteChar != 0 && first == c->quoteChar)) return alias;
  return c->identifierCase == 2 ? lowerCopy(alias) : upperCopy(alias);
}

// Owns copies of one select entry's texts, so it stays usable after the parse tree is freed.
struct EntryText {
  std::string text;
  std::string alias;
  uint16_t flags;
};

// Cuts each entry's text out of the executed statement by the parser's offsets. exec must
// therefore be the text the offsets were made for; with a null exec all texts stay empty.
std::vector<EntryText> selectEntries(const sql_qry* q, const char* exec) {
  std::vector<EntryText> entries;
  const parsed_sql* parse = q->parse;
  size_t execLength = exec != nullptr ? std::strlen(exec) : 0;
  const char* alias = parse->aliasNames;
  for (uint16_t i = 0; i < parse->selectCount; ++i) {
    const parsed_item& item = parse->items[i];
    EntryText e;
    e.flags = item.flags;
    if (item.offset < execLength) {
      // The length is clamped to the text: with 20 bytes of text, offset 15 and length 10, the
      // entry gets 5 bytes.
      e.text.assign(exec + item.offset, std::min<size_t>(item.length, execLength - item.offset));
    }
    // aliasNames holds zero-terminated names for the aliased entries only, so the pointer moves on
    // just for those. Advancing it for an entry without an alias would shift all later aliases.
    if ((item.flags & ITEM_ALIASED) != 0 && alias != nullptr) {
      e.alias = alias;
      alias += std::strlen(alias) + 1;
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

// Counts the names up to the empty string that ends the packed list; a null list counts as 0.
size_t columnCount(const sql_names_entry& table) {
  size_t count = 0;
  for (const char* col = table.columns; col != nullptr && *col != '\0';
       col += std::strlen(col) + 1) {
    ++count;
  }
  return count;
}

// The alias hides the table name in a query, so it is the label wherever there is one.
const char* tableLabel(const sql_names_entry& table) {
  return table.alias != nullptr ? table.alias : table.name;
}

// How many result columns a "*" entry covers; 0 when its table is unknown.
[[nodiscard]] KyStatus starColumns(sql_qry* q, const EntryText& e, bool last, uint16_t column,
                                   size_t& covered, std::string& qualifier) {
  qualifier.clear();
  size_t dot = e.text.rfind('.');
  // A bare star at the end takes all columns that are left, which needs no table list: with 10
  // result columns and one entry before the star it covers 9. mapSelectList keeps column within
  // fieldCount, so the difference is not negative.
  if (dot == std::string::npos && last) {
    covered = q->fieldCount - column;
    return 0;
  }
  const sql_names* tables = nullptr;
  if (queryTables(q, &tables) != 0) return 1;
  covered = 0;
  // A bare star with more entries after it covers the columns of all tables together, so the table
  // list has to be read to know where the next entry starts.
  if (dot == std::string::npos) {
    for (uint16_t t = 0; t < tables->count; ++t) covered += columnCount(tables->tables[t]);
    return 0;
  }
  // For E.* the text before the last period, E, is compared with each table's label. It is also
  // handed back, so that fillColumn can qualify the columns the star covers.
  qualifier = e.text.substr(0, dot);
  while (!qualifier.empty() && qualifier.back() == ' ') qualifier.pop_back();
  for (uint16_t t = 0; t < tables->count; ++t) {
    if (names_detail::equalIgnoringCase(tableLabel(tables->tables[t]), qualifier)) {
      covered = columnCount(tables->tables[t]);
      return 0;
    }
  }
  return 0;
}

// PRICE*2 AS becomes PRICE*2, and SUM(X)AS becomes SUM(X). The character before AS must be a
// blank, a tab or a closing parenthesis, so a column called ALIAS is left whole.
std::string withoutTrailingAs(std::string text) {
  size_t n = text.size();
  bool endsWithAs = n >= 3 && (text[n - 1] == 'S' || text[n - 1] == 's') &&
                    (text[n - 2] == 'A' || text[n - 2] == 'a') &&
                    (text[n - 3] == ' ' || text[n - 3] == '\t' || text[n - 3] == ')');
  if (!endsWithAs) return text;
  text.resize(n - 2);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

// Copies one entry's flags, alias and expression to a result column. A plain entry replaces the
// expression; a star entry keeps the one the column already has and at most changes its qualifier.
[[nodiscard]] KyStatus fillColumn(sql_qry* q, sql_qry_fld* f, const EntryText& e, bool star,
                                  const std::string& qualifier) {
  if ((e.flags & ITEM_EXPRESSION) != 0) f->flags |= FLD_EXPRESSION;
  if ((e.flags & ITEM_AGGREGATE) != 0) f->flags |= FLD_AGGREGATE;
  if (!e.alias.empty() && replaceText(f->alias, foldAlias(q->conn, e.alias)) != 0) return 1;
  // The parser leaves the word AS of a trailing alias in the entry; conditions and generated
  // statements use the expression as an operand, so it goes without it.
  if (!star) return replaceText(f->expression, withoutTrailingAs(e.text));
  if (qualifier.empty()) return 0;
  std::string column = f->expression != nullptr ? f->expression : "";
  size_t dot = column.rfind('.');
  // An existing qualifier is dropped before the star's own is put in front: for E.* the expression
  // EMP.ID becomes E.ID, not E.EMP.ID.
  if (dot != std::string::npos) column.erase(0, dot + 1);
  return replaceText(f->expression, qualifier + "." + column);
}

// Duplicate table labels (4508), then every pair of columns with equal expressions is
// qualified with the label of the table its position falls in.
[[nodiscard]] KyStatus qualifyDuplicates(sql_qry* q) {
  const sql_names* tables = nullptr;
  if (queryTables(q, &tables) != 0) return 1;
  // Two tables with one label could not be told apart by a qualifier, so this is checked before
  // any column is qualified.
  for (uint16_t a = 0; a < tables->count; ++a) {
    for (uint16_t b = a + 1; b < tables->count; ++b) {
      if (sameIdentifier(q->conn, tableLabel(tables->tables[a]), tableLabel(tables->tables[b]))) {
        addCatalogError(ZT_MSG_DUPLICATE_TABLE) << tableLabel(tables->tables[a]);
        return 1;
      }
    }
  }
  // The labels follow table order, as a bare star expands: EMP with three columns and DEPT with
  // two give EMP, EMP, EMP, DEPT, DEPT. If ID stands at positions 0 and 3, the two become EMP.ID
  // and DEPT.ID.
  std::vector<std::string> labels;  // per result position, the table it falls in
  for (uint16_t t = 0; t < tables->count; ++t) {
    for (size_t n = columnCount(tables->tables[t]); n > 0; --n) {
      labels.emplace_back(tableLabel(tables->tables[t]));
    }
  }
  // Pairs are only marked here and renamed in the next loop. Renaming at once would change the
  // texts still to be compared, and the third of three equal columns would lose its match.
  std::vector<bool> qualify(q->fieldCount, false);
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    for (uint16_t k = i + 1; k < q->fieldCount; ++k) {
      const char* x = q->fields[i]->expression;
      const char* y = q->fields[k]->expression;
      if (x != nullptr && y != nullptr && std::strcmp(x, y) == 0) qualify[i] = qualify[k] = true;
    }
  }
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    if (!qualify[i] || i >= labels.size()) continue;
    std::string text = labels[i] + "." + q->fields[i]->expression;
    if (replaceText(q->fields[i]->expression, text) != 0) return 1;
  }
  return 0;
}

// Walks the entries with a running result column, since a star entry can cover several columns.
// All descriptions in q->fields must exist before the call.
[[nodiscard]] KyStatus mapSelectList(sql_qry* q, const char* exec, bool full, bool& stopped,
                                     bool& starSeen) {
  std::vector<EntryText> entries = selectEntries(q, exec);
  uint16_t column = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const EntryText& e = entries[i];
    bool star = (e.flags & ITEM_STAR) != 0;
    size_t covered = 1;
    std::string qualifier;
    if (star) {
      starSeen = true;
      // Without full, the walk ends at the first star, because resolving it could need the table
      // list. Columns before it are already filled, and stopped keeps the caller from marking the
      // list as built.
      if (!full) {
        stopped = true;
        return 0;
      }
      if (starColumns(q, e, i + 1 == entries.size(), column, covered, qualifier) != 0) return 1;
    }
    // Guards the access to q->fields below: a statement with more entries than result columns ends
    // with an error instead of reading past the array.
    if (column + covered > q->fieldCount) {
      addCatalogError(ZT_MSG_NO_SELECT_LIST);
      return 1;
    }
    for (size_t n = 0; n < covered; ++n, ++column) {
      if (fillColumn(q, q->fields[column], e, star, qualifier) != 0) return 1;
    }
  }
  return 0;
}

bool missingDescriptions(const sql_qry* q) {
  if (q->fields == nullptr) return q->fieldCount > 0;
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    if (q->fields[i] == nullptr) return true;
  }
  return false;
}

}  // namespace

// Maps the select list onto the result columns once; SELECT_LIST_BUILT makes later calls return at
// once. A null execText means the query's own text, and full allows stars to be resolved.
ZT_EXTERN_C ZT_EXPORT KyStatus sqlSelectList(sql_qry* q, const unsigned char* execText,
                                             unsigned int full) {
  if (checkQuery(q) != 0) return 1;
  if ((q->flags & SELECT_LIST_BUILT) != 0) return 0;
  try {
    // The mapping below writes into the field descriptions without null checks, so they have to be
    // set up first.
    if (missingDescriptions(q) && setupColumns(q) != 0) return 1;
    bool stopped = false, starSeen = false;
    if (q->parse != nullptr) {
      const char* exec =
          execText != nullptr ? reinterpret_cast<const char*>(execText) : q->execText;
      if (mapSelectList(q, exec, full != 0, stopped, starSeen) != 0) return 1;
    }
    if (!stopped) q->flags |= SELECT_LIST_BUILT;
    // Comes after the mapping, which reads items and aliases from the parse tree. Clearing the
    // pointer makes a later call skip the mapping instead of using freed memory.
    if ((q->flags & qfExecuted) != 0 && q->parse != nullptr) {
      sqlParseFree(q->parse);
      q->parse = nullptr;
    }
    if (full != 0 && starSeen && q->tableCount == 0) {
      // Described before execution: the tables are not counted yet.
      std::vector<ModelTable> tables;
      if (readFromTables(q, tables) != 0) return 1;
      q->tableCount = static_cast<uint16_t>(tables.size());
    }
    // With one table no qualifier is needed. With several, qualification must come before
    // numbering, because numberColumn finds a table by the qualifier in the expression. It also
    // leaves the table list cached, and sqlTableNums then uses that.
    if (full != 0 && starSeen && q->tableCount >= 2) {
      if (qualifyDuplicates(q) != 0) return 1;
      return sqlTableNums(q);
    }
    return 0;
  } catch (const std::bad_alloc&) {
    addOutOfMemoryError();
    return 1;
  }
}

namespace {

// True as soon as one plain column that is not read-only has no period in its expression; only the
// tables' column names can then tell where it belongs. Otherwise sqlTableNums can do without
// asking the database for them.
bool needsColumnNames(const sql_qry* q) {
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    const sql_qry_fld* f = q->fields[i];
    if (f == nullptr || (f->flags & FLD_EXPRESSION) != 0) continue;
    if ((f->flags & FLD_UPDATE_MASK) == FLD_READ_ONLY) continue;
    if (f->expression == nullptr || std::strchr(f->expression, '.') == nullptr) return true;
  }
  return false;
}

bool hasColumn(const cmg_capabilities* c, const ModelTable& t, std::string_view name) {
  for (const std::string& col : t.columns) {
    if (sameIdentifier(c, col, name)) return true;
  }
  return false;
}

// Unpacks the cached block into separate strings, so that numberColumn works on the same type
// whichever way the tables were read. The column pointer is not null, as packNames sets it for
// each entry.
std::vector<ModelTable> tablesFrom(const sql_names* names) {
  std::vector<ModelTable> tables;
  for (uint16_t t = 0; t < names->count; ++t) {
    ModelTable m;
    m.name = names->tables[t].name;
    if (names->tables[t].alias != nullptr) m.alias = names->tables[t].alias;
    for (const char* col = names->tables[t].columns; *col != '\0'; col += std::strlen(col) + 1) {
      m.columns.emplace_back(col);
    }
    tables.push_back(std::move(m));
  }
  return tables;
}

// Accepts the period and also the connection's own qualifier separator, so that names with a
// different separator are collected as one.
bool isJoint(const cmg_capabilities* c, const KyToken& t) {
  if (t.text == ".") return true;
  const char* sep = c->qualifierSeparator;
  return sep != nullptr && sep[0] != '\0' && t.text == sep;
}

// The table number of one column expression (0 when no name matches).
[[nodiscard]] KyStatus numberColumn(const cmg_capabilities* c,
                                    const std::vector<ModelTable>& tables, const char* expression,
                                    uint16_t& tableNum) {
  tableNum = 0;
  std::string text = expression != nullptr ? expression : "";
  KyScanner s;
  setupScanner(s, c);
  s.setScanString(&text);
  // With no tables n is 0 and the matching loop does not run, so the remainder by n is never
  // taken.
  size_t n = tables.size();
  for (;;) {
    KyToken t;
    if (scanToken(s, t, kSearchEntry) != 0) return 1;
    if (t.type == kTokenEnd) return 0;
    if (t.type != kTokenName && t.type != kTokenQuotedName) continue;
    std::string qualifier;  // the parts before the last, with their separators
    std::string last(t.text);
    KyToken after;
    if (scanToken(s, after, kSearchEntry) != 0) return 1;
    // The word before a parenthesis names a function and must not be looked up as a column; its
    // arguments are scanned as further names.
    if (after.text == "(") continue;  // a function
    while (isJoint(c, after)) {
      KyToken part;
      if (scanToken(s, part, kSearchEntry) != 0) return 1;
      if (part.type != kTokenName && part.type != kTokenQuotedName) break;
      // For HR.EMP.ID the qualifier grows from HR. to HR.EMP. while last moves on to EMP and then
      // ID. Removing the final period leaves HR.EMP.
      qualifier += last + std::string(after.text);
      last.assign(part.text);
      if (scanToken(s, after, kSearchEntry) != 0) return 1;
    }
    // The token read ahead to look for a separator or parenthesis goes back, so that the main loop
    // sees it.
    s.unGetToken(after);
    if (!qualifier.empty()) qualifier.pop_back();  // the separator before the last part
    // tableNum is one-based, so used as an index it names the following table. When A and B both
    // have ID, the first ID in an expression gives 1 and a second one starts at B and gives 2. The
    // last name that matches decides the result.
    size_t start = tableNum;                       // the table after the one found last
    for (size_t k = 0; k < n; ++k) {
      const ModelTable& table = tables[(start + k) % n];
      // A name without a qualifier is looked up in the column lists. These are empty when the
      // tables came from readFromTables, and such a name then matches nothing.
      bool match = qualifier.empty() ? hasColumn(c, table, stripQuotes(c, last))
                                     : sameIdentifier(c, stripQuotes(c, table.label()),
                                                      stripQuotes(c, qualifier));
      if (match) {
        tableNum = static_cast<uint16_t>((start + k) % n + 1);
        break;
      }
    }
  }
}

}  // namespace

// Gives each result column the one-based number of its table, or 0 if none matches.
// TABLES_NUMBERED is set only after all columns succeeded, so a failed call can be repeated.
ZT_EXTERN_C ZT_EXPORT KyStatus sqlTableNums(sql_qry* q) {
  if (checkQuery(q) != 0) return 1;
  if ((q->flags & TABLES_NUMBERED) != 0) return 0;
  try {
    std::vector<ModelTable> tables;
    // A list that is already cached costs nothing to reuse. Otherwise the column names are fetched
    // only if some column needs them.
    if (q->tableColumns != nullptr || needsColumnNames(q)) {
      const sql_names* names = nullptr;
      if (queryTables(q, &names) != 0) return 1;
      tables = tablesFrom(names);
    } else {
      q->flags |= COLUMNS_QUALIFIED;
      if (readFromTables(q, tables) != 0) return 1;
    }
    q->tableCount = static_cast<uint16_t>(tables.size());
    for (uint16_t i = 0; i < q->fieldCount; ++i) {
      sql_qry_fld* f = q->fields[i];
      if (f == nullptr) continue;
      if (tables.size() == 1) {
        f->tableNum = 1;  // every column of a one-table query is that table's
      } else if (numberColumn(q->conn, tables, f->expression, f->tableNum) != 0) {
        return 1;
      }
    }
    q->flags |= TABLES_NUMBERED;
    return 0;
  } catch (const std::bad_alloc&) {
    addOutOfMemoryError();
    return 1;
  }
}

// Takes a zero-based column, whereas sqlColumnNumber returns a one-based one, so its result must
// be reduced by 1 first.
ZT_EXTERN_C ZT_EXPORT KyStatus sqlMaskSet(sql_qry* q, unsigned short column, unsigned char* mask) {
  if (checkQuery(q) != 0) return 1;
  EnvironmentGate gate(q->conn->environment);
  if (gate.refused()) return 1;
  if (column >= q->fieldCount || q->fields == nullptr || q->fields[column] == nullptr) {
    addCatalogError(ZT_MSG_FIELD_NUMBER) << column;
    return 1;
  }
  sql_qry_fld* f = q->fields[column];
  auto* compiled = static_cast<mask_info*>(ramAllocZ(sizeof(mask_info)));
  if (compiled == nullptr) {
    addOutOfMemoryError();
    return 1;
  }
  // The mask is compiled into a new block, so if this fails the field keeps its old mask and only
  // the new block is released.
  int16_t rc = bcvmskcp(compiled, mask, f->libType, static_cast<int32_t>(f->xferLen));
  if (rc != 0) {
    ramFree(compiled);
    return 1;
  }
  if (f->breakValue != nullptr) resetBreakLevels(q);
  ramFree(f->mask);
  // The field now owns the compiled mask; the old one was freed just before, and pointers to it
  // are no longer valid.
  f->mask = compiled;
  return 0;
}

namespace {

// True when the text holds more than one statement (a ";" outside quotes with more after it):
// the parse tree then describes only the first, and not the results that follow.
bool severalStatements(const cmg_capabilities* c, const char* text) {
  // Most of the work is avoided when there is no semicolon at all. Otherwise the scanner decides,
  // since one inside quotes is part of a longer token and does not count.
  if (text == nullptr || std::strchr(text, ';') == nullptr) return false;
  std::string copy(text);
  KyScanner s;
  setupScanner(s, c);
  s.setScanString(&copy);
  KyToken t;
  bool afterSemicolon = false;
  while (scanToken(s, t, kSearchKeyword) == 0 && t.type != kTokenEnd) {
    if (afterSemicolon) return true;
    // A semicolon counts only if another token follows: SELECT 1; gives false, while SELECT 1;
    // SELECT 2 gives true at the second SELECT.
    afterSemicolon = t.text == ";";
  }
  return false;
}

}  // namespace

// Statements that have no single select list to map, or no parse tree, return 0 and keep their
// fields as they are; that is not an error.
KyStatus buildQueryModel(sql_qry* query) {
  if ((query->flags & qfNotSelect) != 0 || query->parse == nullptr ||
      (query->parse->parseFlags & PARSE_NOT_SELECT) != 0 ||
      severalStatements(query->conn, query->execText)) {
    return 0;
  }
  try {
    // Joined tables are counted as the FROM walk sees them, not by their commas.
    std::vector<ModelTable> tables;
    if (readFromTables(query, tables) != 0) return 1;
    if (tables.size() != query->tableCount) {
      query->tableCount = static_cast<uint16_t>(tables.size());
      // A changed table count makes the earlier numbers invalid. Clearing the flag lets
      // sqlTableNums run again, and until then each column gets 1 for a single table and 0,
      // meaning unknown, for any other count.
      query->flags &= ~TABLES_NUMBERED;
      for (uint16_t i = 0; query->fields != nullptr && i < query->fieldCount; ++i) {
        if (query->fields[i] != nullptr) query->fields[i]->tableNum = query->tableCount == 1;
      }
    }
  } catch (const std::bad_alloc&) {
    addOutOfMemoryError();
    return 1;
  }
  return sqlSelectList(query, nullptr, 1);
}

namespace {

// The query engine below builds a new result's model through this registration.
const bool modelBuilderRegistered = (setModelBuilder(buildQueryModel), true);

}  // namespace
