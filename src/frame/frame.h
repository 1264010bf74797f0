// The library frame: the message catalogue, the translation of ODBC diagnostics into entries
// of the calling thread's error list, the entry gate and the allocation helpers. Every other
// subsystem reports through this header.
#ifndef ZTSQL_FRAME_FRAME_H
#define ZTSQL_FRAME_FRAME_H

#include <cstddef>
#include <cstdint>
#include <utility>

#include "util/errors.h"
#include "util/scanner.h"
#include "ztsql10/zt_connect.h"

// Longest catalogue text plus its NUL, and the buffer error texts are read through.
constexpr size_t kCatalogTextSize = 256;
constexpr size_t kCatalogReadSize = 512;

// Adds catalogue message `number` as an error (or warning) to the calling thread's list and
// returns it, so that the caller can stream the placeholder values into it.
KyError& addCatalogError(uint32_t number);
KyError& addCatalogWarning(uint32_t number);

// Copies the catalogue text of `number` into `buffer` (kCatalogTextSize bytes) and returns its
// length; a number without text gives "" and 0.
int16_t loadCatalogText(char* buffer, uint32_t number);
// The catalogue text itself, "" for a number without text. Never null.
const char* catalogText(uint32_t number);

// The diagnostic records of one driver call, gathered into one record.
constexpr size_t kDiagnosticsTextSize = 1024;
struct DriverDiagnostics {
  char text[kDiagnosticsTextSize];  // kept texts run together, NUL-terminated
  int32_t nativeError;              // first nonzero native code of the kept records
  int16_t textLength;
  char sqlState[6];     // "00000" before any record
  int16_t recordCount;  // records the driver gave, kept or dropped
};

// The five SQLSTATE characters read as a base-36 number (0-9 worth 0-9, A-Z worth 10-35).
int32_t sqlStateCode(const char* sqlState);

// Gather every diagnostic record of the handles into `record` and return the code of the
// chosen SQLSTATE. Nothing is added to the error list.
int32_t gatherDiagnostics(ZtHenv henv, ZtHdbc hdbc, ZtHstmt hstmt, DriverDiagnostics& record);
// The same, without the texts of 01004 (truncation) records.
int32_t gatherFetchDiagnostics(ZtHenv henv, ZtHdbc hdbc, ZtHstmt hstmt, DriverDiagnostics& record);
// The same, dropping IM006 and S1C00 records and the record after each.
int32_t gatherOptionDiagnostics(ZtHenv henv, ZtHdbc hdbc, ZtHstmt hstmt, DriverDiagnostics& record);

// Turns a gathered record into one entry of the error list.
void reportDiagnostics(int16_t returnCode, const DriverDiagnostics& record);

// The tolerant form of cmgSetDriverError used after option calls: diagnostics that only say
// an option is unsupported count as success.
[[nodiscard]] uint16_t setOptionError(cmgInfo* environment, ZtHdbc hdbc, ZtHstmt hstmt,
                                      int16_t returnCode);

// The gate of every exported operation on an environment, connection or query: call
// enterEnvironment first and return failure when it is nonzero; call leaveEnvironment on every
// way out. EnvironmentGate does both for a scope.
// The gate is a hook: it refuses nothing and takes no lock (inline, so the frame costs nothing
// on the formatting paths).
inline int enterEnvironment(cmgInfo*) { return 0; }
inline void leaveEnvironment(cmgInfo*) {}
class EnvironmentGate {
 public:
  explicit EnvironmentGate(cmgInfo* environment)
      : environment_(environment), refused_(enterEnvironment(environment) != 0) {}
  ~EnvironmentGate() { leaveEnvironment(environment_); }
  EnvironmentGate(const EnvironmentGate&) = delete;
  EnvironmentGate& operator=(const EnvironmentGate&) = delete;
  bool refused() const { return refused_; }

 private:
  cmgInfo* environment_;
  bool refused_;
};

// Reports the exception being handled; call it only inside a catch handler. Running out of
// memory (std::bad_alloc, std::length_error) gives the out-of-memory entry without allocating;
// any other exception gives message 4541, or the out-of-memory entry when that cannot be made.
void reportCaughtException() noexcept;
// Adds message 4525 (the record or handle is not a live one); never throws.
void reportInvalidHandle() noexcept;

// The frame of every exported function: passes the entry gate, runs `body` and returns its
// result; returns `failure` when the gate refuses or when an exception leaves `body` (reported
// by reportCaughtException). Nothing is thrown out of it.
template <typename Result, typename Body>
Result exportedCall(cmgInfo* environment, Result failure, Body&& body) noexcept {
  try {
    EnvironmentGate gate(environment);
    if (gate.refused()) return failure;
    return static_cast<Result>(body());
  } catch (...) {
    reportCaughtException();
    return failure;
  }
}
// The same for an exported function without a result.
template <typename Body>
void exportedAction(cmgInfo* environment, Body&& body) noexcept {
  try {
    EnvironmentGate gate(environment);
    if (gate.refused()) return;
    body();
  } catch (...) {
    reportCaughtException();
  }
}
// The frame of an exported function that needs a record: a null one fails with 4525 at once.
template <typename Result, typename Body>
Result recordCall(const void* record, cmgInfo* environment, Result failure, Body&& body) noexcept {
  if (record == nullptr) {
    reportInvalidHandle();
    return failure;
  }
  return exportedCall(environment, failure, std::forward<Body>(body));
}
// KyScanner::getToken with the scanner's failures reported: an unclosed comment adds message
// 4503. Returns 0 or 1.
void reportScanFailure(KyStatus status);
[[nodiscard]] inline KyStatus scanToken(KyScanner& scanner, KyToken& token, uint16_t searchType) {
  const KyStatus status = scanner.getToken(token, searchType);
  if (status == 0) return 0;
  reportScanFailure(status);
  return 1;
}

// Zero-filled blocks of the utility allocator. allocWithPrefix returns the address `prefix`
// bytes into a block of size + prefix bytes (null on failure); the block is freed through
// freeWithPrefix with the same prefix.
void* allocZeroed(size_t size);
void* allocWithPrefix(size_t size, size_t prefix);
void freeWithPrefix(void* address, size_t prefix);

// The help viewer a host installs; showHelpTopic calls it with the help file's name.
using HelpViewer = void (*)(ZtWindow window, const char* helpFile, uint32_t command,
                            uintptr_t data);
void setHelpViewer(HelpViewer viewer);
void showHelpTopic(ZtWindow window, uint32_t helpFileNumber, uint32_t captionNumber,
                   uint32_t command, uintptr_t data);

#endif
