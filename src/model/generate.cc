// sql_qry::generateSql: the SELECT statement written back from the query model.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>
#include <string>
#include <vector>

#include "connect/connect.h"
#include "convert/convert.h"
#include "frame/frame.h"
#include "model/model.h"
#include "util/memory.h"
#include "ztsql10/zt_sqltext.h"

namespace {

// Treats null and "" alike. FOR UPDATE is the one clause where the two differ, so writeStatement
// also tests that pointer itself.
bool hasText(const char* text) { return text != nullptr && text[0] != '\0'; }

// The clause texts a statement is written from.
struct Parts {
  // Owned copies, because aliases are joined on. The clause pointers below are borrowed from the
  // query or its parse tree, so a Parts must not outlive either or be kept across a change to
  // them.
  std::vector<std::string> select;
  const char* from = nullptr;
  // Filled from the query's fields path alone; it stays null when the parts come from the parse
  // tree.
  const char* join = nullptr;
  const char* where = nullptr;
  const char* groupBy = nullptr;
  const char* having = nullptr;
  const char* tail = nullptr;
  const char* orderBy = nullptr;
  const char* forUpdate = nullptr;
  bool distinct = false;
  bool fromParse = false;
};

// True when the text ends with the word AS (the parser leaves it in an entry before its alias).
bool endsWithAs(std::string_view entry) {
  const size_t n = entry.size();
  // The character before AS must be a blank or ")", so "SUM(X)AS" matches while a column named
  // BIAS does not.
  return n >= 3 && (entry[n - 1] == 'S' || entry[n - 1] == 's') &&
         (entry[n - 2] == 'A' || entry[n - 2] == 'a') &&
         (entry[n - 3] == ' ' || entry[n - 3] == '\t' || entry[n - 3] == ')');
}

// The entry with its alias, as the statement had it; where the database takes no column
// aliases the parser cut them and they stay cut.
std::string withAlias(const sql_qry* q, std::string entry, const char* alias) {
  if (alias == nullptr || alias[0] == '\0') return entry;
  // An entry that still ends with AS gets its alias even without the capability, since a dangling
  // AS would break the statement. Without a connection the alias is written too. "PRICE" and
  // "PRICE AS" with alias P both become "PRICE AS P".
  if (q->conn != nullptr && (q->conn->capabilityFlags2 & CMG_CAP2_COLUMN_ALIAS) == 0 &&
      !endsWithAs(entry))
    return entry;
  // AS is written: some names (CHARACTER, for one) are aliases only after it.
  return endsWithAs(entry) ? entry + " " + alias : entry + " AS " + alias;
}

// A column's select-list text without the word AS its alias left behind.
std::string withoutAs(std::string entry) {
  // Takes off the two letters and leaves the blank or ")" before them; the loop then trims blanks,
  // so "QTY AS" becomes "QTY" and "SUM(X)AS" becomes "SUM(X)".
  if (endsWithAs(entry)) entry.resize(entry.size() - 2);
  while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.pop_back();
  return entry;
}

// The parse tree's text while it still holds it, else the query's (which takes the texts over
// when it parses).
const char* pick(const char* fromParse, const char* fromQuery) {
  // Tests for null and not for empty: an empty text in the parse tree wins over the query's, which
  // keeps a FOR UPDATE without columns intact.
  return fromParse != nullptr ? fromParse : fromQuery;
}

Parts collectParts(const sql_qry* q) {
  Parts p;
  const parsed_sql* parse = q->parse;
  // Until the query is executed, the select list is cut out of the statement text by the parser's
  // offsets; afterwards, or without a parse tree, it is rebuilt from the column fields.
  if (parse != nullptr && (q->flags & qfExecuted) == 0) {
    p.fromParse = true;
    const char* exec = q->execText != nullptr ? q->execText : "";
    size_t execLength = std::strlen(exec);
    const char* alias = parse->aliasNames;
    for (uint16_t i = 0; i < parse->selectCount; ++i) {
      const parsed_item& item = parse->items[i];
      // Offset and length are both held inside the text: with 20 characters, an item at offset 18
      // of length 5 yields the last 2. An offset past the end yields an empty entry, where the
      // std::string constructor would otherwise read beyond the terminator.
      size_t offset = item.offset < execLength ? item.offset : execLength;
      std::string entry(exec + offset, std::min<size_t>(item.length, execLength - offset));
      const char* entryAlias = nullptr;
      // The aliases lie one after another, each ending in a zero byte, with none stored for items
      // lacking the flag. The pointer therefore moves on aliased items alone: for A, B X, C Y the
      // names are X, Y, and A must not consume one.
      if ((item.flags & ITEM_ALIASED) != 0 && alias != nullptr) {
        entryAlias = alias;
        alias += std::strlen(alias) + 1;
      }
      p.select.push_back(withAlias(q, entry, entryAlias));
    }
    p.from = pick(parse->fromText, q->fromText);
    p.where = pick(parse->whereText, q->whereText);
    p.groupBy = pick(parse->groupByText, q->groupByText);
    p.having = pick(parse->havingText, q->havingText);
    p.tail = pick(parse->tailText, q->tailText);
    p.orderBy = pick(parse->orderByText, q->orderByText);
    p.forUpdate = pick(parse->forUpdateText, q->forUpdateText);
    p.distinct = (parse->parseFlags & PARSE_DISTINCT) != 0;
    return p;
  }
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    const sql_qry_fld* f = q->fields != nullptr ? q->fields[i] : nullptr;
    // The leftover AS goes first, so withAlias sees the bare expression and the connection's
    // capability alone decides whether the alias is written.
    p.select.push_back(
        withAlias(q, withoutAs(f != nullptr && f->expression != nullptr ? f->expression : ""),
                  f != nullptr ? f->alias : nullptr));
  }
  p.from = q->fromText;
  p.join = q->joinText;
  p.where = q->whereText;
  p.groupBy = q->groupByText;
  p.having = q->havingText;
  p.tail = q->tailText;
  p.orderBy = q->orderByText;
  p.forUpdate = q->forUpdateText;
  p.distinct = (q->flags & qfDistinct) != 0;
  return p;
}

