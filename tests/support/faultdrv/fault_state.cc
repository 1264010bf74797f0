/*
 * Keeps the driver's bookkeeping for handles in maps guarded by one mutex. A connection is added,
 * configured and then marked connected; a statement stores its connection's handle, which
 * connectionKey follows so that a call on either kind of handle reaches the same settings, counts
 * and log. beginCall counts a call and picks its fault, inject stores a fault's records, and the
 * diagnostic readers serve them until beginCall or clearDiagnostics erases them. The private
 * helpers take no lock themselves, because the mutex is not recursive and their callers already
 * hold it.
 */
#include "fault_state.h"

#include <cstring>

namespace ztfault {

Registry& Registry::instance() {
  static Registry registry;
  return registry;
}

void Registry::addConnection(SQLHDBC hdbc) {
  std::lock_guard lock(mutex_);
  // Assigning replaces a leftover entry, so a handle value that is used again starts without
  // settings, counts or log.
  connections_[hdbc] = Connection{};
}

void Registry::addStatement(SQLHSTMT hstmt, SQLHDBC hdbc) {
  std::lock_guard lock(mutex_);
  statements_[hstmt] = Statement{hdbc, {}, false};
}

// Takes either kind of handle: erasing an absent key does nothing, so the caller need not say
// which it is. Statements are matched by the stored handle value, which still works once the
// connection's own entry is gone.
void Registry::removeHandle(void* handle) {
  std::lock_guard lock(mutex_);
  if (connections_.erase(handle) != 0) dropStatementsOf(handle);
  statements_.erase(handle);
  injected_.erase(handle);
  options_.erase(handle);
}

void Registry::dropStatementsOf(void* hdbc) {
  for (auto it = statements_.begin(); it != statements_.end();) {
    if (it->second.hdbc != hdbc) {
      ++it;
      continue;
    }
    // The side maps go first because their key is read through the iterator, which the erase from
    // statements_ invalidates.
    injected_.erase(it->first);
    options_.erase(it->first);
    it = statements_.erase(it);
  }
}

std::string Registry::configure(SQLHDBC hdbc, const std::string& dsn, const std::string& received) {
  auto config = std::make_shared<FaultConfig>();
  // The settings are read before the lock is taken, so other threads do not wait for it. An empty
  // dsn gives default settings, not null ones.
  std::string problem = dsn.empty() ? "" : loadFaultConfig(dsn, *config);
  std::lock_guard lock(mutex_);
  Connection& connection = connections_[hdbc];
  connection.dsn = dsn;
  connection.received = received;
  connection.calls.clear();
  // A bad key leaves the settings null, which turns off counting, faults and limits for this
  // connection, though its dsn and received string are kept.
  connection.config = problem.empty() ? std::move(config) : nullptr;
  return problem;
}

bool Registry::mayConnect(SQLHDBC hdbc) {
  std::lock_guard lock(mutex_);
  auto self = connections_.find(hdbc);
  if (self == connections_.end() || !self->second.config) return true;
  int limit = self->second.config->maxConnections;
  if (limit == 0) return true;
  // Counts the connected handles with the same dsn against this handle's own limit. With a limit
  // of 2, one open connection lets another in and two refuse it.
  int open = 0;
  for (const auto& [handle, connection] : connections_) {
    if (connection.connected && connection.dsn == self->second.dsn) ++open;
  }
  return open < limit;
}

void Registry::setConnected(SQLHDBC hdbc, bool connected) {
  std::lock_guard lock(mutex_);
  auto found = connections_.find(hdbc);
  if (found != connections_.end()) found->second.connected = connected;
  // Disconnecting frees the connection's statements in the real driver.
  if (!connected) dropStatementsOf(hdbc);
}

// An unknown handle comes back unchanged, and the caller's lookup in connections_ then finds
// nothing.
void* Registry::connectionKey(void* handle) {
  auto statement = statements_.find(handle);
  return statement == statements_.end() ? handle : statement->second.hdbc;
}

std::shared_ptr<const FaultConfig> Registry::configOf(void* handle) {
  std::lock_guard lock(mutex_);
  auto found = connections_.find(connectionKey(handle));
  return found == connections_.end() ? nullptr : found->second.config;
}

std::string Registry::receivedConnectString(SQLHDBC hdbc) {
  std::lock_guard lock(mutex_);
  auto found = connections_.find(hdbc);
  return found == connections_.end() ? "" : found->second.received;
}

std::optional<Fault> Registry::beginCall(void* handle, const std::string& family, int option) {
  std::lock_guard lock(mutex_);
  // Old records go before the settings are looked up, so they vanish even when the connection has
  // none.
  injected_.erase(handle);
  auto found = connections_.find(connectionKey(handle));
  if (found == connections_.end() || !found->second.config) return std::nullopt;
  Connection& connection = found->second;
  const Fault* fault = nullptr;
  if (option >= 0) {
    const std::string ofOption = optionFamily(family, option);
    // The option has its own counter. If the third SQLSetConnectOption call is the first for
    // option 1041, "SQLSetConnectOption@1041" stands at 1 and "SQLSetConnectOption" at 3.
    fault = connection.config->faultFor(ofOption, ++connection.calls[ofOption]);
  }
  // Runs even when the option already has a fault; otherwise the function's call numbers would
  // fall behind and later faults would hit the wrong call.
  const Fault* ofFunction = connection.config->faultFor(family, ++connection.calls[family]);
  if (fault == nullptr) fault = ofFunction;
  // Returns a copy, since the pointer leads into settings that may be released after the lock is.
  return fault == nullptr ? std::nullopt : std::optional<Fault>(*fault);
}

void Registry::clearDiagnostics(void* handle) {
  std::lock_guard lock(mutex_);
  injected_.erase(handle);
}

void Registry::inject(void* handle, Fault fault) {
  std::lock_guard lock(mutex_);
  // Replaces earlier records and restarts the SQLError cursor. A fault without records is stored
  // too, so injectedCount gives 0 for it rather than -1.
  injected_[handle] = Injected{std::move(fault), 0};
}

int Registry::injectedCount(void* handle) {
  std::lock_guard lock(mutex_);
  auto found = injected_.find(handle);
  return found == injected_.end() ? -1 : static_cast<int>(found->second.fault.records.size());
}

SQLRETURN Registry::injectedReturnCode(void* handle) {
  std::lock_guard lock(mutex_);
  auto found = injected_.find(handle);
  return found == injected_.end() ? SQL_SUCCESS : found->second.fault.returnCode;
}

std::optional<DiagRecord> Registry::injectedRecord(void* handle, int number) {
  std::lock_guard lock(mutex_);
  auto found = injected_.find(handle);
  // Number 0 would pass the size check and index before the first record, so it is refused here.
  // With two records, 1 and 2 are served and 3 gives nullopt.
  if (found == injected_.end() || number < 1 ||
      static_cast<size_t>(number) > found->second.fault.records.size()) {
    return std::nullopt;
  }
  return found->second.fault.records[number - 1];
}

std::optional<DiagRecord> Registry::nextInjected(void* handle) {
  std::lock_guard lock(mutex_);
  auto found = injected_.find(handle);
  if (found == injected_.end()) return std::nullopt;
  Injected& injected = found->second;
  // Records that were read stay stored, so injectedCount and injectedRecord do not change as this
  // cursor moves on.
  if (injected.nextForError >= injected.fault.records.size()) return std::nullopt;
  return injected.fault.records[injected.nextForError++];
}

void Registry::setOption(void* handle, SQLINTEGER option, SQLULEN value, const char* text) {
  std::lock_guard lock(mutex_);
  Options& options = options_[handle];
  options.values[option] = value;
  // A null text leaves the text set earlier in place.
  if (text != nullptr) options.texts[option] = text;
}

std::optional<SQLULEN> Registry::option(void* handle, SQLINTEGER option) {
  std::lock_guard lock(mutex_);
  auto found = options_.find(handle);
  if (found != options_.end()) {
    auto value = found->second.values.find(option);
    if (value != found->second.values.end()) return value->second;
  }
  // A value set on this very handle wins; next comes the starting value from the connection's
  // settings. A statement does not see values set on its connection.
  auto connection = connections_.find(connectionKey(handle));
  if (connection != connections_.end() && connection->second.config) {
    const auto& starting = connection->second.config->optionValues;
    auto value = starting.find(option);
    if (value != starting.end()) return value->second;
  }
  return std::nullopt;
}

std::optional<std::string> Registry::optionText(void* handle, SQLINTEGER option) {
  std::lock_guard lock(mutex_);
  auto found = options_.find(handle);
  if (found == options_.end()) return std::nullopt;
  auto text = found->second.texts.find(option);
  if (text == found->second.texts.end()) return std::nullopt;
  return text->second;
}

void Registry::appendOptionLog(void* handle, std::string line) {
  std::lock_guard lock(mutex_);
  auto found = connections_.find(connectionKey(handle));
  if (found == connections_.end()) return;
  std::deque<std::string>& log = found->second.optionLog;
  log.push_back(std::move(line));
  // Trimming after the append keeps the newest line: the 1001st pushes out the first.
  if (log.size() > kMaxLogLines) log.pop_front();
}

std::string Registry::optionLog(SQLHDBC hdbc) {
  std::lock_guard lock(mutex_);
  auto found = connections_.find(hdbc);
  std::string text;
  if (found == connections_.end()) return text;
  for (const std::string& line : found->second.optionLog) text += line + "\n";
  return text;
}

void Registry::setStatementSql(SQLHSTMT hstmt, std::string sql) {
  std::lock_guard lock(mutex_);
  auto found = statements_.find(hstmt);
  if (found != statements_.end()) found->second.sql = std::move(sql);
}

std::string Registry::statementSql(SQLHSTMT hstmt) {
  std::lock_guard lock(mutex_);
  auto found = statements_.find(hstmt);
  return found == statements_.end() ? "" : found->second.sql;
}

SQLHDBC Registry::connectionOf(SQLHSTMT hstmt) {
  std::lock_guard lock(mutex_);
  auto found = statements_.find(hstmt);
  return found == statements_.end() ? nullptr : found->second.hdbc;
}

bool Registry::connectionBusy(SQLHSTMT hstmt) {
  std::lock_guard lock(mutex_);
  auto self = statements_.find(hstmt);
  if (self == statements_.end()) return false;
  auto connection = connections_.find(self->second.hdbc);
  if (connection == connections_.end() || !connection->second.config) return false;
  int limit = connection->second.config->maxActiveStatements;
  if (limit == 0) return false;
  // The statement's own open result is left out, so running it again does not block itself. With a
  // limit of 1, one other open result makes the connection busy.
  int active = 0;
  for (const auto& [handle, statement] : statements_) {
    if (handle != hstmt && statement.hdbc == self->second.hdbc && statement.resultOpen) ++active;
  }
  return active >= limit;
}

void Registry::setResultOpen(SQLHSTMT hstmt, bool open) {
  std::lock_guard lock(mutex_);
  auto found = statements_.find(hstmt);
  if (found != statements_.end()) found->second.resultOpen = open;
}

}  // namespace ztfault
