// Pass-throughs to the driver: information, connection options, tracing, transaction isolation,
// the driver's setup-dialog option and the literals of logical values. Each runs under the
// connection's lock on the main connection handle.
#include <cstring>
#include <new>

#include "connect/options.h"
#include "util/util.h"

namespace {

constexpr SQLUSMALLINT kLockingDuration = 1024;
constexpr SQLUSMALLINT kIsolationExtension = 1040;
constexpr SQLUSMALLINT kSetupDialogOption = 1044;

// Options in this range, both ends included, may be refused by a driver without that counting as
// an error. It covers kIsolationExtension and kSetupDialogOption; kLockingDuration is an
// information type and never passes through here.
bool quietOption(uint16_t option) { return option >= 1040 && option <= 1045; }

// Runs `call` on the main handle under the entry gate and the connection's lock, turning an
// exception into the out-of-memory message.
template <typename Call>
KyStatus onConnection(void* connection, Call call) {
  cmg_capabilities* c = connectionOf(connection);
  if (c == nullptr) return 1;
  // The gate is entered before the lock is taken and, being declared first, is left after the lock
  // is released. A refused gate returns 1 without touching the driver.
  EnvironmentGate gate(c->environment);
  if (gate.refused()) return 1;
  try {
    // The guard sits inside the try block, so the lock is already free when the handler adds its
    // message.
    KyLockGuard guard(c->lock);
    return call(c, static_cast<SQLHDBC>(c->hdbc));
  } catch (const std::bad_alloc&) {
    return outOfMemory();
  }
}

// Takes successful return codes as well as failures, so cmgSetDriverError decides the status for
// both. Callers treat 0 as success.
KyStatus report(cmg_capabilities* c, SQLHDBC hdbc, SQLRETURN rc) {
  return cmgSetDriverError(c->environment, hdbc, nullptr, rc);
}

// The value is either a number or a pointer to text cast to an integer, as SQLSetConnectOption
// takes both through one argument.
KyStatus setOption(cmg_capabilities* c, SQLHDBC hdbc, uint16_t option, SQLULEN value) {
  const SQLRETURN rc = SQLSetConnectOption(hdbc, option, value);
  // A refused quiet option returns 0 and skips report: a failure on option 1041 is dropped, while
  // one on 1046 is reported. A successful quiet option still goes through report.
  if (quietOption(option) && !SQL_SUCCEEDED(rc)) return 0;
  return report(c, hdbc, rc);
}

// Reads the locking duration again after the isolation changed.
void rereadLockingDuration(cmg_capabilities* c, SQLHDBC hdbc) {
  // Writes capabilityFlags2, so it must run under the connection's lock, as it does inside
  // onConnection.
  SQLUSMALLINT duration = 0;
  const SQLRETURN rc = SQLGetInfo(hdbc, kLockingDuration, &duration, sizeof duration, nullptr);
  // Both flags are cleared first, so at most one is set afterwards. A failed call or an answer of
  // 1 selects until-commit, 2 selects for-statement, and another value such as 0 leaves both
  // clear.
  c->capabilityFlags2 &=
      ~static_cast<uint32_t>(CMG_CAP2_LOCK_UNTIL_COMMIT | CMG_CAP2_LOCK_FOR_STATEMENT);
  if (!SQL_SUCCEEDED(rc) || duration == 1)
    c->capabilityFlags2 |= CMG_CAP2_LOCK_UNTIL_COMMIT;
  else if (duration == 2)
    c->capabilityFlags2 |= CMG_CAP2_LOCK_FOR_STATEMENT;
}

}  // namespace