// The caller must have checked that conditions is not null and that i is below conditionCount.
const ColumnCondition* conditionAt(const sql_qry_fld* f, uint16_t i) {
  return reinterpret_cast<const ColumnCondition*>(f->conditions[i]);
}

// Has to agree with what writeConditions skips: a true result for a query without conditions would
// leave a bare WHERE or a dangling AND in the statement.
bool hasConditions(const sql_qry* q) {
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    const sql_qry_fld* f = q->fields != nullptr ? q->fields[i] : nullptr;
    if (f != nullptr && f->conditions != nullptr && f->conditionCount > 0) return true;
  }
  return false;
}

// A date-time value compared with a DATE column under <=, >= or =: a time of day other than
// zero moves it to the next day.
std::string dateForCondition(const char* value, int32_t length) {
  // Built from the length, so the value needs no terminator. The fixed positions used below expect
  // the form YYYY-MM-DD followed by the time.
  std::string text(value, static_cast<size_t>(length));
  if (text.size() < 10) return text;
  bool zeroTime = true;
  // Any digit from 1 to 9 behind the date means a time other than midnight; "00:00:00.000" leaves
  // zeroTime true.
  for (size_t i = 10; i < text.size(); ++i) {
    if (text[i] >= '1' && text[i] <= '9') zeroTime = false;
  }
  int year = std::atoi(text.substr(0, 4).c_str());
  int month = std::atoi(text.substr(5, 2).c_str());
  int day = std::atoi(text.substr(8, 2).c_str());
  // The month is checked before daysInMonth is asked about it; a month out of range falls through
  // to the plain ten-character cut.
  if (!zeroTime && year <= 9999 && month >= 1 && month <= 12) {
    // "2023-12-31 08:30:00" gives day 32, past 31, so day becomes 1, month 13 wraps to 1 and the
    // year rises: "2024-01-01".
    if (++day > daysInMonth(year, month)) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
    // A five-digit year would not fit the date form, so a time on 9999-12-31 keeps that day.
    if (year > 9999) return text.substr(0, 10);
    char out[40];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", year, month, day);
    return out;
  }
  return text.substr(0, 10);
}

[[nodiscard]] KyStatus writeColumnName(SqlTextBuffer& b, const cmg_capabilities* c,
                                       const sql_qry_fld* f, bool ignoreCase) {
  // Fails instead of silently writing a case-sensitive comparison. The connection must not be null
  // when ignoreCase is set.
  if (ignoreCase && (c->capabilityFlags & CMG_CAP_HAS_UPPER_FUNCTION) == 0) {
    addCatalogError(ZT_MSG_NO_UPPERCASE_FUNCTION);
    return 1;
  }
  std::string expression = withoutAs(f->expression != nullptr ? f->expression : "");
  // The ODBC escape lets the driver put in its own function name. Just the column is wrapped;
  // writeValue writes the value as stored, so under a case-sensitive comparison it must already be
  // in capitals to match.
  return b.append(ignoreCase ? "{fn UCASE(" + expression + ")}" : expression);
}

