// The password: kept out of the process list, taken from KY_PASSWORD or asked for on the
// terminal when the connection string has none.
#include <fcntl.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "ky.h"

namespace ky {

namespace {

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// An empty item such as "PWD=;" counts as a password too, so it stops both the prompt and
// KY_PASSWORD.
bool hasPassword(const std::string& connect) { return !passwordValues(connect, ";").empty(); }

// Asks on the controlling terminal without echo. False when there is no terminal.
bool askPassword(std::string& password) {
  // Opens the terminal itself, because standard input may be carrying the SQL text.
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  termios saved{};
  bool haveTermios = ::tcgetattr(fd, &saved) == 0;
  if (haveTermios) {
    termios quiet = saved;
    // Only the echo is turned off; the terminal's other settings stay as they were.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    (void)::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  static const char kPrompt[] = "Password: ";
  (void)!::write(fd, kPrompt, sizeof kPrompt - 1);
  password.clear();
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n' && c != '\r') password.push_back(c);
  // Flushing also discards anything typed after the line end, so it does not reach the next reader
  // of the terminal.
  if (haveTermios) (void)::tcsetattr(fd, TCSAFLUSH, &saved);
  (void)!::write(fd, "\n", 1);
  ::close(fd);
  return true;
}

}  // namespace

std::vector<std::pair<size_t, size_t>> passwordValues(std::string_view text, const char* enders) {
  std::vector<std::pair<size_t, size_t>> found;
  for (const char* key : {"PWD", "PASSWORD"}) {
    size_t keyLength = std::strlen(key);
    for (size_t at = 0; at + keyLength <= text.size(); ++at) {
      if (strncasecmp(text.data() + at, key, keyLength) != 0) continue;
      // The key must start a word, so "OLDPWD=x" is not taken for a password.
      if (at > 0 && isWordChar(text[at - 1])) continue;
      size_t eq = text.find_first_not_of(' ', at + keyLength);
      if (eq == std::string::npos || text[eq] != '=') continue;
      size_t start = eq + 1;
      // A value that opens with a brace runs to the closing one, so a semicolon inside it does not
      // end it. In "DSN=a;PWD=x;" the value is [10, 11); in "PWD={x;y}" it is [4, 9), braces
      // included. Without an end mark the value runs to the end of the text.
      size_t end = start < text.size() && text[start] == '{' ? text.find('}', start)
                                                             : text.find_first_of(enders, start);
      end = end == std::string::npos ? text.size() : end + (text[end] == '}' ? 1 : 0);
      found.emplace_back(start, end);
      at = end;
    }
  }
  // The two keys are searched one after the other, so the places must be sorted to come out in
  // text order.
  std::sort(found.begin(), found.end());
  return found;
}

void hidePasswordsInArgv(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    char* value = nullptr;
    if (std::strcmp(argv[i], "--") == 0) return;  // what follows is SQL
    if (std::strcmp(argv[i], "--connect") == 0 && i + 1 < argc) {
      // Steps over the value as well, so that it is not examined as an option itself.
      value = argv[++i];
    } else if (std::strncmp(argv[i], "--connect=", 10) == 0) {
      value = argv[i] + 10;
    }
    if (value == nullptr) continue;
    // Overwrites in place and keeps the length, so the terminating zero and the arguments that
    // follow are untouched. The caller must have copied the arguments before this.
    for (auto [start, end] : passwordValues(value, ";"))
      std::memset(value + start, '*', end - start);
  }
}

bool connectionString(const QueryOptions& options, std::string& out, std::string& error) {
  std::string base = options.connect.empty() ? "DSN=" + options.dsn : options.connect;
  // When only a data source name was given and no password gets added, `out` stays empty.
  out = options.connect;
  if (hasPassword(base)) return true;
  std::string password;
  // A request to be asked wins over KY_PASSWORD, which is then not looked at.
  if (options.askPassword) {
    if (!askPassword(password)) {
      error = "--password needs a terminal to ask on; set KY_PASSWORD instead";
      return false;
    }
  } else if (const char* fromEnv = std::getenv("KY_PASSWORD"); fromEnv != nullptr) {
    password = fromEnv;
  }
  if (password.empty()) return true;
  // Within braces the first "}" ends the value, so such a password would be cut short.
  if (password.find('}') != std::string::npos) {
    error = "a password holding '}' cannot be written into a connection string";
    return false;
  }
  // Braces are added only when a character needs them: for the source "sales", the password "abc"
  // gives "DSN=sales;PWD=abc" and "a;b" gives "DSN=sales;PWD={a;b}".
  bool plain = password.find_first_of(";{= ") == std::string::npos;
  if (!base.empty() && base.back() != ';') base += ';';
  out = base + "PWD=" + (plain ? password : "{" + password + "}");
  return true;
}

}  // namespace ky
