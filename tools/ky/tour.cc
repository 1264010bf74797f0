// The demo's tour: the connection's profile, values through format masks (also under a
// Japanese setting with its era dates), a jump through 100,000 rows and back from the row log,
// and a statement written back from the query model in the database's dialect.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "demo.h"
#include "ky.h"

namespace ky {

namespace {

constexpr uint32_t kPage = 10;
constexpr uint32_t kReadStep = 8192;

const char* const kOrdersSql =
    "SELECT o.id, c.name, o.ordered_at, o.total FROM orders o, customers c "
    "WHERE c.id = o.customer_id AND o.id IN (1, 700, 1300, 1500, 1900, 2200, 2600, 3000) "
    "ORDER BY o.id";
const char* const kLedgerSql = "SELECT n, amount, booked FROM ledger ORDER BY n";
// The join and the bracketed date literal give dialect() something to show when it prints this
// text beside the driver's and the model's versions.
const char* const kDialectSql =
    "SELECT c.name, o.total FROM customers c, orders o "
    "WHERE c.id = o.customer_id AND o.shipped >= [D 2019-05-01] ORDER BY o.total DESC";

// Settings that print long dates in the Japanese era form and amounts in yen.
const char* const kJapaneseIntl =
    "[Intl]\n"
    "sLongDate=GGN'\xE5\xB9\xB4'M'\xE6\x9C\x88'D'\xE6\x97\xA5'\n"
    "sShortDate=YYYY/MM/DD\n"
    "sDate=/\n"
    "sTime=:\n"
    "iTime=1\n"
    "iTLZero=1\n"
    "sCurrency=\xC2\xA5\n"
    "iCurrency=0\n"
    "iNegCurr=1\n"
    "iCurrDigits=0\n"
    "sThousand=,\n"
    "sDecimal=.\n";

void heading(const Printer& printer, int step, const std::string& title) {
  printer.line("");
  printer.line("== Step " + std::to_string(step) + ": " + title + " ==");
}

// Switches the international settings to a temporary settings file and back.
class IntlSwitch {
 public:
  // Writes the text to a new temporary file, points ZTSQL_WININI at it and calls bcvpfile. If the
  // file cannot be made, path_ stays empty, the environment is untouched and active() is false, so
  // callers must ask it.
  explicit IntlSwitch(const char* iniText) {
    const char* old = std::getenv("ZTSQL_WININI");
    // The value is copied because a later setenv may invalidate the pointer from getenv. The flag
    // tells a variable that was set but empty from one that was not set, so the destructor can
    // restore either state.
    if (old != nullptr) previous_ = old, hadPrevious_ = true;
    std::string dir = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    std::string pattern = dir + "/ky-intl-XXXXXX";
    // mkstemp writes the final name over the X characters, so it needs a writable buffer that ends
    // in a null byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return;
    ::close(fd);
    path_ = name.data();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before bcvpfile is called.
    std::ofstream(path_, std::ios::binary) << iniText;
    ::setenv("ZTSQL_WININI", path_.c_str(), 1);
    (void)bcvpfile();
  }
  ~IntlSwitch() {
    if (path_.empty()) return;
    if (hadPrevious_) {
      ::setenv("ZTSQL_WININI", previous_.c_str(), 1);
    } else {
      ::unsetenv("ZTSQL_WININI");
    }
    (void)bcvpfile();
    ::unlink(path_.c_str());
  }
  // A copy would restore the variable and remove the file a second time, so copying is ruled out.
  IntlSwitch(const IntlSwitch&) = delete;
  IntlSwitch& operator=(const IntlSwitch&) = delete;
  bool active() const { return !path_.empty(); }

