/*
 * Turns failures into entries of the calling thread's error list, whether they start as a driver's
 * return code, a catalogue number or an exception in flight. After a driver call, gather() drains
 * the ODBC error queue into one DriverDiagnostics, reportDiagnostics makes a single entry from it,
 * and the caller then sets or clears the environment's warning flag. SQLError removes each record
 * it returns, so the diagnostics have to be gathered once, before another call on the same handle
 * discards them. The allocation and help helpers at the end stand apart from this path.
 */
#include "frame/frame.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "frame/catalogue.h"
#include "util/failure.h"
#include "util/memory.h"

namespace {

constexpr int32_t kDatabaseErrorSource = 4;
constexpr int32_t kAbortedNativeCode = 4018;
// A driver that never says "no more records" must not hold the caller forever.
constexpr int kMaxDiagnosticRecords = 512;

// kDropTruncation removes just the text of a 01004 record, whose state and native code still
// count; kDropUnsupportedOption skips whole records, so neither their state nor their native code
// reaches the result.
enum class GatherMode { kAll, kDropTruncation, kDropUnsupportedOption };

bool isWarningClass(const char* state) { return state[0] == '0' && state[1] == '1'; }

bool sameState(const char* state, const char* literal) {
  return std::strncmp(state, literal, 5) == 0;
}

void resetRecord(DriverDiagnostics& record) {
  record.text[0] = '\0';
  record.textLength = 0;
  record.nativeError = 0;
  record.recordCount = 0;
  std::memcpy(record.sqlState, "00000", 6);
}

// Reads the records one by one, each appended to the text after the one before, and keeps the
// first SQLSTATE outside class 01 (or the last one when all are of class 01).
int32_t gather(ZtHenv henv, ZtHdbc hdbc, ZtHstmt hstmt, DriverDiagnostics& record,
               GatherMode mode) {
  resetRecord(record);
  int kept = 0;
  bool dropNext = false;
  for (int read = 0; read < kMaxDiagnosticRecords; ++read) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT messageLength = 0;
    // Space left, terminator included. Since added is held to room - 1, textLength stops at 1023
    // and room stays at 1 or more.
    const int room = static_cast<int>(kDiagnosticsTextSize) - record.textLength;
    char* textAt = record.text + record.textLength;
    const SQLRETURN rc =
        SQLError(henv, hdbc, hstmt, state, &native, reinterpret_cast<SQLCHAR*>(textAt),
                 static_cast<SQLSMALLINT>(room), &messageLength);
    if (rc == SQL_NO_DATA_FOUND || rc < 0) break;
    ++record.recordCount;
    const char* stateText = reinterpret_cast<const char*>(state);
    if (mode == GatherMode::kDropUnsupportedOption &&
        (dropNext || sameState(stateText, "IM006") || sameState(stateText, "S1C00"))) {
      // A match drops itself and arms the flag; the following record is dropped whatever its state
      // and disarms it. With S1C00, 01000, S1000 the first two go and S1000 is kept.
      dropNext = !dropNext;
      *textAt = '\0';
      continue;
    }
    // The driver reports the whole length even when it cut the text to the room it had.
    int added = std::clamp<int>(messageLength, 0, std::max(room - 1, 0));
    if (mode == GatherMode::kDropTruncation && sameState(stateText, "01004")) added = 0;
    record.textLength = static_cast<int16_t>(record.textLength + added);
    // Also cuts off a text whose length was just set to zero: the driver has already written it at
    // textAt.
    record.text[record.textLength] = '\0';
    if (record.nativeError == 0) record.nativeError = native;
    // A stored state gives way as long as it is of class 01: the sequence 01000, S1000, 01004
    // leaves S1000.
    if (kept == 0 || isWarningClass(record.sqlState)) std::memcpy(record.sqlState, state, 5);
    record.sqlState[5] = '\0';
    ++kept;
  }
  return sqlStateCode(record.sqlState);
}