ZT_EXTERN_C ZT_EXPORT KyStatus cmgODBCGetInfo(void* connection, uint16_t infoType, void* buffer,
                                              int16_t bufferLength, int16_t* length) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    return onConnection(connection, [&](cmg_capabilities* c, SQLHDBC hdbc) {
      // A local takes the length because the caller's pointer may be null. It starts at 0, so a
      // call that fails without writing a length stores 0 and not a stray value.
      SQLSMALLINT written = 0;
      const SQLRETURN rc = SQLGetInfo(hdbc, infoType, buffer, bufferLength, &written);
      if (length != nullptr) *length = written;
      return report(c, hdbc, rc);
    });
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgSetDriverTracefile(void* connection, const char* path) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    // Checked before the connection is used, so a null path never reaches the driver as an option
    // value.
    if (path == nullptr) return 1;
    return onConnection(connection, [&](cmg_capabilities* c, SQLHDBC hdbc) {
      return setOption(c, hdbc, SQL_OPT_TRACEFILE, reinterpret_cast<SQLULEN>(path));
    });
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgSetDriverTracing(void* connection, uint16_t on) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    return onConnection(connection, [&](cmg_capabilities* c, SQLHDBC hdbc) {
      return setOption(c, hdbc, SQL_OPT_TRACE, on);
    });
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgSetIsolationLevel(void* connection, uint16_t level) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    return onConnection(connection, [&](cmg_capabilities* c, SQLHDBC hdbc) {
      // The level carries two settings: the low 12 bits go to the standard option and bit 0x1000
      // to the extension. Level 0x1008 sends 8 and then 1; level 2 sends 2 and then 0. The
      // extension's result is ignored, since a driver may not know that option.
      const KyStatus status = setOption(c, hdbc, SQL_TXN_ISOLATION, level & 0x0FFF);
      (void)SQLSetConnectOption(hdbc, kIsolationExtension, (level & 0x1000) != 0 ? 1 : 0);
      // The locking flags follow the isolation level, so they are refreshed only when the driver
      // accepted the new one.
      if (status == 0) rereadLockingDuration(c, hdbc);
      return status;
    });
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgGetIsolationLevel(void* connection, uint16_t* level) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    return onConnection(connection, [&](cmg_capabilities* c, SQLHDBC hdbc) {
      // Starting from zero keeps the bytes that a 4-byte write does not reach defined.
      SQLULEN value = 0;  // drivers write 4 or 8 bytes
      const KyStatus status = report(c, hdbc, SQLGetConnectOption(hdbc, SQL_TXN_ISOLATION, &value));
      if (status == 0 && level != nullptr) *level = static_cast<uint16_t>(value);
      return status;
    });
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgGetSupportedIsolationLevels(void* connection, uint16_t* levels) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    return onConnection(connection, [&](cmg_capabilities* c, SQLHDBC hdbc) {
      SQLUINTEGER mask = 0;
      const KyStatus status =
          report(c, hdbc, SQLGetInfo(hdbc, SQL_TXN_ISOLATION_OPTION, &mask, sizeof mask, nullptr));
      // The driver answers with a 32-bit mask, one bit for each level it supports, and the caller
      // gets its low 16 bits. On failure the caller's variable is left alone.
      if (status == 0 && levels != nullptr) *levels = static_cast<uint16_t>(mask & 0xFFFF);
      return status;
    });
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgGetConnectOption(void* connection, uint16_t option,
                                                   int32_t* value) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    return onConnection(connection, [&](cmg_capabilities* c, SQLHDBC hdbc) {
      // Room for a text-valued option, so that none can write past the value.
      alignas(SQLULEN) char area[SQL_MAX_OPTION_STRING_LENGTH + 16] = {};
      const SQLRETURN rc = SQLGetConnectOption(hdbc, option, area);
      // A refused quiet option counts as success but leaves the caller's value unchanged, so
      // callers should set it to a default beforehand.
      if (quietOption(option) && !SQL_SUCCEEDED(rc)) return KyStatus{0};
      const KyStatus status = report(c, hdbc, rc);
      // For these options the area holds characters, whose bytes make no meaningful number; the
      // caller gets 0 instead.
      const bool textOption = option == SQL_OPT_TRACEFILE || option == SQL_TRANSLATE_DLL ||
                              option == SQL_CURRENT_QUALIFIER;
      if (status == 0 && SQL_SUCCEEDED(rc) && value != nullptr) {
        SQLULEN number = 0;
        // Copying the bytes avoids reading a char array through a pointer of another type. The
        // zeroed area supplies the remaining bytes when the driver writes fewer than a full
        // SQLULEN.
        std::memcpy(&number, area, sizeof number);
        *value = textOption ? 0 : static_cast<int32_t>(number);
      }
      return status;
    });
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgSetConnectOption(void* connection, uint16_t option,
                                                   uint32_t value) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    return onConnection(connection, [&](cmg_capabilities* c, SQLHDBC hdbc) {
      return setOption(c, hdbc, option, value);
    });
  });
}

