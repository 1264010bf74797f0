// `ky query`: one statement, its rows chosen by number through the row cache and printed
// through the columns' masks as a table or as CSV.
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "ky.h"

namespace ky {

namespace {

constexpr uint32_t kReadStep = 4096;
constexpr uint16_t kEndOfData = ZT_MSG_END_OF_ROWS;

bool isNumber(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

// The 0-based column that `key` names (a 1-based number or a name, case ignored); -1 if none.
int findColumn(const sql_qry* q, const std::string& key) {
  if (isNumber(key)) {
    unsigned long n = std::stoul(key);
    return n >= 1 && n <= q->fieldCount ? static_cast<int>(n - 1) : -1;
  }
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    if (strcasecmp(columnName(q, i).c_str(), key.c_str()) == 0) return i;
  }
  return -1;
}

[[nodiscard]] bool setMask(sql_qry* q, uint16_t column, const std::string& mask) {
  std::vector<unsigned char> text(mask.begin(), mask.end());
  text.push_back('\0');
  return sqlMaskSet(q, column, text.data()) == 0;
}

std::string plural(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + (count == 1 ? one : many);
}

// Reports a value that the column's mask cannot format, with the column's name.
void reportMaskFailure(const sql_qry* q, uint16_t column, const Printer& printer) {
  printer.err("column " + columnName(q, column) + ": its mask cannot format the value");
  printer.reportErrors();
}

// Writes the chosen rows as they are read. `written` gets the rows written; false (messages
// printed) on a failure of the library, of a mask or of the output.
bool writeRows(sql_qry* q, uint32_t first, uint32_t last, RowWriter& writer, const Printer& printer,
               uint64_t& written) {
  Output& out = standardOutput();
  std::vector<Cell> cells(q->fieldCount);
  size_t cutValues = 0;
  written = 0;
  for (uint64_t row = first; row <= last && !out.failed(); ++row) {
    bool failed = false;
    if (!fetchRow(q, static_cast<uint32_t>(row), failed)) {
      if (!failed) break;
      writer.finish("");
      (void)out.flush();
      printer.reportErrors();
      return false;
    }
    for (uint16_t i = 0; i < q->fieldCount; ++i) {
      bool cut = false;
      if (readCell(q, i, cells[i], &cut) != 0) {
        writer.finish("");
        reportMaskFailure(q, i, printer);
        return false;
      }
      if (cut) ++cutValues;
    }
    writer.row(cells);
    ++written;
  }
  if (cutValues > 0) {
    printer.err("warning: " + plural(cutValues, " value was", " values were") +
                " longer than the library gave back, and shown cut");
  }
  return true;
}

std::string footerText(const sql_qry* q, uint32_t first, uint64_t written, bool range) {
  if (!range) return "(" + plural(written, " row)", " rows)");
  std::string total =
      endKnown(q) ? std::to_string(q->rowLimit) : "at least " + std::to_string(rowsKnown(q));
  if (written == 0) return "(no rows in that range; the result has " + total + ")";
  return "(rows " + std::to_string(first) + "-" + std::to_string(first + written - 1) + " of " +
         total + ")";
}

// The rows --last asks for, once the end is known; false (messages printed) on failure.
bool lastRange(sql_qry* q, uint32_t count, const Printer& printer, uint32_t& first,
               uint32_t& last) {
  if (!readToEnd(q, kReadStep, [](uint32_t) {})) {
    printer.reportErrors();
    return false;
  }
  last = q->rowLimit;
  first = count >= last ? 1 : last - count + 1;
  return true;
}

}  // namespace

bool readSqlText(const QueryOptions& options, std::string& text, std::string& error) {
  text = options.sql;
  if (options.sqlFile.empty()) return true;
  const std::string& path = options.sqlFile;
  FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
  bool failed = std::ferror(in) != 0;
  if (in != stdin) std::fclose(in);
  if (failed) error = "cannot read " + (path == "-" ? std::string("standard input") : path);
  return !failed;
}

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs one statement of the batch and writes its result; false (messages printed) on failure.
// `written` tells whether an earlier statement wrote to standard output: a blank line then
// parts the results (not in JSON, whose lines are objects).
bool runOne(Session& session, const std::string& sql, const QueryOptions& options, bool& written) {
  auto separate = [&] {
    if (written && options.format != OutputFormat::kJson) session.printer().line("");
    written = true;
  };
  const Printer& printer = session.printer();
  auto started = std::chrono::steady_clock::now();
  int32_t affected = 0;
  // Rows chosen from the start are read forward, without the row log, so long values stay
  // whole and memory does not grow; --last goes back from the end and so needs the log.
  QueryPtr q = openQuery(session, sql, &affected, options.lastCount.has_value());
  if (q == nullptr) return false;
  if (q->fieldCount == 0) {
    // Beside CSV or JSON data the count goes to standard error, so the data stays data.
    std::string count = plural(static_cast<uint32_t>(affected), " row", " rows") + " affected.\n";
    bool machine = options.format == OutputFormat::kCsv || options.format == OutputFormat::kJson;
    if (machine) {
      (void)standardOutput().flush();
      std::fputs(count.c_str(), stderr);
    } else {
      separate();
      printer.out(count);
    }
  } else {
    if (!applyMasks(q.get(), options.masks, printer)) return false;
    uint32_t first = options.firstRow;
    uint32_t last = options.lastRow;
    if (options.lastCount && !lastRange(q.get(), *options.lastCount, printer, first, last)) {
      return false;
    }
    PrintOptions how{options.format, options.nullText, options.rowsGiven || options.lastCount};
    separate();
    if (!printRows(q.get(), first, last, how, printer)) return false;
  }
  if (options.timing) {
    char text[64];
    std::snprintf(text, sizeof text, "Time: %.3f ms", secondsSince(started) * 1000.0);
    (void)standardOutput().flush();
    std::fprintf(stderr, "%s\n", text);
  }
  return true;
}

}  // namespace

