// The ky tool's shared declarations: parsed command lines, the session that owns the
// library's environment and connection, the printer that keeps passwords off the screen,
// and the commands.
#ifndef ZTSQL_TOOLS_KY_KY_H
#define ZTSQL_TOOLS_KY_KY_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ztsql10/ztsql10.h"
#include "ztsql10/zt_rowcache.h"

namespace ky {

enum class OutputFormat { kTable, kCsv, kJson, kMarkdown, kVertical };

struct MaskOption {
  std::string column;  // a column name, or its 1-based number
  std::string mask;
};

// What `ky query` and `ky browse` were asked to do.
struct QueryOptions {
  std::string dsn;      // --dsn NAME
  std::string connect;  // --connect STRING
  std::string sql;      // the statements (from the command line, -f FILE or standard input)
  std::string sqlFile;  // -f FILE; "-" for standard input
  std::vector<MaskOption> masks;
  uint32_t firstRow = 1;  // --rows FIRST-LAST (1-based, inclusive)
  uint32_t lastRow = UINT32_MAX;
  bool rowsGiven = false;
  std::optional<uint32_t> lastCount;  // --last N
  OutputFormat format = OutputFormat::kTable;
  std::optional<std::string> nullText;  // --null TEXT
  bool timing = false;                  // --timing
  bool askPassword = false;             // --password / -W
};

struct Command {
  std::string name;     // demo, query, browse, sources, help, version
  std::string helpFor;  // with "help": the command whose help is asked for, or ""
  QueryOptions query;
};

// Parses argv after the program name. On a usage error returns nullopt and sets `error`.
std::optional<Command> parseCommandLine(const std::vector<std::string>& args, std::string& error);
// The short usage printed after a usage error.
const char* usageText();
// The whole help of the tool (`topic` empty) or of one command.
std::string helpText(const std::string& topic);
std::string versionText();

// The [start, end) places of the values of every PWD= and PASSWORD= item of `text` (case
// ignored; a value in braces whole), in order; a plain value ends at one of `enders`.
std::vector<std::pair<size_t, size_t>> passwordValues(std::string_view text, const char* enders);
// Overwrites the password of every --connect value in the process's own argument memory, so
// that other users do not read it in the process list. The values in `args` are kept.
void hidePasswordsInArgv(int argc, char** argv);
// The connection string ky logs on with: --connect (or "DSN=" --dsn) with the password of
// KY_PASSWORD or of the prompt added when the string has none. False with `error` set when the
// prompt could not be shown or the password cannot be written into the string.
bool connectionString(const QueryOptions& options, std::string& out, std::string& error);

// ---- Values and output -------------------------------------------------------------------

enum class CellKind { kNull, kNumber, kText, kBinary };

// One value of the current row: a number's text, the bytes of a text or binary value, or a
// masked value's formatted text.
struct Cell {
  CellKind kind = CellKind::kNull;
  std::string text;
};

struct Column {
  std::string name;
  bool numeric = false;  // right-aligned in a table
};

// Reads column `i` of the current row into `cell`. Returns 0, or the number of the library's
// message when the column's mask cannot format the value (the message stays in the list).
// A long value is read whole from the row log unless `whole` is false; *cut (when given) is
// set when only its first part could be given.
int16_t readCell(sql_qry* q, uint16_t i, Cell& cell, bool* cut = nullptr, bool whole = true);
bool isNumericColumn(const sql_qry_fld* f);
std::string hexText(std::string_view bytes);

// Standard output with its failure remembered: after the first failed write nothing more is
// written and `failed()` holds with the system's reason. kCollect keeps the text in memory.
class Output {
 public:
  enum Mode { kStdout, kCollect };
  explicit Output(Mode mode = kStdout) : collect_(mode == kCollect) {}
  void write(std::string_view text);
  // Flushes standard output; false once anything failed.
  [[nodiscard]] bool flush();
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  const std::string& collected() const { return collected_; }

 private:
  void fail();
  bool collect_;
  bool failed_ = false;
  std::string error_;
  std::string collected_;
};
Output& standardOutput();

// Writes one result in one of the output forms, row by row.
class RowWriter {
 public:
  virtual ~RowWriter() = default;
  virtual void header(const std::vector<Column>& columns) = 0;
  virtual void row(const std::vector<Cell>& cells) = 0;
  // Ends the result; the forms for people print `footer` (when not empty) on a line.
  virtual void finish(const std::string& footer) = 0;
};
std::unique_ptr<RowWriter> makeWriter(OutputFormat format, const std::optional<std::string>& null,
                                      Output& out);

// Renders a small list as an aligned table; with `cut` cells are cut at 40 columns.
std::string renderTable(const std::vector<std::string>& header,
                        const std::vector<std::vector<std::optional<std::string>>>& rows,
                        bool cut = true);

// Terminal cells of a code point (0 for combining and other zero-width characters, 2 for wide
// ones), of UTF-8 text, and cuts: `fitWidth` keeps at most `width` cells (a cut ends in "~"),
// `skipWidth` drops the first `cells` cells.
size_t cellsOf(uint32_t point);
size_t displayWidth(std::string_view text);
std::string fitWidth(std::string_view text, size_t width);
std::string skipWidth(std::string_view text, size_t cells);
// The length of the valid UTF-8 character at `at`, or 0 when the byte there starts none.
size_t utf8CharLength(std::string_view text, size_t at);
// Control characters (and bytes that are not UTF-8) written as "\x1b"; with
// `lineEndsAsSpaces` a line end or tab becomes a space instead.
std::string visibleText(std::string_view text, bool lineEndsAsSpaces);

// The SQL text of the options: the argument, or the whole of -f FILE or of standard input.
// False with `error` set when the file cannot be read.
bool readSqlText(const QueryOptions& options, std::string& text, std::string& error);
// Splits a batch into its statements at the semicolons outside quotes, brackets, dollar
// quotes and comments; empty statements are dropped.
std::vector<std::string> splitStatements(const std::string& batch);

// Writes the tool's messages. A message that quotes the connection string, or any item
// "PWD=..." of one, shows asterisks for the password; result data is never changed.
class Printer {
 public:
  void setConnectString(const std::string& connectString);
  std::string scrub(std::string text) const;
  void out(const std::string& text) const;  // standard output, as given
  void line(const std::string& text) const { out(text + "\n"); }
  void err(const std::string& text) const;  // stderr, one line, control characters visible
  // Prints the calling thread's error list, one message a line with its number and SQLSTATE,
  // and clears it. Returns the number of errors (warnings not counted).
  int reportErrors() const;
  // Drops the warnings and errors gathered so far without printing them.
  static void discardErrors() { kyErrorClearAll(); }

