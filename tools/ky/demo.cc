// `ky demo`: makes the demo database once (in the user's data directory), registers a data
// source for it in the user's own odbc.ini when none of that name exists, and runs the tour.
#include "demo.h"

#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "ky.h"

namespace ky {

namespace {

std::string envText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Makes `dir` and its missing parents (mode 0700); false with `error` set on failure.
bool makeDirs(const std::string& dir, std::string& error) {
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot make the directory " + part + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A connection string for the SQLite file `path`, the driver named by its path. The path
// goes in as a value, so characters that end or brace a value are refused.
bool sqliteConnectString(const std::string& path, std::string& out, std::string& error) {
  if (path.find_first_of(";{}=") != std::string::npos) {
    error = "the demo database path may not hold ';', '=', '{' or '}': " + path;
    return false;
  }
  out = std::string("DRIVER=") + KY_SQLITE_DRIVER + ";Database=" + path;
  return true;
}

// Builds the database in a side file and moves it into place only when it is complete, so an
// interrupted first run leaves nothing half-made behind.
bool buildDatabase(const std::string& path, Printer& printer) {
  std::string part = path + ".part";
  ::unlink(part.c_str());
  std::string connect;
  std::string error;
  if (!sqliteConnectString(part, connect, error)) {
    printer.err(error);
    return false;
  }
  {
    Session session(printer);
    if (!session.start() || !session.logon("", connect)) return false;
    for (const std::string& statement : demoStatements()) {
      if (sqlXExecDirect(session.connection(), statement.c_str()) != 0) {
        printer.reportErrors();
        ::unlink(part.c_str());
        return false;
      }
    }
    Printer::discardErrors();
  }
  if (::rename(part.c_str(), path.c_str()) != 0) {
    printer.err("cannot move the new database into place: " + std::string(std::strerror(errno)));
    ::unlink(part.c_str());
    return false;
  }
  return true;
}

bool dataSourceKnown(Session& session, const std::string& name) {
  uint16_t direction = 2;  // SQL_FETCH_FIRST
  for (;;) {
    char found[256] = {};
    char description[512] = {};
    int16_t a = 0;
    int16_t b = 0;
    if (cmgSources(session.environment(), direction, found, sizeof found, &a, description,
                   sizeof description, &b) != 0 ||
        found[0] == '\0') {
      Printer::discardErrors();
      return false;
    }
    if (strcasecmp(found, name.c_str()) == 0) return true;
    direction = 1;  // SQL_FETCH_NEXT
  }
}

// Adds the demo's data source to the user's odbc.ini unless a data source of that name is
// known already; an existing entry is never changed. True when the user's file has the demo's
// data source for `database` (added now or by an earlier run).
bool registerDataSource(Session& session, const std::string& database, Printer& printer) {
  std::string ini = userOdbcIni();
  std::string text = fileExists(ini) ? readFile(ini) : std::string();
  if (iniHasSection(text, kDemoDsn) || dataSourceKnown(session, kDemoDsn)) {
    printer.line(std::string("Data source ") + kDemoDsn + " exists already; it is left as it is.");
    if (iniValue(text, kDemoDsn, "Database") == database) return true;
    printer.line(
        std::string("It does not name this demo database, so the commands below name the "
                    "database by a connection string instead."));
    return false;
  }
  std::ofstream out(ini, std::ios::app | std::ios::binary);
  if (!text.empty() && text.back() != '\n') out << "\n";
  out << demoDsnSection(database);
  out.close();
  if (!out) {
    printer.err("could not add data source " + std::string(kDemoDsn) + " to " + ini);
    return false;
  }
  printer.line(std::string("Added data source ") + kDemoDsn + " to " + ini + ".");
  return true;
}

}  // namespace

std::string shellQuoted(const std::string& text) {
  if (text.find_first_not_of(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-./=:") ==
      std::string::npos) {
    return text;
  }
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string demoDataDir() {
  std::string data = envText("XDG_DATA_HOME");
  if (!data.empty() && data[0] == '/') return data + "/ztsql10";
  std::string home = envText("HOME");
  if (home.empty()) return std::string();
  return home + "/.local/share/ztsql10";
}

// The file the driver manager reads user data sources from: ODBCINI, else .odbc.ini in the
// account's home directory as the password database gives it (not $HOME, which it ignores).
std::string userOdbcIni() {
  std::string named = envText("ODBCINI");
  if (!named.empty()) return named;
  const passwd* account = getpwuid(getuid());
  if (account != nullptr && account->pw_dir != nullptr && account->pw_dir[0] != '\0') {
    return std::string(account->pw_dir) + "/.odbc.ini";
  }
  return envText("HOME") + "/.odbc.ini";
}

namespace {

std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The section name of a "[name]" line, or nullopt for any other line.
std::optional<std::string> sectionOf(const std::string& line) {
  std::string text = trimmed(line);
  if (text.size() < 2 || text.front() != '[' || text.find(']') == std::string::npos) {
    return std::nullopt;
  }
  return text.substr(1, text.find(']') - 1);
}

}  // namespace

bool iniHasSection(const std::string& iniText, const std::string& name) {
  std::istringstream lines(iniText);
  std::string line;
  while (std::getline(lines, line)) {
    std::optional<std::string> section = sectionOf(line);
    if (section && strcasecmp(section->c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

std::string iniValue(const std::string& iniText, const std::string& section,
                     const std::string& key) {
  std::istringstream lines(iniText);
  std::string line;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (std::optional<std::string> name = sectionOf(line)) {
      inside = strcasecmp(name->c_str(), section.c_str()) == 0;
      continue;
    }
    size_t eq = line.find('=');
    if (inside && eq != std::string::npos &&
        strcasecmp(trimmed(line.substr(0, eq)).c_str(), key.c_str()) == 0) {
      return trimmed(line.substr(eq + 1));
    }
  }
  return std::string();
}

std::string demoDsnSection(const std::string& databasePath) {
  return std::string("[") + kDemoDsn + "]\n" +
         "Description = ky demo database (a small sales company)\n" +
         "Driver = " + KY_SQLITE_DRIVER + "\n" + "Database = " + databasePath + "\n";
}

int runDemo() {
  Printer printer;
  std::string dir = demoDataDir();
  std::string error;
  if (dir.empty()) {
    printer.err("neither HOME nor XDG_DATA_HOME is set: no place for the demo database");
    return 1;
  }
  if (!makeDirs(dir, error)) {
    printer.err(error);
    return 1;
  }
  std::string database = dir + "/demo.db";
  if (fileExists(database)) {
    printer.line("Using the demo database at " + database + ".");
  } else {
    printer.line("Making the demo database at " + database + " ...");
    if (!buildDatabase(database, printer)) return 1;
  }
  Session session(printer);
  std::string connect;
  if (!sqliteConnectString(database, connect, error)) {
    printer.err(error);
    return 1;
  }
  if (!session.start()) return 1;
  // Through the data source when it is the demo's own, so the profile sees its name.
  std::string target = "--connect " + shellQuoted(connect);
  if (registerDataSource(session, database, printer)) {
    connect = std::string("DSN=") + kDemoDsn;
    target = std::string("--dsn ") + kDemoDsn;
  }
  if (!session.logon("", connect)) return 1;
  return runTour(session, target) ? 0 : 1;
}

}  // namespace ky
