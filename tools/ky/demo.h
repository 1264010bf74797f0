// The demo database: where it lives, its data source, and the statements that fill it.
#ifndef ZTSQL_TOOLS_KY_DEMO_H
#define ZTSQL_TOOLS_KY_DEMO_H

#include <string>
#include <vector>

namespace ky {

constexpr int kDemoVersion = 1;
constexpr const char* kDemoDsn = "ky_demo";

// CREATE and INSERT statements that build the demo database from nothing, in order.
std::vector<std::string> demoStatements();

// The user's data directory for the tool ($XDG_DATA_HOME/ztsql10 or ~/.local/share/ztsql10);
// "" when neither HOME nor XDG_DATA_HOME is set.
std::string demoDataDir();
// The user's own odbc.ini: $ODBCINI, else ~/.odbc.ini.
std::string userOdbcIni();
// True when `iniText` has a section named `name` (case ignored).
bool iniHasSection(const std::string& iniText, const std::string& name);
// The value of `key` in `section` (both without case), trimmed; "" when absent.
std::string iniValue(const std::string& iniText, const std::string& section,
                     const std::string& key);
// The section that registers the demo database, driver given by path.
std::string demoDsnSection(const std::string& databasePath);

// `text` as one word of a POSIX shell: as it is when that is safe, else in single quotes.
std::string shellQuoted(const std::string& text);

class Session;
// Runs the tour on a connection to the demo database; false (messages printed) on failure.
// `target` is what the suggested commands give ky to reach the same database.
bool runTour(Session& session, const std::string& target);

}  // namespace ky

#endif