[[nodiscard]] KyStatus writeValue(SqlTextBuffer& b, const cmg_capabilities* c, const sql_qry_fld* f,
                                  const ColumnCondition& cond) {
  // A negative length marks a null value; cond.value is not read then.
  if (cond.valueLength < 0) return b.append("NULL");
  // The other operators go to writeColumnLiteral, which cuts a ZT_TYPE_DATETIME value for such a
  // column to its first ten characters without moving the day.
  bool dateColumn =
      f->sqlType == SQL_DATE &&
      (cond.op == kCondLessEqual || cond.op == kCondGreaterEqual || cond.op == kCondEqual);
  if (dateColumn) {
    std::string day = dateForCondition(static_cast<const char*>(cond.value), cond.valueLength);
    return writeTextLiteral(b, c, day, kTextDate, false);
  }
  return writeColumnLiteral(b, c, f, cond.value, cond.valueLength, true);
}

[[nodiscard]] KyStatus writeCondition(SqlTextBuffer& b, const cmg_capabilities* c,
                                      const sql_qry_fld* f, const ColumnCondition& cond) {
  // Indexed by cond.op, so the order must follow the values of the kCond constants. IN has no
  // place here because writeConditions handles it apart.
  static constexpr const char* kOperators[] = {
      " < ", " <= ", " > ", " >= ", " = ", " <> ", " LIKE ", " NOT LIKE "};
  if (writeColumnName(b, c, f, cond.caseFlag == 0) != 0) return 1;
  const char* op = cond.op < 8 ? kOperators[cond.op] : " = ";
  // In SQL a comparison with NULL using = or <> is never true, so these two become IS NULL and IS
  // NOT NULL.
  if (cond.valueLength < 0 && cond.op == kCondEqual) op = " IS ";
  if (cond.valueLength < 0 && cond.op == kCondNotEqual) op = " IS NOT ";
  if (b.append(op) != 0) return 1;
  return writeValue(b, c, f, cond);
}

// The conditions of every column: for each, its other conditions first, then its IN list.
[[nodiscard]] KyStatus writeConditions(SqlTextBuffer& b, const sql_qry* q) {
  // Shared by all columns and by both passes over each, so AND stands between any two conditions
  // but not before the first: QTY > 5 AND QTY <> 7 AND CODE IN ('A','B').
  bool first = true;
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    const sql_qry_fld* f = q->fields != nullptr ? q->fields[i] : nullptr;
    if (f == nullptr || f->conditions == nullptr) continue;
    for (uint16_t k = 0; k < f->conditionCount; ++k) {
      const ColumnCondition& cond = *conditionAt(f, k);
      if (cond.op == kCondIn) continue;
      if ((!first && b.append(" AND ") != 0) || writeCondition(b, q->conn, f, cond) != 0) return 1;
      first = false;
    }
    bool listOpen = false;
    for (uint16_t k = 0; k < f->conditionCount; ++k) {
      const ColumnCondition& cond = *conditionAt(f, k);
      if (cond.op != kCondIn) continue;
      if (!listOpen) {
        // The first IN condition opens the list and its caseFlag decides the column's form for the
        // whole list; later ones add just a comma and their value.
        if ((!first && b.append(" AND ") != 0) ||
            writeColumnName(b, q->conn, f, cond.caseFlag == 0) != 0 || b.append(" IN (") != 0) {
          return 1;
        }
        first = false;
        listOpen = true;
      } else if (b.append(",") != 0) {
        return 1;
      }
      if (writeValue(b, q->conn, f, cond) != 0) return 1;
    }
    if (listOpen && b.append(")") != 0) return 1;
  }
  return 0;
}

[[nodiscard]] KyStatus writeJoinTexts(SqlTextBuffer& b, const Parts& p) {
  if (hasText(p.join)) {
    if (b.append(p.join) != 0) return 1;
    // The parentheses hold an OR inside the WHERE text together: join A.ID = B.ID with X = 1 OR Y
    // = 2 gives A.ID = B.ID AND(X = 1 OR Y = 2).
    if (hasText(p.where) &&
        (b.append(" AND(") != 0 || b.append(p.where) != 0 || b.append(")") != 0)) {
      return 1;
    }
    return 0;
  }
  return hasText(p.where) ? b.append(p.where) : 0;
}

// The WHERE clause. Join conditions of the FROM text stay there: the WHERE text and the column
// conditions filter the joined rows.
[[nodiscard]] KyStatus writeWhere(SqlTextBuffer& b, const sql_qry* q, const Parts& p,
                                  bool conditions) {
  bool texts = hasText(p.join) || hasText(p.where);
  if (!texts && !conditions) return 0;
  if (b.append(" WHERE ") != 0) return 1;
  // AND binds tighter than OR, so without the parentheses a column condition would restrict just
  // the last branch of the texts. The result reads WHERE (X = 1 OR Y = 2)AND QTY > 5.
  if (texts && conditions && b.append("(") != 0) return 1;
  if (writeJoinTexts(b, p) != 0) return 1;
  if (texts && conditions && b.append(")AND ") != 0) return 1;
  return conditions ? writeConditions(b, q) : 0;
}

