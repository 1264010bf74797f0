// Command-line parsing for `ky`: commands, their options, and where the SQL comes from.
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "ky.h"

namespace ky {

namespace {

// A row number: decimal digits, 1 to 4294967294.
bool parseRowNumber(const std::string& text, uint32_t& value) {
  // Ten digits are enough for the largest row number and keep strtoull far from overflow. Leading
  // zeros count towards the ten.
  if (text.empty() || text.size() > 10) return false;
  // strtoull would accept leading blanks and a sign, so every character is checked first.
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
  // UINT32_MAX itself is refused, and `value` is written only on success.
  if (n == 0 || n >= UINT32_MAX) return false;
  value = static_cast<uint32_t>(n);
  return true;
}

// Splits at the first dash: "5-9" gives 5 and 9, while "-9", "5-" and "1-2-3" fail because one
// part is not a number. A failure can leave firstRow already set, so the caller must drop `q`.
bool parseRows(const std::string& text, QueryOptions& q, std::string& error) {
  size_t dash = text.find('-');
  if (dash == std::string::npos || !parseRowNumber(text.substr(0, dash), q.firstRow) ||
      !parseRowNumber(text.substr(dash + 1), q.lastRow) || q.lastRow < q.firstRow) {
    error = "--rows wants FIRST-LAST, two row numbers from 1 with FIRST <= LAST: '" + text + "'";
    return false;
  }
  return true;
}

// Splits at the first '=', so the mask may itself contain one. The column name must not be empty,
// but the mask may be. Repeated options add up in the order given.
bool parseMask(const std::string& text, QueryOptions& q, std::string& error) {
  size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) {
    error = "--mask wants COLUMN=MASK: '" + text + "'";
    return false;
  }
  q.masks.push_back({text.substr(0, eq), text.substr(eq + 1)});
  return true;
}

struct FormatName {
  const char* name;
  OutputFormat format;
};
// Names match exactly, case included. The error text in parseFormat lists them by hand, so a new
// format has to be added there too.
constexpr FormatName kFormats[] = {{"table", OutputFormat::kTable},
                                   {"csv", OutputFormat::kCsv},
                                   {"json", OutputFormat::kJson},
                                   {"markdown", OutputFormat::kMarkdown},
                                   {"vertical", OutputFormat::kVertical}};

bool parseFormat(const std::string& value, QueryOptions& q, std::string& error) {
  for (const FormatName& f : kFormats) {
    if (value == f.name) {
      q.format = f.format;
      return true;
    }
  }
  error = "--format is table, csv, json, markdown or vertical: '" + value + "'";
  return false;
}

// An option of `ky query` and `ky browse`: its names, whether it takes a value, whether
// browse has it.
struct OptionSpec {
  const char* longName;
  // Null when the option has no short form; findOption tests for that before comparing.
  const char* shortName;
  bool takesValue;
  bool browse;
};
// An option added here also needs a branch in takeOption, which otherwise accepts it and does
// nothing.
constexpr OptionSpec kOptions[] = {
    {"--dsn", nullptr, true, true},    {"--connect", nullptr, true, true},
    {"--password", "-W", false, true}, {"--file", "-f", true, true},
    {"--mask", nullptr, true, true},   {"--rows", nullptr, true, false},
    {"--last", nullptr, true, false},  {"--format", nullptr, true, false},
    {"--null", nullptr, true, true},   {"--timing", nullptr, false, false},
};

const OptionSpec* findOption(const std::string& name) {
  for (const OptionSpec& o : kOptions) {
    if (name == o.longName || (o.shortName != nullptr && name == o.shortName)) return &o;
  }
  return nullptr;
}

// One option with its value; false with `error` set when the value is not right.
bool takeOption(const OptionSpec& option, const std::string& value, QueryOptions& q,
                std::string& error) {
  // Branches on the long name from the table, so "-f" and "--file" end up in the same place.
  std::string name = option.longName;
  if (name == "--dsn") {
    q.dsn = value;
  } else if (name == "--connect") {
    q.connect = value;
  } else if (name == "--password") {
    q.askPassword = true;
  } else if (name == "--file") {
    q.sqlFile = value;
  } else if (name == "--mask") {
    return parseMask(value, q, error);
  } else if (name == "--rows") {
    // Set before the range is parsed, which does no harm because a bad range ends the whole parse.
    q.rowsGiven = true;
    return parseRows(value, q, error);
  } else if (name == "--last") {
    uint32_t count = 0;
    if (!parseRowNumber(value, count)) {
      error = "--last wants a row count from 1: '" + value + "'";
      return false;
    }
    q.lastCount = count;
  } else if (name == "--format") {
    return parseFormat(value, q, error);
  } else if (name == "--null") {
    q.nullText = value;
  } else if (name == "--timing") {
    q.timing = true;
  }
  return true;
}

bool isHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// Fills `q` from the words after the command name. `sqlGiven` records that a source for the SQL
// was named, whether text, a file or standard input, so that a second one is refused. The checks
// at the end cover what only the complete line can show.
bool parseQueryArgs(const std::vector<std::string>& args, bool browse, QueryOptions& q,
                    std::string& error) {
  bool sqlGiven = false;
  bool rangeGiven = false;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool inlineValue = false;
    // Only the one word after "--" is taken, and options may follow it. A "--" with nothing after
    // it, or after the SQL was given, falls through and is reported as an unknown option.
    if (name == "--" && !sqlGiven && i + 1 < args.size()) {
      q.sql = args[++i];  // a statement that itself begins with "--"
      sqlGiven = true;
      continue;
    }
    if (name == "-" && !sqlGiven) {
      q.sqlFile = "-";  // the statements come from standard input
      sqlGiven = true;
      continue;
    }
    // A second "-" arrives here as well, being shorter than two characters, and gets the same
    // message as a second SQL text.
    if (name.size() < 2 || name[0] != '-') {
      if (sqlGiven) {
        error =
            "one SQL text only (quote it; a batch of statements goes in one text): unexpected '" +
            name + "'";
        return false;
      }
      q.sql = name;
      sqlGiven = true;
      continue;
    }
    // Only long options take an inline value, cut at the first '=': "--null=a=b" gives "a=b".
    // "-f=x" stays whole and is unknown.
    if (size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.erase(eq);
      inlineValue = true;
    }
    const OptionSpec* option = findOption(name);
    // An option that browse lacks gets the same message as one that does not exist.
    if (option == nullptr || (browse && !option->browse)) {
      error = "unknown option '" + name + "'";
      return false;
    }
    if (option->takesValue && !inlineValue) {
      if (i + 1 >= args.size()) {
        error = "option '" + name + "' needs a value";
        return false;
      }
      // The next word is taken as it stands, even when it begins with a dash, so "-f -" names
      // standard input.
      value = args[++i];
    } else if (!option->takesValue && inlineValue) {
      error = "option '" + name + "' takes no value";
      return false;
    }
    if (!takeOption(*option, value, q, error)) return false;
    // Comparing the typed name is enough because neither option has a short form. Giving the same
    // one twice is refused too.
    if (name == "--rows" || name == "--last") {
      if (rangeGiven) {
        error = "give one of --rows and --last, once";
        return false;
      }
      rangeGiven = true;
    }
    // Compares the long name, since the user may have typed "-f".
    if (std::string(option->longName) == "--file") {
      if (sqlGiven) {
        error = "give the SQL once: as text, with -f FILE or as '-' for standard input";
        return false;
      }
      sqlGiven = true;
    }
  }
  // True when both are empty or both are set. An empty value such as "--dsn=" counts as not given.
  if (q.dsn.empty() == q.connect.empty()) {
    error = "give exactly one of --dsn NAME and --connect STRING";
    return false;
  }
  // Text of blanks only is refused here, but the content of a file or of standard input is not
  // looked at.
  if (!sqlGiven || (q.sqlFile.empty() && q.sql.find_first_not_of(" \t\r\n") == std::string::npos)) {
    error = "no SQL statement given";
    return false;
  }
  return true;
}

}  // namespace

