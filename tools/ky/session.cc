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

// Replaces the value of every "PWD=" and "PASSWORD=" item by asterisks: the form in which a
// message quotes a connection string.
std::string blankPasswordItems(std::string text) {
  auto values = passwordValues(text, "; \t\n");
  // Working from the last item to the first keeps the offsets still to be used valid, since a
  // replacement shifts only the text behind it. This relies on the pairs being in ascending order.
  for (auto item = values.rbegin(); item != values.rend(); ++item) {
    text.replace(item->first, item->second - item->first, "***");
  }
  return text;
}

std::atomic<bool> interruptSeen{false};
// One slot for the whole process, so guards must not overlap: an inner one would save onInterrupt
// here, and the outer one would then put that back.
struct sigaction previousAction;

void onInterrupt(int) {
  interruptSeen.store(true);
  kySetAbort(1);
}

}  // namespace

void Printer::setConnectString(const std::string& connectString) {
  connect_ = connectString;
  masked_ = blankPasswordItems(connectString);
}

// The whole connection string is swapped for its masked form first, then password items quoted in
// any other way are blanked. The search resumes behind each replacement, so inserted text is not
// searched again.
std::string Printer::scrub(std::string text) const {
  if (connect_.size() > 1 && connect_ != masked_) {
    for (size_t at = text.find(connect_); at != std::string::npos;
         at = text.find(connect_, at + masked_.size())) {
      text.replace(at, connect_.size(), masked_);
    }
  }
  return blankPasswordItems(std::move(text));
}

void Printer::out(const std::string& text) const { standardOutput().write(text); }

void Printer::err(const std::string& text) const {
  (void)standardOutput().flush();
  // Scrubbing needs the raw characters that connect_ holds, so it runs before visibleText changes
  // them. Line ends become spaces, which keeps a message on one line.
  std::string clean = "ky: " + visibleText(scrub(text), true) + "\n";
  std::fwrite(clean.data(), 1, clean.size(), stderr);
}

// Prints and clears the library's messages and returns how many were not warnings. On 0, start()
// and logon() add a message of their own.
int Printer::reportErrors() const {
  int errors = 0;
  uint32_t count = kyErrorCount();
  for (uint32_t i = 0; i < count; ++i) {
    KyErrorInfo info{};
    if (kyErrorGet(i, &info) != 0) break;
    std::string text = info.severity == 1 ? "warning " : "error ";
    text += std::to_string(info.number);
    if (info.sqlState[0] != '\0') text += std::string(" [") + info.sqlState + "]";
    text += ": " + std::string(info.text != nullptr ? info.text : "");
    err(text);
    if (info.severity != 1) ++errors;
  }
  kyErrorClearAll();
  return errors;
}

// Entries count from 1. A match by name or by start date means the era is there already; otherwise
// it goes in as entry count + 1. A failure to add it is cleared, and start-up goes on.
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
  // The connection was made in the environment, so it is closed first.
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
  // Set before the logon, so that the messages of a failed one are already scrubbed.
  printer_.setConnectString(connect);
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
  // Both flags are cleared before the handler goes in; the other order could wipe out a Ctrl-C
  // that had just arrived.
  interruptSeen.store(false);
  kySetAbort(0);
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previousAction);
}

AbortOnInterrupt::~AbortOnInterrupt() {
  // The handler is put back first, so that a late Ctrl-C cannot set the abort flag again after it
  // is cleared. interruptSeen keeps its value until the next guard or reset().
  sigaction(SIGINT, &previousAction, nullptr);
  kySetAbort(0);
}

bool AbortOnInterrupt::interrupted() { return interruptSeen.load(); }

void AbortOnInterrupt::reset() {
  interruptSeen.store(false);
  kySetAbort(0);
}

}  // namespace ky