// The pointer itself travels as the option value. Quiet options are treated as in the numeric
// form, so a refusal of one of them returns 0 here too.
ZT_EXTERN_C ZT_EXPORT KyStatus cmgSetConnectOptionString(void* connection, uint16_t option,
                                                         const char* text) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    return onConnection(connection, [&](cmg_capabilities* c, SQLHDBC hdbc) {
      return setOption(c, hdbc, option, reinterpret_cast<SQLULEN>(text));
    });
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgGetSetupDialogOptions(void* connection, int32_t* value) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    // Set before the driver is asked, so a missing connection, a refused gate and a driver without
    // the option all read as 0. The status is 0 in each of these cases, and the driver's failure
    // is not reported.
    if (value != nullptr) *value = 0;
    (void)onConnection(connection, [&](cmg_capabilities*, SQLHDBC hdbc) {
      SQLULEN read = 0;
      if (SQL_SUCCEEDED(SQLGetConnectOption(hdbc, kSetupDialogOption, &read)) && value != nullptr)
        *value = static_cast<int32_t>(read);
      return KyStatus{0};
    });
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgSetSetupDialogOptions(void* connection, const char* text) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    (void)onConnection(connection, [&](cmg_capabilities* c, SQLHDBC hdbc) {
      // The pair is a local, so its address holds good only during the call. The window is null
      // when the connection has no environment.
      cmgSetupDialogPair pair{c->environment != nullptr ? c->environment->parentWindow : nullptr,
                              text};
      const SQLRETURN rc =
          SQLSetConnectOption(hdbc, kSetupDialogOption, reinterpret_cast<SQLULEN>(&pair));
      // A failure is handed to report, but the exported call still returns 0, so its status says
      // nothing about whether the driver took the text.
      return report(c, hdbc, rc);
    });
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgGetLogicalValSized(void* connection, char value, char* out,
                                                     size_t size) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    if (out == nullptr || size == 0) return 1;
    out[0] = '\0';
    // The fallback is the character itself, used without a connection or when the driver offers no
    // literal. For '1', a driver answering TRUE gives TRUE, while one echoing {L 1} gives 1.
    std::string answer(1, value);
    cmg_capabilities* c = connectionOf(connection);
    try {
      if (c != nullptr && c->hdbc != nullptr) {
        KyLockGuard guard(c->lock);
        // Any character other than '1' asks for the literal of 0. A warning is accepted because
        // strict is false, and the limit of 10 keeps the literal to 9 characters.
        std::string translated;
        // A driver that hands the escape back unchanged has no literal for it.
        if (nativeSql(static_cast<SQLHDBC>(c->hdbc), value == '1' ? "{L 1}" : "{L 0}", 10, false,
                      translated) &&
            !translated.empty() && translated[0] != '{')
          answer = translated;
      }
      // The lock is already released here. Even the one-character fallback needs a size of at
      // least 2 because of the terminator.
      return copyOut(answer, out, size);
    } catch (const std::bad_alloc&) {
      return outOfMemory();
    }
  });
}

// The caller's buffer must hold 10 bytes. That matches the limit used for the driver's literal, so
// a translated answer always fits. The status is dropped and 0 is returned in any case.
ZT_EXTERN_C ZT_EXPORT KyStatus cmgGetLogicalVal(void* connection, char value, char* out) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    (void)cmgGetLogicalValSized(connection, value, out, 10);
    return 0;
  });
}

// This and the two entries below answer 1 without looking at their argument.
ZT_EXTERN_C ZT_EXPORT KyStatus cmgDlgClearOptions(void*) { return 1; }
ZT_EXTERN_C ZT_EXPORT KyStatus cmgDlgSetOptions(void*) { return 1; }
ZT_EXTERN_C ZT_EXPORT KyStatus cmgDlgBox(void*) { return 1; }
