// What the fault-injection driver keeps about the real driver's handles.
//
// The driver hands the real driver's own handles to the driver manager, so every record here
// is keyed by a real handle. It keeps:
//  - per connection handle: its settings (null until it connects), how often each function
//    family was called since it connected, the connection string it received, its
//    driver-specific option values, and whether it is connected;
//  - per statement handle: its connection, its last SQL text, its option values and whether
//    it has an open result;
//  - per connection, a log of the driver-specific options set on it and its statements;
//  - per handle: the injected diagnostic records, which the diagnostic entry points serve
//    instead of the real driver's until the next call on that handle.
// Invariants:
//  1. A handle is in the registry from its allocation until it is freed; a connection's
//     statements leave with its disconnect or its release.
//  2. Counting and faults start when a connection's settings are read (its connect call is
//     call 1 of its family).
//  3. One mutex guards everything; it is never held while the real driver runs.
#ifndef ZTSQL_TESTS_FAULTDRV_FAULT_STATE_H
#define ZTSQL_TESTS_FAULTDRV_FAULT_STATE_H

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "fault_config.h"

namespace ztfault {

class Registry {
 public:
  static Registry& instance();

  void addConnection(SQLHDBC hdbc);
  void addStatement(SQLHSTMT hstmt, SQLHDBC hdbc);
  void removeHandle(void* handle);

  // Reads the settings of `dsn` for `hdbc` and restarts its call counts. Returns "" or what
  // is wrong with a key.
  std::string configure(SQLHDBC hdbc, const std::string& dsn, const std::string& received);
  // False when the settings limit connections to the data source and the limit is reached.
  bool mayConnect(SQLHDBC hdbc);
  void setConnected(SQLHDBC hdbc, bool connected);

  // The settings of the handle's connection; null before it connected. Shared because a
  // caller reads them after the lock is released while another thread may free the handle.
  std::shared_ptr<const FaultConfig> configOf(void* handle);
  std::string receivedConnectString(SQLHDBC hdbc);

  // Clears the handle's injected records, counts the call and returns its fault, if any. An
  // option call (option >= 0) is counted under its option too, and a fault for that option
  // wins over one for the whole function.
  std::optional<Fault> beginCall(void* handle, const std::string& family, int option);
  void clearDiagnostics(void* handle);
  void inject(void* handle, Fault fault);
  // Injected records: the count (-1 when none were injected), record `number` (1-based),
  // and the next one for SQLError, which reads each once.
  int injectedCount(void* handle);
  SQLRETURN injectedReturnCode(void* handle);
  std::optional<DiagRecord> injectedRecord(void* handle, int number);
  std::optional<DiagRecord> nextInjected(void* handle);

  // Driver-specific options 1040 to 1050 of a connection or statement handle.
  void setOption(void* handle, SQLINTEGER option, SQLULEN value, const char* text);
  std::optional<SQLULEN> option(void* handle, SQLINTEGER option);
  // The text last set for the option; nullopt when none was.
  std::optional<std::string> optionText(void* handle, SQLINTEGER option);

  // The option log of the handle's connection: one line per set of options 1040 to 1050 on
  // the connection or its statements, the oldest first, at most kMaxLogLines.
  static constexpr size_t kMaxLogLines = 1000;
  void appendOptionLog(void* handle, std::string line);
  std::string optionLog(SQLHDBC hdbc);

  void setStatementSql(SQLHSTMT hstmt, std::string sql);
  std::string statementSql(SQLHSTMT hstmt);
  SQLHDBC connectionOf(SQLHSTMT hstmt);
  // True when the connection allows fewer active statements than it would have with this one.
  bool connectionBusy(SQLHSTMT hstmt);
  void setResultOpen(SQLHSTMT hstmt, bool open);

 private:
  struct Connection {
    std::shared_ptr<const FaultConfig> config;
    std::string dsn;
    std::string received;
    std::unordered_map<std::string, int> calls;
    std::deque<std::string> optionLog;
    bool connected = false;
  };
  struct Statement {
    SQLHDBC hdbc = nullptr;
    std::string sql;
    bool resultOpen = false;
  };
  struct Injected {
    Fault fault;
    size_t nextForError = 0;
  };
  struct Options {
    std::unordered_map<SQLINTEGER, SQLULEN> values;
    std::unordered_map<SQLINTEGER, std::string> texts;
  };

  void* connectionKey(void* handle);  // a statement's connection, or the handle itself
  void dropStatementsOf(void* hdbc);  // with the lock held

  std::mutex mutex_;
  std::unordered_map<void*, Connection> connections_;
  std::unordered_map<void*, Statement> statements_;
  std::unordered_map<void*, Injected> injected_;
  std::unordered_map<void*, Options> options_;
};

}  // namespace ztfault

#endif