QueryPtr openQuery(Session& session, const std::string& sql, int32_t* rowsAffected, bool logging) {
  sql_qry* raw = nullptr;
  if (sqlOpen(session.connection(), nullptr, sql.c_str(), 0, 0, 0, &raw) != 0) {
    session.printer().reportErrors();
    return nullptr;
  }
  QueryPtr q(raw);
  (void)sqlLogOptions(q.get(), logging ? 3 : 1);
  int32_t affected = 0;
  if (sqlXExecute(q.get(), &affected) != 0) {
    session.printer().reportErrors();
    return nullptr;
  }
  Printer::discardErrors();
  if (rowsAffected != nullptr) *rowsAffected = affected;
  return q;
}

bool applyMasks(sql_qry* q, const std::vector<MaskOption>& masks, const Printer& printer) {
  for (const MaskOption& option : masks) {
    int column = findColumn(q, option.column);
    if (column < 0) {
      printer.err("--mask names no column of the result: '" + option.column + "'");
      return false;
    }
    if (!setMask(q, static_cast<uint16_t>(column), option.mask)) {
      printer.reportErrors();
      return false;
    }
  }
  return true;
}

std::string columnName(const sql_qry* q, uint16_t i) {
  const sql_qry_fld* f = q->fields[i];
  if (f->name != nullptr && f->name[0] != '\0') return f->name;
  if (f->alias != nullptr && f->alias[0] != '\0') return f->alias;
  return "column" + std::to_string(i + 1);
}

bool fetchRow(sql_qry* q, uint32_t row, bool& failed) {
  failed = false;
  if (sqlXFetch(q, row) != 0) {
    // Read forward only, a row past the end is the library's end-of-data message.
    if (kyErrorLastNumber() == kEndOfData && endKnown(q)) {
      kyErrorClearAll();
      return false;
    }
    failed = true;
    return false;
  }
  return q->curRow == row;
}

bool endKnown(const sql_qry* q) { return (q->flags & qfEndSeen) != 0 || q->rowLimit != UINT32_MAX; }

uint32_t rowsKnown(const sql_qry* q) {
  uint32_t count = 0;
  if (sqlNumRowsRead(q, &count) != 0) {
    kyErrorClearAll();
    return q->highRow;
  }
  return count;
}

bool printRows(sql_qry* q, uint32_t first, uint32_t last, const PrintOptions& how,
               const Printer& printer) {
  std::vector<Column> columns;
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    columns.push_back({columnName(q, i), isNumericColumn(q->fields[i])});
  }
  std::unique_ptr<RowWriter> writer = makeWriter(how.format, how.nullText, standardOutput());
  writer->header(columns);
  uint64_t written = 0;
  if (!writeRows(q, first, last, *writer, printer, written)) return false;
  writer->finish(footerText(q, first, written, how.rangeFooter));
  Output& out = standardOutput();
  if (!out.flush()) {
    printer.err("cannot write the output: " + out.error());
    return false;
  }
  return true;
}

int runQuery(const QueryOptions& options) {
  Printer printer;
  std::string sql;
  std::string error;
  if (!readSqlText(options, sql, error)) {
    printer.err(error);
    return 1;
  }
  std::vector<std::string> statements = splitStatements(sql);
  if (statements.empty()) {
    printer.err("no SQL statement given");
    return 2;
  }
  std::string connect;
  if (!connectionString(options, connect, error)) {
    printer.err(error);
    return 1;
  }
  Session session(printer);
  if (!session.start() || !session.logon(connect.empty() ? options.dsn : "", connect)) return 1;
  AbortOnInterrupt guard;  // Ctrl-C stops a long read with the library's message
  bool written = false;
  for (const std::string& statement : statements) {
    if (!runOne(session, statement, options, written)) return 1;
  }
  Output& out = standardOutput();
  if (!out.flush()) {
    printer.err("cannot write the output: " + out.error());
    return 1;
  }
  return 0;
}

}  // namespace ky