 private:
  std::string connect_;
  std::string masked_;
};

// One environment and at most one connection, freed in the right order.
class Session {
 public:
  explicit Session(Printer& printer) : printer_(printer) {}
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // cmgInit and the era added at start-up; false (messages printed) on failure.
  [[nodiscard]] bool start();
  // Logs on by data source name or connection string; false (messages printed) on failure.
  [[nodiscard]] bool logon(const std::string& dsn, const std::string& connect);
  cmg_capabilities* connection() const { return connection_; }
  cmgInfo* environment() const { return environment_; }
  Printer& printer() const { return printer_; }

 private:
  Printer& printer_;
  cmgInfo* environment_ = nullptr;
  cmg_capabilities* connection_ = nullptr;
};

// Adds the era that began on 2019-05-01 unless the table already has it. Idempotent.
void addCurrentEra();

// An open query, closed with the object.
struct QueryCloser {
  void operator()(sql_qry* q) const { (void)sqlClose(q); }
};
using QueryPtr = std::unique_ptr<sql_qry, QueryCloser>;

// Opens and executes `sql`. With `logging` every row read goes to the row log, so rows can be
// read again by number in any order; without it rows are read forward only, and long values
// stay whole (the row log gives back only their first 255 bytes). Null (messages printed) on
// failure; *rowsAffected gets the count of a statement without a result.
QueryPtr openQuery(Session& session, const std::string& sql, int32_t* rowsAffected,
                   bool logging = true);
// Applies the --mask options. False (messages printed) when a column is unknown or a mask
// does not compile.
[[nodiscard]] bool applyMasks(sql_qry* q, const std::vector<MaskOption>& masks,
                              const Printer& printer);
// The display name of column `i`: the name the driver gave.
std::string columnName(const sql_qry* q, uint16_t i);

// Makes row `row` current; false when the result has fewer rows (the end is then known).
// On a library failure returns false and sets `failed`.
[[nodiscard]] bool fetchRow(sql_qry* q, uint32_t row, bool& failed);
// Reads ahead until the end of the result is known, `step` rows at a time, calling `progress`
// with the rows read so far after each step. False on failure (abort included).
template <typename Progress>
[[nodiscard]] bool readToEnd(sql_qry* q, uint32_t step, Progress progress);
bool endKnown(const sql_qry* q);
uint32_t rowsKnown(const sql_qry* q);

struct PrintOptions {
  OutputFormat format = OutputFormat::kTable;
  std::optional<std::string> nullText;
  bool rangeFooter = false;  // "rows a-b of N" instead of "(N rows)"
};
// Writes rows `first` to `last` (those that exist) as they are read; false (messages printed)
// on a library failure, a value its mask cannot format, or a failed write.
[[nodiscard]] bool printRows(sql_qry* q, uint32_t first, uint32_t last, const PrintOptions& how,
                             const Printer& printer);
[[nodiscard]] inline bool printRows(sql_qry* q, uint32_t first, uint32_t last, OutputFormat format,
                                    const Printer& printer) {
  return printRows(q, first, last, PrintOptions{format, std::nullopt, false}, printer);
}

// Ctrl-C while reading ahead sets the library's abort flag.
class AbortOnInterrupt {
 public:
  AbortOnInterrupt();
  ~AbortOnInterrupt();
  AbortOnInterrupt(const AbortOnInterrupt&) = delete;
  AbortOnInterrupt& operator=(const AbortOnInterrupt&) = delete;
  static bool interrupted();
  // Forgets an earlier Ctrl-C and clears the library's abort flag.
  static void reset();
};

int runQuery(const QueryOptions& options);
int runBrowse(const QueryOptions& options);
int runSources();
int runDemo();

template <typename Progress>
bool readToEnd(sql_qry* q, uint32_t step, Progress progress) {
  while (!endKnown(q)) {
    uint64_t target = static_cast<uint64_t>(rowsKnown(q)) + step;
    if (sqlReadToRowNum(
            q, target > UINT32_MAX - 1 ? UINT32_MAX - 1 : static_cast<uint32_t>(target)) != 0)
      return false;
    progress(rowsKnown(q));
  }
  return true;
}

}  // namespace ky

#endif
