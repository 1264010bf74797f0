// cmgSetInfo: changing the current qualifier and owner (for file databases, the current
// directory of the process, which all its threads share).
#include <cstring>
#include <new>

#include "connect/info.h"
#include "platform/platform.h"
#include "util/util.h"

namespace {

// Accepts a null connection, so setFileOwner can test the flag first and touch `c` only when it is
// set.
bool has2(const cmg_capabilities* c, uint32_t bit) {
  return c != nullptr && (c->capabilityFlags2 & bit) != 0;
}

// Ignores the result: a driver that cannot follow keeps its own qualifier.
void setDriverQualifier(cmg_capabilities* c, const char* path) {
  // Without a driver handle there is nobody to tell; the process's directory has still been
  // changed by the caller.
  if (c == nullptr || c->hdbc == nullptr) return;
  auto* hdbc = static_cast<SQLHDBC>(c->hdbc);
  (void)SQLSetConnectOption(hdbc, SQL_CURRENT_QUALIFIER, reinterpret_cast<SQLULEN>(path));
}

// The extension of the driver's file pattern ("*.dbf"); a list of patterns gives its first.
std::string patternExtension(const cmg_capabilities* c) {
  // Two characters are needed because the next line skips the leading "*.". "*.dbf,*.ndx" gives
  // "dbf"; a pattern without "," or ";" is taken to its end, since substr accepts npos as the
  // length.
  if (c->filePattern == nullptr || std::strlen(c->filePattern) < 2) return {};
  std::string extension = c->filePattern + 2;
  size_t end = extension.find(',');
  if (end == std::string::npos) end = extension.find(';');
  return extension.substr(0, end);
}

// A database file of the driver's pattern: its directory goes to `directory`.
bool namesDatabaseFile(const cmg_capabilities* c, const char* path, std::string& directory) {
  // bosParseName works on this copy, which afterwards serves as the directory. A path too long for
  // it counts as "not a database file" rather than being split after truncation.
  char split[CMG_PATH_SIZE] = {};
  char name[CMG_PATH_SIZE] = {};
  char extension[CMG_PATH_SIZE] = {};
  if (strCopy(split, path, sizeof split) != std::strlen(path)) return false;
  if (bosParseName(split, name, sizeof name, extension, sizeof extension) != 0) {
    // Failing to parse is an ordinary "no" here, so the error it added must not stay in the list
    // for the caller.
    kyErrorClearLast();
    return false;
  }
  const std::string wanted = patternExtension(c);
  if (wanted.empty() || strCompareCi(extension, wanted.c_str()) != 0) return false;
  directory = split;
  return true;
}

// A null path forgets the remembered database file; that case cannot fail.
KyStatus keepPathCopy(cmg_capabilities* c, const char* path) {
  if (path == nullptr) {
    freeText(c->databasePathCopy);
    return 0;
  }
  return replaceText(c->databasePathCopy, path) != 0 ? KyStatus{1} : KyStatus{0};
}

// Both owners are dropped before the driver is asked, so names read under the former qualifier do
// not outlive a switch. A driver that cannot tell the user is no error: the status is still 0.
KyStatus readUserName(cmg_capabilities* c) {
  freeText(c->catalogOwner);
  freeText(c->defaultOwner);
  char user[257] = {};
  SQLSMALLINT length = 0;
  const SQLRETURN rc =
      SQLGetInfo(static_cast<SQLHDBC>(c->hdbc), SQL_USER_NAME, user, sizeof user, &length);
  if (!SQL_SUCCEEDED(rc)) return 0;
  c->catalogOwner = copyText(user);
  c->defaultOwner = copyText(user);
  return c->catalogOwner == nullptr || c->defaultOwner == nullptr ? outOfMemory() : KyStatus{0};
}

// Names stored in mixed case keep it: databases that say so may still tell cases apart in
// their database names (on file systems that do).
void foldQualifier(cmg_capabilities* c) {
  // Lower-case databases fold down; every identifier case other than the three named in this
  // function folds up.
  if (c->currentQualifier == nullptr || c->identifierCase == SQL_IC_SENSITIVE ||
      c->identifierCase == SQL_IC_MIXED)
    return;
  const size_t length = std::strlen(c->currentQualifier);
  if (c->identifierCase == SQL_IC_LOWER)
    lowerText(c->currentQualifier, length);
  else
    upperText(c->currentQualifier, length);
}

// Code 6 on a server database: the query engine's switch, under the connection's lock.
KyStatus setServerQualifier(cmg_capabilities* c, const char* text) {
  // cmgSetInfo calls this before taking its own guard, so the lock is taken just once. The user
  // name is read last because it must be the one valid after the switch.
  KyLockGuard guard(c->lock);
  if (switchQualifier(c, text) != 0) return 1;
  foldQualifier(c);
  return readUserName(c);
}

KyStatus setFileQualifier(cmg_capabilities* c, const char* text) {
  if (bosstcwd(text, 1) != 0) return 1;
  // Without a connection the change of the process's directory is the whole job.
  if (c == nullptr) return 0;
  char path[CMG_PATH_SIZE] = {};
  if (bosfpath(text, path, sizeof path) != 0) return 1;
  setDriverQualifier(c, path);
  // A database file remembered from an earlier call no longer describes the current place.
  freeText(c->databasePathCopy);
  return 0;
}

// When the file acts as the qualifier, `text` may name a database file. With pattern "*.mdb",
// "/data/sales.mdb" moves the process to the file's directory, while the driver and
// databasePathCopy get the full path. Any other text is treated as a directory, and the remembered
// file is forgotten.
KyStatus setFileOwner(cmg_capabilities* c, const char* text) {
  if (has2(c, CMG_CAP2_FILE_IS_QUALIFIER)) {
    std::string directory;
    if (namesDatabaseFile(c, text, directory)) {
      if (bosstcwd(directory.c_str(), 2) != 0) return 1;
      setDriverQualifier(c, text);
      return keepPathCopy(c, text);
    }
    (void)keepPathCopy(c, nullptr);
  }
  if (bosstcwd(text, 2) != 0) return 1;
  setDriverQualifier(c, text);
  return 0;
}

KyStatus setServerOwner(cmg_capabilities* c, char* text) {
  if ((c->capabilityFlags & CMG_CAP_NO_OWNERS) != 0) {
    // The caller's buffer is emptied to show that this database has no owners; the status stays 0.
    text[0] = '\0';
    return 0;
  }
  const char quote = c->quoteChar;
  std::string owner = text;
  // An owner that is quoted already, or valid as a plain name, is stored as given. For an empty
  // owner, owner[0] is the string's terminating zero.
  if (quote != 0 && owner[0] != quote && isValidName(c, owner, kTableName) == 0) {
    std::string quoted;
    names_detail::appendQuoted(quoted, owner, quote);
    owner = std::move(quoted);
  }
  return replaceText(c->defaultOwner, owner) != 0 ? KyStatus{1} : KyStatus{0};
}

KyStatus setFileBoth(cmg_capabilities* c, const char* text) {
  char path[CMG_PATH_SIZE] = {};
  if (bosfpath(text, path, sizeof path) != 0) return 1;
  std::string target = path;
  if (has2(c, CMG_CAP2_FILE_IS_QUALIFIER)) {
    std::string directory;
    const bool file = namesDatabaseFile(c, path, directory);
    // Done before the directory changes, so running out of memory here leaves the process where it
    // was. A path that is no database file clears the copy.
    if (keepPathCopy(c, file ? path : nullptr) != 0) return 1;
    if (file) target = directory;
  }
  if (bosstcwd(target.c_str(), 3) != 0) return 1;
  // The driver gets the full path even when it names a file; only bosstcwd needs the directory
  // alone.
  setDriverQualifier(c, path);
  return 0;
}

}  // namespace

ZT_EXTERN_C ZT_EXPORT KyStatus cmgSetInfo(void* connection, uint16_t code, char* text) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    // Codes outside 6 to 8 and a null text are accepted and do nothing.
    if (text == nullptr || code < 6 || code > 8) return 0;
    cmg_capabilities* c = connectionOf(connection);
    try {
      const bool file = isFileDatabase(c);
      // Must stay ahead of the guard below, because setServerQualifier takes the same lock itself.
      // Databases that are neither file nor server ones, or have no handle, report success
      // unchanged.
      if (code == 6 && !file) {
        const bool server = (c->capabilityFlags & CMG_CAP_SERVER_DATABASE) != 0;
        return server && c->hdbc != nullptr ? setServerQualifier(c, text) : KyStatus{0};
      }
      KyLockGuard guard(c != nullptr ? c->lock : nullptr);
      switch (code) {
        case 6:
          return setFileQualifier(c, text);
        case 7:
          return file ? setFileOwner(c, text) : setServerOwner(c, text);
        default:
          return file ? setFileBoth(c, text) : KyStatus{0};
      }
    } catch (const std::bad_alloc&) {
      return outOfMemory();
    }
  });
}
