// Command-line parsing for `ky`.
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "ky.h"

namespace ky {

namespace {

// A row number: decimal digits, 1 to 4294967294.
bool parseRowNumber(const std::string& text, uint32_t& value) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
  if (n == 0 || n >= UINT32_MAX) return false;
  value = static_cast<uint32_t>(n);
  return true;
}

bool parseRows(const std::string& text, QueryOptions& q, std::string& error) {
  size_t dash = text.find('-');
  if (dash == std::string::npos || !parseRowNumber(text.substr(0, dash), q.firstRow) ||
      !parseRowNumber(text.substr(dash + 1), q.lastRow) || q.lastRow < q.firstRow) {
    error = "--rows wants FIRST-LAST, two row numbers from 1 with FIRST <= LAST: '" + text + "'";
    return false;
  }
  return true;
}

bool parseMask(const std::string& text, QueryOptions& q, std::string& error) {
  size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) {
    error = "--mask wants COLUMN=MASK: '" + text + "'";
    return false;
  }
  q.masks.push_back({text.substr(0, eq), text.substr(eq + 1)});
  return true;
}

// One option with its value; false with `error` set when it is not one of ours.
bool takeOption(const std::string& name, const std::string& value, bool browse, QueryOptions& q,
                std::string& error) {
  if (name == "--dsn") {
    q.dsn = value;
  } else if (name == "--connect") {
    q.connect = value;
  } else if (name == "--mask" && !browse) {
    return parseMask(value, q, error);
  } else if (name == "--rows" && !browse) {
    return parseRows(value, q, error);
  } else if (name == "--last" && !browse) {
    uint32_t count = 0;
    if (!parseRowNumber(value, count)) {
      error = "--last wants a row count from 1: '" + value + "'";
      return false;
    }
    q.lastCount = count;
  } else if (name == "--format" && !browse) {
    if (value != "table" && value != "csv") {
      error = "--format is table or csv: '" + value + "'";
      return false;
    }
    q.format = value == "csv" ? OutputFormat::kCsv : OutputFormat::kTable;
  } else {
    error = "unknown option '" + name + "'";
    return false;
  }
  return true;
}

bool parseQueryArgs(const std::vector<std::string>& args, bool browse, QueryOptions& q,
                    std::string& error) {
  bool rowsGiven = false;
  bool sqlGiven = false;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    if (name == "--" && !sqlGiven && i + 1 < args.size()) {
      q.sql = args[++i];  // a statement that itself begins with "--"
      sqlGiven = true;
    } else if (name.rfind("--", 0) == 0) {
      size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.erase(eq);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        error = "option '" + name + "' needs a value";
        return false;
      }
      if (!takeOption(name, value, browse, q, error)) return false;
      if (name == "--rows" || name == "--last") {
        if (rowsGiven) {
          error = "give one of --rows and --last, once";
          return false;
        }
        rowsGiven = true;
      }
    } else if (!sqlGiven) {
      q.sql = name;
      sqlGiven = true;
    } else {
      error = "one SQL statement only (quote it): unexpected '" + name + "'";
      return false;
    }
  }
  if (q.dsn.empty() == q.connect.empty()) {
    error = "give exactly one of --dsn NAME and --connect STRING";
    return false;
  }
  if (!sqlGiven || q.sql.find_first_not_of(" \t\r\n") == std::string::npos) {
    error = "no SQL statement given";
    return false;
  }
  return true;
}

}  // namespace

const char* usageText() {
  return "usage:\n"
         "  ky demo\n"
         "  ky query (--dsn NAME | --connect STRING) SQL [--mask COLUMN=MASK]...\n"
         "           [--rows FIRST-LAST | --last N] [--format table|csv]\n"
         "  ky browse (--dsn NAME | --connect STRING) SQL\n"
         "  ky sources\n";
}

std::optional<Command> parseCommandLine(const std::vector<std::string>& args, std::string& error) {
  if (args.empty()) {
    error = "no command given";
    return std::nullopt;
  }
  Command command;
  command.name = args[0];
  if (command.name == "help" || command.name == "--help" || command.name == "-h") {
    command.name = "help";
    return command;
  }
  if (command.name == "demo" || command.name == "sources") {
    if (args.size() > 1) {
      error = "'" + command.name + "' takes no arguments";
      return std::nullopt;
    }
    return command;
  }
  if (command.name == "query" || command.name == "browse") {
    if (!parseQueryArgs(args, command.name == "browse", command.query, error)) return std::nullopt;
    return command;
  }
  error = "unknown command '" + command.name + "'";
  return std::nullopt;
}

}  // namespace ky