// True when the trailing text limits the rows (LIMIT, OFFSET, FETCH): it follows ORDER BY.
bool limitsRows(const char* tail) {
  if (!hasText(tail)) return false;
  for (const char* word : {"LIMIT", "OFFSET", "FETCH"}) {
    const size_t n = std::strlen(word);
    // The character after the word must end it, so a tail starting with OFFSET_1 does not count.
    // Reading tail[n] stays in bounds because n matching characters are followed at least by the
    // terminator.
    if (strncasecmp(tail, word, n) == 0 && !std::isalnum(static_cast<unsigned char>(tail[n])) &&
        tail[n] != '_')
      return true;
  }
  return false;
}

[[nodiscard]] KyStatus writeStatement(SqlTextBuffer& b, const sql_qry* q, const Parts& p,
                                      bool conditions) {
  // A head taken from the statement text goes before the distinct flag, which matters just when
  // that head is empty.
  const std::string head = selectHead(q->conn, q->execText != nullptr ? q->execText : "");
  if (b.append(!head.empty() ? head : p.distinct ? "SELECT DISTINCT " : "SELECT ") != 0) return 1;
  for (size_t i = 0; i < p.select.size(); ++i) {
    if (i > 0 && b.append(",") != 0) return 1;
    if (b.append(p.select[i]) != 0) return 1;
  }
  if (hasText(p.from) && (b.append(" FROM ") != 0 || b.append(p.from) != 0)) return 1;
  if (writeWhere(b, q, p, conditions) != 0) return 1;
  if (hasText(p.groupBy) && (b.append(" GROUP BY ") != 0 || b.append(p.groupBy) != 0)) return 1;
  // HAVING without GROUP BY makes the whole result one group: it is written all the same.
  if (hasText(p.having) && (b.append(" HAVING ") != 0 || b.append(p.having) != 0)) return 1;
  const bool limits = limitsRows(p.tail);
  // A tail that does not limit rows is written here, ahead of ORDER BY; a limiting one waits until
  // after it. The two tests exclude each other, so the tail appears once.
  if (!limits && hasText(p.tail) && (b.append(" ") != 0 || b.append(p.tail) != 0)) return 1;
  if (hasText(p.orderBy) && (b.append(" ORDER BY ") != 0 || b.append(p.orderBy) != 0)) return 1;
  if (limits && (b.append(" ") != 0 || b.append(p.tail) != 0)) return 1;
  // No FOR UPDATE text: no lock asked for; an empty one: FOR UPDATE without a column list.
  if (p.forUpdate != nullptr && b.append(" FOR UPDATE") != 0) return 1;
  if (hasText(p.forUpdate) && (b.append(" OF ") != 0 || b.append(p.forUpdate) != 0)) return 1;
  return 0;
}

bool notPlainSelect(const sql_qry* q) {
  // While a parse tree exists its flag decides, even if the query's own flag says otherwise.
  if (q->parse != nullptr) return (q->parse->parseFlags & PARSE_NOT_SELECT) != 0;
  return (q->flags & qfNotSelect) != 0;
}

}  // namespace

// On success *sql receives a zero-terminated block that the caller owns and releases with ramFree;
// on failure it stays null and the buffer's destructor frees any partial text. A withConditions of
// 0 leaves the column conditions out.
KyStatus sql_qry::generateSql(unsigned int withConditions, unsigned char** sql) const {
  if (sql == nullptr) return 1;
  *sql = nullptr;
  try {
    SqlTextBuffer b;
    if (unparsedQuery(this)) return explainUnparsed(this);
    if (notPlainSelect(this)) {
      // Here the query's own text comes before the parse tree's, the reverse of pick().
      const char* whole = fromText != nullptr ? fromText
                          : parse != nullptr  ? parse->fromText
                                              : nullptr;
      // Appending even an empty text allocates the block, so success yields a valid string and not
      // null.
      if (b.append(whole != nullptr ? whole : "") != 0) return 1;
      *sql = reinterpret_cast<unsigned char*>(b.release());
      return 0;
    }
    Parts p = collectParts(this);
    bool conditions = withConditions != 0 && hasConditions(this);
    if (writeStatement(b, this, p, conditions) != 0 || b.append("") != 0) return 1;
    *sql = reinterpret_cast<unsigned char*>(b.release());
    return 0;
  } catch (const std::bad_alloc&) {
    addOutOfMemoryError();
    return 1;
  }
}