 private:
  std::string path_;
  std::string previous_;
  bool hadPrevious_ = false;
};

std::string kindName(uint16_t kind) {
  if (kind == 19) return "19 (a general ODBC database)";
  return std::to_string(kind) + " (a database kind with its own profile)";
}

std::string identifierCaseName(uint16_t value) {
  switch (value) {
    case 1:
      return "upper case";
    case 2:
      return "lower case";
    case 3:
      return "case-sensitive";
    case 4:
      return "mixed case, compared without case";
    default:
      return "unknown (" + std::to_string(value) + ")";
  }
}

// Each kind brings its own leading space, and the closing bracket has one too: static and mixed
// together give "absolute fetches ( static mixed )", and no kind gives "( none named )".
std::string scrollingText(const cmg_capabilities* c) {
  if ((c->capabilityFlags & CMG_CAP_SCROLLABLE) == 0) {
    return "forward only; rows read once are kept in the row log";
  }
  std::string kinds;
  if ((c->capabilityFlags2 & CMG_CAP2_SCROLL_STATIC) != 0) kinds += " static";
  if ((c->capabilityFlags2 & CMG_CAP2_SCROLL_DYNAMIC) != 0) kinds += " dynamic";
  if ((c->capabilityFlags2 & CMG_CAP2_SCROLL_MIXED) != 0) kinds += " mixed";
  return "absolute fetches (" + (kinds.empty() ? std::string(" none named") : kinds) + " )";
}

// Null and empty both become "(none)". The null test matters because a std::string must not be
// built from a null pointer.
std::string text(const char* value) { return value != nullptr && *value ? value : "(none)"; }

void printProfile(const cmg_capabilities* c, const Printer& printer) {
  std::vector<std::vector<std::optional<std::string>>> rows = {
      {"database", text(c->dbmsName)},
      {"data source", text(c->connectedDsn)},
      {"database kind", kindName(c->databaseKind)},
      {"quoting", c->quoteChar != 0
                      ? std::string(1, c->quoteChar) + "name" + std::string(1, c->quoteChar)
                      : "no quote character"},
      {"identifier case", identifierCaseName(c->identifierCase)},
      {"transactions", (c->capabilityFlags2 & CMG_CAP2_TRANSACTIONS) != 0 ? "yes" : "no"},
      {"scrolling", scrollingText(c)},
      {"file based", (c->capabilityFlags2 & CMG_CAP2_FILE_BASED) != 0 ? "yes" : "no"},
  };
  printer.out(renderTable({"property", "value"}, rows));
}

// Runs the orders query once and prints its rows twice, so step 3 starts again at row 1 of the
// same open query. UINT32_MAX as the last row means up to the end of the result.
bool maskedOrders(Session& session) {
  const Printer& printer = session.printer();
  heading(printer, 2, "Orders through format masks (money with grouping, long dates)");
  QueryPtr q = openQuery(session, kOrdersSql, nullptr);
  if (q == nullptr) return false;
  printer.line("Masks: ordered_at \"GL\" (the long date of the settings), total \"$#,##0.00\"");
  if (!applyMasks(q.get(), {{"ordered_at", "GL"}, {"total", "$#,##0.00"}}, printer) ||
      !printRows(q.get(), 1, UINT32_MAX, OutputFormat::kTable, printer)) {
    return false;
  }
  heading(printer, 3, "The same rows under a Japanese setting (era dates, yen)");
  // The switch lasts until the function returns, so the masks and the printing below run under the
  // new settings and step 4 is back under the old ones. Being declared after q, it is undone
  // before the query is closed.
  IntlSwitch japanese(kJapaneseIntl);
  if (!japanese.active()) {
    printer.err("could not write a temporary settings file");
    return false;
  }
  printer.line("Masks: ordered_at \"GL\" (now the era form), total \"GC\" (the currency form)");
  return applyMasks(q.get(), {{"ordered_at", "GL"}, {"total", "GC"}}, printer) &&
         printRows(q.get(), 1, UINT32_MAX, OutputFormat::kTable, printer);
}

bool ledgerJump(Session& session) {
  const Printer& printer = session.printer();
  heading(printer, 4, "The last page of 100,000 rows, and back to the first from the row log");
  QueryPtr q = openQuery(session, kLedgerSql, nullptr);
  if (q == nullptr || !applyMasks(q.get(), {{"amount", "#,##0.00"}, {"booked", "GD"}}, printer)) {
    return false;
  }
  // Ctrl-C during the long read sets the library's abort flag instead of ending the program. The
  // guard covers the rest of this function, including both printed pages.
  AbortOnInterrupt guard;
  if (!readToEnd(q.get(), kReadStep, [](uint32_t) {})) {
    printer.reportErrors();
    return false;
  }
  // rowLimit holds the row count only once the end has been read, so this must follow readToEnd.
  uint32_t total = q->rowLimit;
  printer.line("Read ahead to the end: " + std::to_string(total) + " rows. The last page:");
  // With 100,000 rows this gives 100000 - 10 + 1 = 99991, so rows 99991 to 100000 are shown. For
  // ten rows or fewer the page starts at 1, which also keeps the unsigned subtraction from
  // wrapping.
  uint32_t first = total > kPage ? total - kPage + 1 : 1;
  if (!printRows(q.get(), first, total, OutputFormat::kTable, printer)) return false;
  printer.line(
      "Back to the first page (the driver's cursor is past the end; these come from "
      "the row log):");
  return printRows(q.get(), 1, kPage, OutputFormat::kTable, printer);
}

// Prints three forms of one statement: the text as written, the text the query holds for the
// driver, and the SQL that generateSql builds from the model. The query has already been executed
// by openQuery, so its first rows can be printed at the end.
bool dialect(Session& session) {
  const Printer& printer = session.printer();
  heading(printer, 5, "A statement written back in the database's dialect");
  QueryPtr q = openQuery(session, kDialectSql, nullptr);
  if (q == nullptr) return false;
  unsigned char* generated = nullptr;
  if (q->generateSql(0, &generated) != 0) {
    printer.reportErrors();
    return false;
  }
  printer.line("As written:         " + std::string(kDialectSql));
  printer.line("Sent to the driver: " + text(q->execText));
  printer.line("From the model:     " + std::string(reinterpret_cast<char*>(generated)));
  // The generated text belongs to this function and goes back through the library's own
  // sqlFreeText, after the line above has copied it into a string.
  sqlFreeText(reinterpret_cast<char*>(generated));
  if (!applyMasks(q.get(), {{"total", "$#,##0.00"}}, printer)) return false;
  printer.line("Its first rows:");
  return printRows(q.get(), 1, 3, OutputFormat::kTable, printer);
}

// Takes the database for a demo one if demo_info can be queried and has a first row; the version
// itself is not compared. A failed query, a failed fetch and an empty table all end in the same
// message.
bool checkDemoDatabase(Session& session) {
  QueryPtr q = openQuery(session, "SELECT version FROM demo_info", nullptr);
  bool failed = false;
  if (q == nullptr || !fetchRow(q.get(), 1, failed)) {
    Printer::discardErrors();
    session.printer().err("this database was not made by ky demo; move it away to get a new one");
    return false;
  }
  return true;
}

// The full path of this program, from the system; "" when it cannot say.
std::string ownPath() {
  std::error_code failed;
  // The overload with an error code does not throw, so a system without this link only costs the
  // tour its PATH hint.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  return failed ? std::string() : self.string();
}

}  // namespace

// The check comes first because the later steps query the demo's own tables. The steps run in
// order and the first failure ends the tour, its messages already printed, so the closing hints
// appear only after a full run.
bool runTour(Session& session, const std::string& target) {
  if (!checkDemoDatabase(session)) return false;
  const Printer& printer = session.printer();
  heading(printer, 1, "The connection's profile");
  printProfile(session.connection(), printer);
  if (!maskedOrders(session) || !ledgerJump(session) || !dialect(session)) return false;
  printer.line("");
  std::string self = ownPath();
  std::string ky = "ky";
  if (!self.empty()) {
    std::string dir = std::filesystem::path(self).parent_path().string();
    printer.line("ky is " + self + "; to call it as ky, add its folder to PATH:");
    // The folder is quoted for the shell, while $PATH is printed as it stands, for the user's
    // shell to expand when the line is pasted.
    printer.line("  export PATH=" + shellQuoted(dir) + ":\"$PATH\"");
  }
  printer.line("Try it yourself: " + ky + " query " + target +
               " \"SELECT * FROM orders\" --last 5");
  printer.line("Browse it:       " + ky + " browse " + target + " \"SELECT * FROM ledger\"");
  printer.line("Everything else: " + ky + " --help, and man ky");
  return true;
}

}  // namespace ky