void setWarningPosted(cmgInfo* environment, bool posted) {
  if (environment == nullptr) return;
  if (posted) {
    environment->flags |= CMG_FLAG_WARNING_POSTED;
  } else {
    environment->flags &= static_cast<uint16_t>(~CMG_FLAG_WARNING_POSTED);
  }
}

KyError& addCatalogEntry(uint32_t number, uint16_t severity) {
  char text[kCatalogTextSize];
  loadCatalogText(text, number);
  KyErrorList* list = mdsGetPerThreadData(0);
  return KyErrorKeeper::addError(
      list->makeError(static_cast<int32_t>(number), text, severity, 0, 0));
}

HelpViewer helpViewer = nullptr;

}  // namespace

void reportCaughtException() noexcept {
  try {
    // Rethrows the exception being handled so that its type can be told apart here; with none
    // active the language calls std::terminate.
    throw;
  } catch (const std::bad_alloc&) {
    addOutOfMemoryError();
  } catch (const std::length_error&) {
    addOutOfMemoryError();
  } catch (...) {
    try {
      // Making this entry can itself throw, and an exception leaving a noexcept function ends the
      // program, hence the inner try.
      addCatalogError(ZT_MSG_INTERNAL_ERROR);
    } catch (...) {
      addOutOfMemoryError();
    }
  }
}

void reportInvalidHandle() noexcept {
  try {
    addCatalogError(ZT_MSG_INVALID_HANDLE);
  } catch (...) {
    addOutOfMemoryError();
  }
}

KyError& addCatalogError(uint32_t number) { return addCatalogEntry(number, kError); }

KyError& addCatalogWarning(uint32_t number) { return addCatalogEntry(number, kWarning); }

const char* catalogText(uint32_t number) {
  const char* text = catalogLookup(number);
  return text != nullptr ? text : "";
}

int16_t loadCatalogText(char* buffer, uint32_t number) {
  char read[kCatalogReadSize];
  std::strncpy(read, catalogText(number), sizeof read - 1);
  // strncpy writes no terminator when the text fills the space it was given.
  read[sizeof read - 1] = '\0';
  const size_t length = std::min(std::strlen(read), kCatalogTextSize - 1);
  std::memcpy(buffer, read, length);
  buffer[length] = '\0';
  return static_cast<int16_t>(length);
}

int32_t sqlStateCode(const char* sqlState) {
  int32_t code = 0;
  for (int i = 0; i < 5; ++i) {
    const char c = sqlState[i];
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'Z') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'z') {
      digit = c - 'a' + 10;
    }
    // "01004" gives 1 * 46656 + 4 = 46660. The largest value, "ZZZZZ", is 60466175 and fits
    // int32_t. Lower-case letters count like capitals, other characters as zero.
    code = code * 36 + digit;
    // Stops at the terminator so that no byte behind it is read: "01" has reached 36 here and is
    // scaled on to 46656, the code of "01000".
    if (c == '\0') {
      // A short state counts as if padded with zero digits.
      for (++i; i < 5; ++i) code *= 36;
      break;
    }
  }
  return code;
}

int32_t gatherDiagnostics(ZtHenv henv, ZtHdbc hdbc, ZtHstmt hstmt, DriverDiagnostics& record) {
  return gather(henv, hdbc, hstmt, record, GatherMode::kAll);
}

int32_t gatherFetchDiagnostics(ZtHenv henv, ZtHdbc hdbc, ZtHstmt hstmt, DriverDiagnostics& record) {
  return gather(henv, hdbc, hstmt, record, GatherMode::kDropTruncation);
}

int32_t gatherOptionDiagnostics(ZtHenv henv, ZtHdbc hdbc, ZtHstmt hstmt,
                                DriverDiagnostics& record) {
  return gather(henv, hdbc, hstmt, record, GatherMode::kDropUnsupportedOption);
}

