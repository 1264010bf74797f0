// The help texts of `ky` and of each command, and its version.
#include "ky.h"

namespace ky {

namespace {

// Holds the help as fixed text blocks, one per subject, which helpText joins in an order chosen by
// topic. Blocks are shared between topics, so an edit to one shows up in each help text that
// includes it. Every block ends with a newline, and the "\n" placed between two blocks makes the
// blank line that separates them.
const char* const kUsage =
    "usage:\n"
    "  ky demo\n"
    "  ky query  (--dsn NAME | --connect STRING) [OPTIONS] (SQL | -f FILE | -)\n"
    "  ky browse (--dsn NAME | --connect STRING) [OPTIONS] (SQL | -f FILE | -)\n"
    "  ky sources\n"
    "  ky --help | ky COMMAND --help | ky --version\n";

// Adjacent literals join without a break, so the run of spaces and the DRIVER example print as one
// line, aligned with the option texts above.
const char* const kConnectHelp =
    "Connecting:\n"
    "  --dsn NAME          a data source of the driver manager (see 'ky sources')\n"
    "  --connect STRING    a connection string, such as \"DSN=sales;UID=alice\" or\n"
    "                      "
    "\"DRIVER=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;Database=f.db\"\n"
    "  -W, --password      ask for the password on the terminal\n"
    "  The password is taken, in this order, from the connection string (ky hides it\n"
    "  from the process list at once), from --password, or from KY_PASSWORD.\n";

const char* const kSqlHelp =
    "The SQL:\n"
    "  SQL                 the statements as one argument; a batch \"SELECT 1; SELECT 2\"\n"
    "                      runs each statement in turn and shows every result\n"
    "  -f, --file FILE     the statements of a file\n"
    "  -                   the statements of standard input\n"
    "  --                  the next argument is the SQL even when it begins with \"--\"\n";

const char* const kQueryOptions =
    "Rows and output (ky query):\n"
    "  --rows FIRST-LAST   rows FIRST to LAST only (row numbers from 1)\n"
    "  --last N            the last N rows (read ahead to the end, then back from the\n"
    "                      row log)\n"
    "  --format FORM       table (default), csv (RFC 4180), json (one object a line),\n"
    "                      markdown or vertical (one line a column)\n"
    "  --null TEXT         the text of a NULL (table: \"(null)\"; csv: empty)\n"
    "  --mask COLUMN=MASK  format a column (name or number from 1) through a mask;\n"
    "                      may be given for several columns\n"
    "  --timing            the time of each statement on standard error\n"
    "  Without a mask every value is written whole: dates as YYYY-MM-DD, timestamps\n"
    "  with their fractions, doubles with all the digits that read back the same.\n"
    "  Rows are written as they are read; a table takes its column widths from its\n"
    "  first 1000 rows.\n";

// The doubled backslash prints as \x; a single one would start a hexadecimal escape in C++. The
// examples name total and ordered_at, which are columns of the demo's orders table, and "3=" shows
// a column chosen by number. Their quotes keep the shell from splitting a mask at a space.
const char* const kMaskHelp =
    "Masks, in short (a mask has up to three sections: positive;negative;zero):\n"
    "  Numbers: 0 a digit always, # a digit when there is one, . the decimal point,\n"
    "  , thousands, $ the currency symbol, % a percentage, E+00 or E-00 an exponent,\n"
    "  \"text\" literal text, \\x the character x. G general number, GF the number form\n"
    "  and GC the currency form of the settings.\n"
    "  Dates: YYYY or YY the year, MM or M the month (MMM, MMMM its name), DD or D the\n"
    "  day (DDDD the weekday), HH or H the hour, MM after an hour (or II) the minute,\n"
    "  SS the second (SS.SSS with fractions), AM/PM; GD short date, GDT with the time,\n"
    "  GL long date, GLT with the time, GT time; GG the era and NN its year.\n"
    "  Examples:  --mask \"total=#,##0.00\"   --mask \"3=0.000E+00\"   --mask \"total=GC\"\n"
    "             --mask \"ordered_at=YYYY-MM-DD HH:MM\"   --mask \"ordered_at=GL\"\n";

const char* const kBrowseKeys =
    "Keys (ky browse):\n"
    "  Up/Down, PgUp/PgDn, Home/End   move by row, by page, to the first or last row\n"
    "  Left/Right                     scroll by column\n"
    "  Enter                          the whole value of the current cell (a pager for\n"
    "                                 long values; q or Esc goes back)\n"
    "  /                              search forward in the rows read so far, then on\n"
    "  n                              search again\n"
    "  Ctrl-C                         stops the current read; never quits\n"
    "  q                              quits\n";

// For the demo, XDG_DATA_HOME counts only when it starts with '/': demoDataDir ignores a relative
// value and falls back to HOME. It also appends /ztsql10, so /data puts the database at
// /data/ztsql10/demo.db.
const char* const kEnvironment =
    "Environment:\n"
    "  KY_PASSWORD         the password, when the connection string has none\n"
    "  ODBCINI, ODBCSYSINI the driver manager's data source and driver files\n"
    "  ZTSQL_WININI        the settings file with the [Intl] section (else\n"
    "                      ~/.config/ztsql10/win.ini, else the locale)\n"
    "  ZTSQL_CODEPAGE      1252, 932 or 65001\n"
    "  XDG_DATA_HOME       where 'ky demo' keeps its database (else ~/.local/share)\n";

// runDemo follows this table: it returns 0 when the tour succeeds and 1 for each failure. Scripts
// can depend on these numbers, so keep text and return values in step.
const char* const kExitCodes =
    "Exit status:\n"
    "  0  success\n"
    "  1  a database error, a value a mask cannot format, a failed write, or Ctrl-C\n"
    "  2  a command line ky does not understand\n";

// The data source name and the paths are written out here, not taken from kDemoDsn or demoDataDir,
// so a change there needs the same change in this text. The path shown is the one used when
// XDG_DATA_HOME gives no absolute directory.
const char* const kDemoHelp =
    "ky demo: makes, once, a small sales company's SQLite database in\n"
    "~/.local/share/ztsql10/demo.db and a data source ky_demo for it in your own\n"
    "~/.odbc.ini (or $ODBCINI), then shows a tour of the library on it. An existing\n"
    "data source ky_demo is never changed.\n";

const char* const kSourcesHelp =
    "ky sources: lists the data sources the driver manager knows, with their\n"
    "descriptions (whole when written to a file or a pipe).\n";

}  // namespace

// Returns the static literal itself, so the caller must not free it and it stays valid for the
// whole run.
const char* usageText() { return kUsage; }

// Matches the topic exactly, case included; an empty or unknown topic falls through to the full
// text at the end instead of failing.
std::string helpText(const std::string& topic) {
  // Being a std::string, this lets each chain below start with a real concatenation; two plain
  // literals or char pointers cannot be added.
  std::string intro = "ky: query databases through the ztsql10 library.\n\n";
  if (topic == "demo") return intro + kUsage + "\n" + kDemoHelp;
  if (topic == "sources") return intro + kUsage + "\n" + kSourcesHelp + "\n" + kEnvironment;
  if (topic == "query") {
    return intro + kUsage + "\n" + kConnectHelp + "\n" + kSqlHelp + "\n" + kQueryOptions + "\n" +
           kMaskHelp + "\n" + kEnvironment + "\n" + kExitCodes;
  }
  if (topic == "browse") {
    // Browse takes only two of the query options, so one line names them in place of the whole
    // kQueryOptions block. That line ends with two newlines because no separator follows it.
    return intro + kUsage + "\n" + kConnectHelp + "\n" + kSqlHelp +
           "  --mask COLUMN=MASK and --null TEXT as for ky query.\n\n" + kBrowseKeys + "\n" +
           kEnvironment + "\n" + kExitCodes;
  }
  // The full text, with each block once; a new block has to be added here as well as under its own
  // topic.
  return intro + kUsage + "\n" + kDemoHelp + "\n" + kConnectHelp + "\n" + kSqlHelp + "\n" +
         kQueryOptions + "\n" + kMaskHelp + "\n" + kBrowseKeys + "\n" + kSourcesHelp + "\n" +
         kEnvironment + "\n" + kExitCodes + "\nThe manual page: man ky\n";
}

std::string versionText() { return std::string("ky ") + KY_VERSION + " (ztsql10)\n"; }

}  // namespace ky
