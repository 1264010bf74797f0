// Finding connections again and the current connection of the caller's slot.
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>

#include "connect/connect.h"
#include "platform/platform.h"
#include "util/lock.h"

namespace {

// Reads the mask through the record's own environment, so the answer holds for the slot set there
// at the time of the call and can change after cmgSetSlot.
bool loggedOn(const cmg_capabilities* c) {
  return (c->slotsLoggedOn & slotBit(c->environment)) != 0;
}

// Does the extension (without its dot) match an item of the pattern ("*.a,*.b;*.c")?
bool patternHasExtension(const char* pattern, std::string_view extension) {
  std::string_view items(pattern);
  // Splits the pattern in place, without copies. With "*.dbf,*.db;*.csv" and the extension "DB",
  // the first item becomes "dbf" and fails on length, then the second becomes "db" and matches.
  while (!items.empty()) {
    size_t end = items.find_first_of(",;");
    std::string_view item = items.substr(0, end);
    if (item.size() >= 2 && item.substr(0, 2) == "*.") item.remove_prefix(2);
    // The views are not null-terminated, so the lengths are compared first and then bound
    // strncasecmp. Without the length test "db" would match the start of "dbf".
    if (item.size() == extension.size() &&
        strncasecmp(item.data(), extension.data(), item.size()) == 0) {
      return true;
    }
    // The last item has no separator after it. Going on would compute npos + 1, which wraps to 0,
    // so nothing would be removed and the loop would not end.
    if (end == std::string_view::npos) break;
    items.remove_prefix(end + 1);
  }
  return false;
}

// The extension is what follows the last dot, so "a.b.csv" is looked up as "csv". A text without a
// dot finds nothing.
cmg_capabilities* findByFileName(cmgInfo* environment, const char* text) {
  const char* dot = std::strrchr(text, '.');
  if (dot == nullptr) return nullptr;
  std::string_view extension(dot + 1);
  cmg_capabilities* current = nullptr;
  for (cmg_capabilities* c = environment->connections; c != nullptr; c = c->next) {
    if ((c->slotsCurrent & slotBit(environment)) != 0) {
      current = c;
      break;
    }
  }
  // Several connections may share an extension. The slot's current one wins; only if it does not
  // fit does the order of the list decide.
  if (current != nullptr && current->filePattern != nullptr &&
      patternHasExtension(current->filePattern, extension)) {
    return current;
  }
  for (cmg_capabilities* c = environment->connections; c != nullptr; c = c->next) {
    if (c->filePattern != nullptr && patternHasExtension(c->filePattern, extension)) return c;
  }
  return nullptr;
}

// The display name: the name alone for connection 1, else name, number, "-" and server part.
bool matchesDisplayName(const cmg_capabilities* c, const std::string& wanted, bool fromDsn) {
  // The caller must pass the wanted text in upper case, since name and server part are raised
  // before the comparison. With name "Sales", number 2 and server "srv1", "SALES2-SRV1" leaves the
  // rest "2-SRV1"; taking off the tail "-SRV1" leaves "2", which equals the number.
  const char* base = (!fromDsn && c->dataSourceName != nullptr && c->dataSourceName[0] != '\0')
                         ? c->dataSourceName
                         : c->connectedDsn;
  if (base == nullptr) return false;
  std::string name = upperCopy(base);
  std::string server = upperCopy(c->serverName != nullptr     ? c->serverName
                                 : c->connectedDsn != nullptr ? c->connectedDsn
                                                              : "");
  if (wanted.compare(0, name.size(), name) != 0) return false;
  std::string rest = wanted.substr(name.size());
  if (rest.empty()) return c->connectionNumber == 1;
  if (c->connectionNumber == 1) return false;
  std::string tail = "-" + server;
  // The rest must be longer than the tail, so that at least one character remains for the number
  // and the subtraction cannot wrap around.
  if (rest.size() <= tail.size() ||
      rest.compare(rest.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  // The number is compared as text, so "02" does not find connection 2.
  return rest.substr(0, rest.size() - tail.size()) == std::to_string(c->connectionNumber);
}

// Sets the process's current directory from the driver's qualifier of a file-based connection.
[[nodiscard]] int synchroniseDirectory(cmg_capabilities* c) {
  // Without this flag the direction is reversed: the process's directory is handed to the driver
  // as its qualifier, and a refusal by the driver is ignored.
  if ((c->capabilityFlags2 & CMG_CAP2_DATA_LOCATION_GIVEN) == 0) {
    std::error_code error;
    std::string cwd = std::filesystem::current_path(error).string();
    if (!error) {
      SQLSetConnectOption(c->hdbc, SQL_CURRENT_QUALIFIER, reinterpret_cast<SQLULEN>(cwd.c_str()));
    }
    return 0;
  }
  char qualifier[SQL_MAX_OPTION_STRING_LENGTH + 1] = {};
  // No qualifier to follow is not an error; the process's directory then stays as it is.
  if (!SQL_SUCCEEDED(SQLGetConnectOption(c->hdbc, SQL_CURRENT_QUALIFIER, qualifier)) ||
      qualifier[0] == '\0') {
    return 0;
  }
  std::string path = qualifier;
  if ((c->capabilityFlags2 & CMG_CAP2_FILE_IS_QUALIFIER) != 0) {
    std::string extension = c->filePattern != nullptr && c->filePattern[0] != '\0'
                                ? std::string(c->filePattern + 1)
                                : std::string();
    // Here the qualifier names a file, and a name without a dot gets the pattern's extension so
    // that the test below knows it as one. With the pattern "*.mdb", "/data/sales" becomes
    // "/data/sales.mdb" and then its directory "/data".
    if (path.find('.') == std::string::npos) path += extension;
    if (path.size() >= 2 && path.front() == '[' && path.back() == ']') {
      path = path.substr(1, path.size() - 2);
    }
    std::filesystem::path file(path);
    if (strcasecmp(file.extension().string().c_str(), extension.c_str()) == 0) {
      path = file.parent_path().string();
    }
  }
  std::error_code error;
  std::filesystem::current_path(path, error);
  if (error) {
    addCatalogError(ZT_MSG_DRIVER_ERROR) << "Unable to change the current directory.";
    return 1;
  }
  return 0;
}

}  // namespace

// Kinds 1 and 3 accept only connections logged on in the caller's slot; kinds 0, 2 and 4 do not
// ask for that. The first match in the list wins, and null stands for no match, an unknown kind or
// a caught exception.
ZT_EXTERN_C ZT_EXPORT cmg_capabilities* cmgConFromString(cmgInfo* environment, uint16_t kind,
                                                         const char* text) {
  return exportedCall(
      environment, static_cast<cmg_capabilities*>(nullptr), [&]() -> cmg_capabilities* {
        if (environment == nullptr || text == nullptr) return nullptr;
        try {
          KyLockGuard guard(environment->lock);
          if (kind == 2) return findByFileName(environment, text);
          std::string wanted = upperCopy(text);
          for (cmg_capabilities* c = environment->connections; c != nullptr; c = c->next) {
            bool match = false;
            if (kind == 1) {
              match = loggedOn(c) && strcasecmp(c->dataSourceName, text) == 0;
            } else if (kind == 3) {
              match = loggedOn(c) && c->connectedDsn != nullptr &&
                      strcasecmp(c->connectedDsn, text) == 0;
            } else if (kind == 0 || kind == 4) {
              match = matchesDisplayName(c, wanted, kind == 4);
            }
            if (match) return c;
          }
        } catch (...) {
          reportCaughtException();
        }
        return nullptr;
      });
}

ZT_EXTERN_C ZT_EXPORT cmg_capabilities* cmgGetCurrent(cmgInfo* environment) {
  return exportedCall(
      environment, static_cast<cmg_capabilities*>(nullptr), [&]() -> cmg_capabilities* {
        if (environment == nullptr) return nullptr;
        for (cmg_capabilities* c = environment->connections; c != nullptr; c = c->next) {
          if ((c->slotsCurrent & slotBit(environment)) != 0) return c;
        }
        return nullptr;
      });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgSetCurrent(cmgInfo* environment, cmg_capabilities* connection) {
  return exportedCall(environment, KyStatus{1}, [&]() -> KyStatus {
    if (environment == nullptr) return 1;
    const uint64_t bit = slotBit(environment);
    // The slot's bit is cleared on all connections before it is set on one, because cmgGetCurrent
    // and findByFileName stop at the first record that carries it. The bits of other slots are
    // kept.
    for (cmg_capabilities* c = environment->connections; c != nullptr; c = c->next) {
      c->slotsCurrent &= ~bit;
    }
    if (connection == nullptr) return 0;
    connection->slotsCurrent |= bit;
    if ((connection->capabilityFlags2 & CMG_CAP2_FILE_BASED) == 0) return 0;
    try {
      // The bit is already set here, so a result of 1 means that the directory could not be
      // followed, while the connection is current all the same.
      return synchroniseDirectory(connection) != 0 ? 1 : 0;
    } catch (...) {
      reportCaughtException();
      return 1;
    }
  });
}