void reportDiagnostics(int16_t returnCode, const DriverDiagnostics& record) {
  // Tested first because the catalogue message then stands in for the driver's text and state.
  if (record.nativeError == kAbortedNativeCode) {
    addCatalogError(ZT_MSG_ABORTED);
    return;
  }
  const bool warning = returnCode == SQL_SUCCESS_WITH_INFO;
  KyError* entry = nullptr;
  if (record.nativeError != 0) {
    entry = &addDatabaseError(kDatabaseErrorSource, record.nativeError, record.text,
                              warning ? kWarning : kError);
  } else {
    entry =
        warning ? &addCatalogWarning(ZT_MSG_DRIVER_WARNING) : &addCatalogError(ZT_MSG_DRIVER_ERROR);
    *entry << record.text;
  }
  entry->setSqlState(record.sqlState);
}

ZT_EXTERN_C ZT_EXPORT uint16_t cmgSetDriverError(cmgInfo* environment, ZtHdbc hdbc, ZtHstmt hstmt,
                                                 int16_t returnCode) {
  try {
    switch (returnCode) {
      case SQL_SUCCESS:
        // Plain success leaves the warning flag as an earlier call set it.
        return 0;
      case SQL_INVALID_HANDLE:
        addCatalogError(ZT_MSG_INVALID_HANDLE);
        setWarningPosted(environment, false);
        return 1;
      case SQL_NO_DATA_FOUND:
        // Running out of rows counts as a failure here: the caller gets 1 and an entry in the
        // list.
        addCatalogError(ZT_MSG_END_OF_ROWS);
        setWarningPosted(environment, false);
        return 1;
      default:
        break;
    }
    DriverDiagnostics record;
    gatherDiagnostics(environment != nullptr ? environment->henv : nullptr, hdbc, hstmt, record);
    reportDiagnostics(returnCode, record);
    const bool warning = returnCode == SQL_SUCCESS_WITH_INFO;
    setWarningPosted(environment, warning);
    return warning ? 0 : 1;
  } catch (...) {
    reportCaughtException();
    return 1;
  }
}

// Unlike cmgSetDriverError this lets exceptions out, so it belongs inside a frame such as
// exportedCall.
uint16_t setOptionError(cmgInfo* environment, ZtHdbc hdbc, ZtHstmt hstmt, int16_t returnCode) {
  if (returnCode == SQL_SUCCESS) return 0;
  DriverDiagnostics record;
  gatherOptionDiagnostics(environment != nullptr ? environment->henv : nullptr, hdbc, hstmt,
                          record);
  // Only diagnostics that said "not supported" were dropped: the option counts as set. A
  // failure the driver gave no reason for at all is still a failure.
  if (record.textLength == 0 && (record.recordCount > 0 || returnCode == SQL_SUCCESS_WITH_INFO)) {
    // SQL_ERROR with a single S1C00 record ends here: recordCount is 1 and the text empty, so no
    // entry is added and the warning flag keeps its value.
    return 0;
  }
  reportDiagnostics(returnCode, record);
  const bool warning = returnCode == SQL_SUCCESS_WITH_INFO;
  setWarningPosted(environment, warning);
  return warning ? 0 : 1;
}

void* allocZeroed(size_t size) { return ramAllocZ(size); }

void* allocWithPrefix(size_t size, size_t prefix) {
  // Without this test size + prefix could wrap round to a small block that the caller would then
  // overrun.
  if (size > SIZE_MAX - prefix) return nullptr;
  auto* block = static_cast<unsigned char*>(allocZeroed(size + prefix));
  return block != nullptr ? block + prefix : nullptr;
}

void freeWithPrefix(void* address, size_t prefix) {
  if (address != nullptr) ramFree(static_cast<unsigned char*>(address) - prefix);
}

void reportScanFailure(KyStatus status) {
  if (status == kScanOpenComment) addCatalogError(ZT_MSG_OPEN_COMMENT);
}

void setHelpViewer(HelpViewer viewer) { helpViewer = viewer; }

void showHelpTopic(ZtWindow window, uint32_t helpFileNumber, uint32_t /*captionNumber*/,
                   uint32_t command, uintptr_t data) {
  if (helpViewer == nullptr) return;  // the host has no help viewer
  helpViewer(window, catalogText(helpFileNumber), command, data);
}
