// The session: the library's environment and one connection, the printer that reports the
// library's messages without ever showing a password, and the start-up era.
#include <signal.h>
#include <strings.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <iostream>

#include "ky.h"

namespace ky {

namespace {

// The value of a connection-string item, without the braces that may enclose it.
std::string itemValue(std::string value) {
  size_t first = value.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  value.erase(0, first);
  if (value.size() >= 2 && value.front() == '{' && value.back() == '}') {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

bool isSecretKey(std::string key) {
  while (!key.empty() && key.back() == ' ') key.pop_back();
  size_t first = key.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  key.erase(0, first);
  return strcasecmp(key.c_str(), "PWD") == 0 || strcasecmp(key.c_str(), "PASSWORD") == 0;
}

std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Replaces the value of every "PWD=" and "PASSWORD=" item (case ignored; a value in braces
// whole) by asterisks, wherever a message quotes a connection string.
std::string blankPasswordItems(std::string text) {
  for (const char* key : {"PWD", "PASSWORD"}) {
    size_t keyLength = std::strlen(key);
    for (size_t at = 0; at + keyLength <= text.size(); ++at) {
      if (strncasecmp(text.c_str() + at, key, keyLength) != 0) continue;
      if (at > 0 && isWordChar(text[at - 1])) continue;
      size_t eq = text.find_first_not_of(' ', at + keyLength);
      if (eq == std::string::npos || text[eq] != '=') continue;
      size_t start = text.find_first_not_of(' ', eq + 1);
      if (start == std::string::npos) start = text.size();
      size_t end = start < text.size() && text[start] == '{' ? text.find('}', start)
                                                             : text.find_first_of("; \t\n", start);
      end = end == std::string::npos ? text.size() : end + (text[end] == '}' ? 1 : 0);
      text.replace(start, end - start, "***");
      at = start + 3;
    }
  }
  return text;
}

std::atomic<bool> interruptSeen{false};
struct sigaction previousAction;

void onInterrupt(int) {
  interruptSeen.store(true);
  kySetAbort(1);
}

}  // namespace

void Printer::addSecretsFrom(const std::string& connectString) {
  size_t start = 0;
  while (start < connectString.size()) {
    size_t eq = connectString.find('=', start);
    if (eq == std::string::npos) break;
    size_t valueStart = connectString.find_first_not_of(' ', eq + 1);
    if (valueStart == std::string::npos) valueStart = connectString.size();
    // A value in braces may hold ';' itself.
    size_t end = valueStart < connectString.size() && connectString[valueStart] == '{'
                     ? connectString.find('}', valueStart)
                     : connectString.find(';', valueStart);
    if (end != std::string::npos && connectString[end] == '}') ++end;
    if (end == std::string::npos) end = connectString.size();
    if (isSecretKey(connectString.substr(start, eq - start))) {
      std::string value = itemValue(connectString.substr(valueStart, end - valueStart));
      if (!value.empty()) secrets_.push_back(value);
    }
    start = connectString.find(';', end);
    start = start == std::string::npos ? connectString.size() : start + 1;
  }
}

std::string Printer::scrub(std::string text, bool message) const {
  for (const std::string& secret : secrets_) {
    // In result rows a very short password would blank out ordinary text, so rows lose only
    // passwords of four or more characters; messages lose every one.
    if (!message && secret.size() < 4) continue;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
      text.replace(at, secret.size(), "***");
    }
  }
  return message ? blankPasswordItems(std::move(text)) : text;
}

void Printer::out(const std::string& text) const {
  std::string clean = scrub(text, false);
  std::fwrite(clean.data(), 1, clean.size(), stdout);
}

void Printer::err(const std::string& text) const {
  std::fflush(stdout);
  std::string clean = scrub("ky: " + text + "\n", true);
  std::fwrite(clean.data(), 1, clean.size(), stderr);
}

int Printer::reportErrors() const {
  int errors = 0;
  uint32_t count = kyErrorCount();
  for (uint32_t i = 0; i < count; ++i) {
    KyErrorInfo info{};
    if (kyErrorGet(i, &info) != 0) break;
    std::string text = info.severity == 1 ? "warning " : "error ";
    text += std::to_string(info.number);
    if (info.sqlState[0] != '\0') text += std::string(" [") + info.sqlState + "]";
    text += ": " + oneLine(info.text != nullptr ? info.text : "");
    err(text);
    if (info.severity != 1) ++errors;
  }
  kyErrorClearAll();
  return errors;
}

void addCurrentEra() {
  static uint16_t poolUsed = 0;
  static const char kName[] = "Reiwa";
  static const char kStart[] = "2019-05-01";
  uint16_t count = bcvGetNumEmp();
  for (uint16_t i = 1; i <= count; ++i) {
    unsigned char name[256] = {};
    unsigned char start[256] = {};
    if (bcvGetEmperor(i, name, start) != 0) continue;
    if (strcasecmp(reinterpret_cast<char*>(name), kName) == 0 ||
        std::strcmp(reinterpret_cast<char*>(start), kStart) == 0) {
      return;
    }
  }
  unsigned char name[sizeof kName];
  unsigned char start[sizeof kStart];
  std::memcpy(name, kName, sizeof kName);
  std::memcpy(start, kStart, sizeof kStart);
  if (bcvAddEmperor(count + 1, name, start, &poolUsed) != 0) kyErrorClearAll();
}

Session::~Session() {
  if (connection_ != nullptr) (void)cmgLogoff(connection_);
  if (environment_ != nullptr) (void)cmgTerm(environment_);
  kyErrorClearAll();
}

bool Session::start() {
  addCurrentEra();
  environment_ = cmgInit(0);
  if (environment_ == nullptr) {
    if (printer_.reportErrors() == 0) printer_.err("the library's environment could not be made");
    return false;
  }
  return true;
}

bool Session::logon(const std::string& dsn, const std::string& connect) {
  printer_.addSecretsFrom(connect);
  connection_ = cmgLogon(environment_, dsn.empty() ? nullptr : dsn.c_str(),
                         connect.empty() ? nullptr : connect.c_str(), 0);
  if (connection_ == nullptr) {
    if (printer_.reportErrors() == 0) printer_.err("logon failed");
    return false;
  }
  Printer::discardErrors();  // warnings of a successful logon are not news
  return true;
}

AbortOnInterrupt::AbortOnInterrupt() {
  interruptSeen.store(false);
  kySetAbort(0);
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previousAction);
}

AbortOnInterrupt::~AbortOnInterrupt() {
  sigaction(SIGINT, &previousAction, nullptr);
  kySetAbort(0);
}

bool AbortOnInterrupt::interrupted() { return interruptSeen.load(); }

void AbortOnInterrupt::reset() {
  interruptSeen.store(false);
  kySetAbort(0);
}

}  // namespace ky
