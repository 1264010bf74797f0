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
#include <vector>

#include "ztsql10/ztsql10.h"
#include "ztsql10/zt_rowcache.h"

namespace ky {

enum class OutputFormat { kTable, kCsv };

struct MaskOption {
  std::string column;  // a column name, or its 1-based number
  std::string mask;
};

// What `ky query` and `ky browse` were asked to do.
struct QueryOptions {
  std::string dsn;      // --dsn NAME
  std::string connect;  // --connect STRING
  std::string sql;
  std::vector<MaskOption> masks;
  uint32_t firstRow = 1;  // --rows FIRST-LAST (1-based, inclusive)
  uint32_t lastRow = UINT32_MAX;
  std::optional<uint32_t> lastCount;  // --last N
  OutputFormat format = OutputFormat::kTable;
};

struct Command {
  std::string name;  // demo, query, browse, sources, help
  QueryOptions query;
};

// Parses argv after the program name. On a usage error returns nullopt and sets `error`.
std::optional<Command> parseCommandLine(const std::vector<std::string>& args, std::string& error);
const char* usageText();

// Writes the tool's output. Every text goes through `scrub`, which replaces the secrets it was
// told about (passwords of connection strings) by asterisks, and in messages also the value
// of any "PWD=..." item.
class Printer {
 public:
  void addSecretsFrom(const std::string& connectString);
  std::string scrub(std::string text, bool message) const;
  void out(const std::string& text) const;  // stdout, as given
  void line(const std::string& text) const { out(text + "\n"); }
  void err(const std::string& text) const;  // stderr, one line
  // Prints the calling thread's error list, one message a line with its number and SQLSTATE,
  // and clears it. Returns the number of errors (warnings not counted).
  int reportErrors() const;
  // Drops the warnings and errors gathered so far without printing them.
  static void discardErrors() { kyErrorClearAll(); }

 private:
  std::vector<std::string> secrets_;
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
// Gives each column its default mask, then applies the caller's --mask options. False
// (messages printed) when a column is unknown or a mask does not compile.
[[nodiscard]] bool applyMasks(sql_qry* q, const std::vector<MaskOption>& masks,
                              const Printer& printer);
// The default mask of a column: "GC" for money, "G" for numbers and dates, none for texts.
const char* defaultMask(const sql_qry_fld* f);
// The display name of column `i`.
std::string columnName(const sql_qry* q, uint16_t i);
// The current row's value of column `i` as text through its mask; nullopt for NULL. A value
// the mask cannot format gives the library's message number in brackets. *cut (when given) is
// set when only the first part of a long value stands in the buffers.
std::optional<std::string> cellText(const sql_qry* q, uint16_t i, bool* cut = nullptr);

// Makes row `row` current; false when the result has fewer rows (the end is then known).
// On a library failure returns false and sets `failed`.
[[nodiscard]] bool fetchRow(sql_qry* q, uint32_t row, bool& failed);
// Reads ahead until the end of the result is known, `step` rows at a time, calling `progress`
// with the rows read so far after each step. False on failure (abort included).
template <typename Progress>
[[nodiscard]] bool readToEnd(sql_qry* q, uint32_t step, Progress progress);
bool endKnown(const sql_qry* q);
uint32_t rowsKnown(const sql_qry* q);

// Prints rows `first` to `last` (those that exist) through the columns' masks; false
// (messages printed) on a library failure.
[[nodiscard]] bool printRows(sql_qry* q, uint32_t first, uint32_t last, OutputFormat format,
                             const Printer& printer);

// Renders rows as an aligned table or as CSV.
std::string renderTable(const std::vector<std::string>& header,
                        const std::vector<std::vector<std::optional<std::string>>>& rows);
std::string renderCsv(const std::vector<std::string>& header,
                      const std::vector<std::vector<std::optional<std::string>>>& rows);
// Display width of UTF-8 text (code points), and a cut to at most `width` of them.
size_t displayWidth(const std::string& text);
std::string fitWidth(const std::string& text, size_t width);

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