// Returns the command, or nullopt with `error` set. Help and version requests come back as
// ordinary commands named "help" and "version", whichever spelling was used.
std::optional<Command> parseCommandLine(const std::vector<std::string>& args, std::string& error) {
  if (args.empty()) {
    error = "no command given";
    return std::nullopt;
  }
  Command command;
  command.name = args[0];
  if (command.name == "help" || isHelp(command.name)) {
    command.name = "help";
    if (args.size() > 1) command.helpFor = args[1];
    return command;
  }
  if (command.name == "--version" || command.name == "version") {
    command.name = "version";
    return command;
  }
  bool known = command.name == "demo" || command.name == "sources" || command.name == "query" ||
               command.name == "browse";
  if (!known) {
    error = "unknown command '" + command.name + "'";
    return std::nullopt;
  }
  // `ky COMMAND --help` anywhere before a lone "--".
  for (size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
    if (isHelp(args[i])) {
      command.helpFor = command.name;
      command.name = "help";
      return command;
    }
  }
  if (command.name == "demo" || command.name == "sources") {
    if (args.size() > 1) {
      error = "'" + command.name + "' takes no arguments";
      return std::nullopt;
    }
    return command;
  }
  // Only query and browse get this far; the flag narrows the options to those browse accepts.
  if (!parseQueryArgs(args, command.name == "browse", command.query, error)) return std::nullopt;
  return command;
}

}  // namespace ky
