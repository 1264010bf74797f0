// Profile: the outer-join code, read-only access, the database path, the user
// name and the defaults; and freeing what the loader stored.
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>

#include "connect/profile.h"
#include "platform/platform.h"
#include "util/memory.h"

namespace {

// Settles the last parts of a profile and later releases the whole of it. readOuterJoinSyntax is a
// separate step that judges the driver's own translation of a sample join. finish sets the access
// mode, works out the path, then fetches the user name and quotes it if it is not plain; it
// returns 1 at the first failure and makes the profile current only at its end. It reads flags,
// word lists, character sets and the file pattern from the shared record, so these must be loaded
// before it runs.
std::string currentDirectory() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::current_path(error);
  return error ? std::string() : path.string();
}

// The extension of a file pattern ("*.dbf" gives ".dbf"); "" for none.
std::string patternExtension(const char* pattern) {
  if (pattern == nullptr || pattern[0] == '\0') return std::string();
  // Exactly one character is dropped, whatever it is, so the pattern has to begin with a
  // one-character wildcard; "a*.dbf" would give "*.dbf".
  return std::string(pattern + 1);
}

bool isReserved(const cmg_capabilities* c, const std::string& word) {
  // Both lists are compared in upper case: mergeReservedWords and readKeywordLists store their
  // words that way.
  std::string upper = upperCopy(word);
  for (uint16_t i = 0; i < c->reservedWordCount; ++i) {
    if (upper == c->reservedWords[i]) return true;
  }
  // The words lie one after another, each with its own terminator, and an empty word ends the
  // list.
  for (const char* w = c->fromReservedWords; w != nullptr && *w != '\0'; w += std::strlen(w) + 1) {
    if (upper == w) return true;
  }
  return false;
}

// A letter allowed for the connection's identifier case.
bool caseLetter(const cmg_capabilities* c, unsigned char ch) {
  if (!isLetterByte(ch)) return false;
  if (c->identifierCase == SQL_IC_LOWER) return !std::isupper(ch);
  if (c->identifierCase == SQL_IC_SENSITIVE) return true;
  // Upper case and the remaining identifier cases refuse small letters, so a mixed-case name
  // counts as not plain there and gets quoted.
  return !std::islower(ch);
}

// A table-kind name that needs no quoting: allowed characters and not a reserved word.
bool isPlainName(const cmg_capabilities* c, const std::string& name) {
  if (name.empty()) return false;
  auto inSet = [](const char* set, unsigned char ch) {
    // strchr also finds the terminator of the set, so a zero byte has to be excluded first or it
    // would count as a member.
    return set != nullptr && ch != 0 && std::strchr(set, ch) != nullptr;
  };
  unsigned char first = static_cast<unsigned char>(name[0]);
  // A digit may not come first unless tableFirstChars lists it; later positions accept digits
  // without that.
  if (!caseLetter(c, first) && !inSet(c->tableFirstChars, first)) return false;
  for (size_t i = 1; i < name.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(name[i]);
    if (!caseLetter(c, ch) && !std::isdigit(ch) && !inSet(c->tableMiddleChars, ch)) return false;
  }
  return !isReserved(c, name);
}

// "dir/name.ext" split into its directory and extension (with the dot).
void splitPath(const std::string& path, std::string& directory, std::string& extension) {
  std::filesystem::path p(path);
  directory = p.parent_path().string();
  extension = p.extension().string();
}

}  // namespace

int ProfileLoader::readOuterJoinSyntax() {
  // The code then keeps the 0 that readKeywordLists stored. That method must run first, as it also
  // sets the driver extension flag tested below.
  if (c_->outerJoins == 0) return 0;
  // Some drivers write into the input text: it must be a writable copy.
  char input[] = "{oj T1 LEFT OUTER JOIN T2 ON T1.f1 = T2.f2}";
  // One byte more than the size told to the driver, and zeroed, so the text is terminated even if
  // the driver fills all 1024 bytes.
  std::vector<char> output(1025, '\0');
  SQLINTEGER length = 0;
  SQLRETURN rc = SQLNativeSql(hdbc_, reinterpret_cast<SQLCHAR*>(input), SQL_NTS,
                              reinterpret_cast<SQLCHAR*>(output.data()), 1024, &length);
  // A driver that cannot translate the sample is no error; the code just stays as it was.
  if (!SQL_SUCCEEDED(rc)) return 0;
  std::string text = upperCopy(output.data());
  uint16_t code = 0;
  // The order of the tests matters: "LEFT OUTER JOIN" contains both words and must be caught as
  // LEFT, giving 8 or 10, before the OUTER test could give 1.
  if (text.find("(+)") != std::string::npos) {
    code = 4;
  } else if (text.find("LEFT") != std::string::npos) {
    code = flag(CMG_CAP_DRIVER_EXTENSIONS) ? 10 : 8;
  } else if (text.find("OUTER") != std::string::npos) {
    code = 1;
  }
  // This adds to the code found above: a translation to "T1.f1 *= T2.f2" matches none of the
  // earlier tests and ends as 2.
  if (text.find("*=") != std::string::npos || text.find("=*") != std::string::npos) code += 2;
  c_->outerJoinSyntax = code;
  return 0;
}

int ProfileLoader::workOutDatabasePath(const char* databaseName) {
  std::string name = databaseName != nullptr ? databaseName : "";
  // For a server database the name is a qualifier, not a file, so no path is made from it.
  if (flag(CMG_CAP_SERVER_DATABASE)) {
    return name.empty() ? 0 : replaceText(c_->currentQualifier, name);
  }
  std::string path;
  bool fileIsQualifier = flag2(CMG_CAP2_FILE_IS_QUALIFIER);
  if (!name.empty()) {
    std::error_code error;
    path = std::filesystem::absolute(name, error).string();
    // The name is kept as given when it cannot be made absolute.
    if (error) path = name;
    // With the pattern "*.dbf", "/data/sales" becomes "/data/sales.dbf". The result is cut to 1023
    // bytes.
    if (fileIsQualifier && path.find('.') == std::string::npos) {
      path += patternExtension(c_->filePattern);
      if (path.size() > 1023) path.resize(1023);
    }
    bool located = flag2(CMG_CAP2_FILE_BASED) && flag2(CMG_CAP2_DATA_LOCATION_GIVEN);
    // A name counts as a path only if databaseKeyGiven_ is set or a file-based source has its data
    // location given; otherwise databasePath is left untouched.
    if (!databaseKeyGiven_ && !located) path.clear();
  } else if (flag2(CMG_CAP2_FILE_BASED)) {
    path = currentDirectory();
  }
  if (fileIsQualifier && path.size() >= 2 && path.front() == '[' && path.back() == ']') {
    path = path.substr(1, path.size() - 2);
  }
  if (path.empty()) return 0;
  return replaceText(c_->databasePath, path);
}

int ProfileLoader::finish(const char* databaseName) {
  if ((env_->flags & CMG_FLAG_READ_ONLY) != 0) {
    SQLRETURN rc = SQLSetConnectOption(hdbc_, SQL_ACCESS_MODE, SQL_MODE_READ_ONLY);
    if (cmgSetDriverError(env_, hdbc_, nullptr, rc) != 0) return 1;
  }
  if (replaceText(c_->versionText, "01") != 0 || workOutDatabasePath(databaseName) != 0) return 1;
  std::string user;
  if (requiredText(SQL_USER_NAME, 256, user) != 0) return 1;
  // With a double quote as quoteChar, the user ORDER is stored in quotes as long as it is in the
  // reserved list. An empty name, or a driver without a quote character, leaves the text bare.
  if (!isPlainName(c_, user) && c_->quoteChar != 0 && !user.empty()) {
    user = std::string(1, c_->quoteChar) + user + c_->quoteChar;
  }
  // freeProfile frees the three fields one by one, so each needs a copy of its own.
  if (replaceText(c_->userName, user) != 0 || replaceText(c_->catalogOwner, user) != 0 ||
      replaceText(c_->defaultOwner, user) != 0) {
    return 1;
  }
  c_->capabilityFlags |= CMG_CAP_LOADED_1 | CMG_CAP_LOADED_2;
  c_->queryTimeout = 0;
  c_->maxRows = 0xFFFFFFFFu;
  c_->cursorOptions = flag(CMG_CAP_ACCESS_CONFLICTS) ? 361 : 105;
  // Added to the value assigned just above, so 105 becomes 11625 and 361 becomes 11881; running
  // finish again does not add it twice.
  if (flag(CMG_CAP_ONE_ACTIVE_STATEMENT)) c_->cursorOptions += 0x2D00;
  bool splitFile = flag2(CMG_CAP2_FILE_BASED) && flag2(CMG_CAP2_DATA_LOCATION_GIVEN) &&
                   flag2(CMG_CAP2_FILE_IS_QUALIFIER) && c_->databasePath != nullptr;
  if (splitFile) {
    std::string directory, extension;
    splitPath(c_->databasePath, directory, extension);
    // A matching extension, in any case, means that the path names a file. With "*.dbf",
    // "/data/SALES.DBF" goes to databasePathCopy and databasePath becomes "/data"; without a match
    // the path stays whole.
    if (strcasecmp(extension.c_str(), patternExtension(c_->filePattern).c_str()) == 0) {
      // The full path must be copied before the next call replaces it with the directory.
      if (replaceText(c_->databasePathCopy, c_->databasePath) != 0 ||
          replaceText(c_->databasePath, directory) != 0) {
        return 1;
      }
    }
  }
  makeCurrent(c_);
  return 0;
}

void freeProfile(cmg_capabilities* c) {
  // Every text the record owns has to be listed here or freed in the loops below; a new text field
  // that is not added would leak.
  char** texts[] = {
      &c->qualifierSeparator, &c->filePattern,       &c->connectedDsn,      &c->userId,
      &c->currentQualifier,   &c->userName,          &c->catalogOwner,      &c->defaultOwner,
      &c->versionText,        &c->columnFirstChars,  &c->columnMiddleChars, &c->tableFirstChars,
      &c->tableMiddleChars,   &c->fromReservedWords, &c->whereTerminators,  &c->pseudoColumns,
      &c->databasePathCopy,   &c->databasePath,      &c->extraFunctions,    &c->dbmsName};
  for (char** text : texts) freeText(*text);
  // The count covers only words already stored, so a list cut short by lack of memory is freed
  // correctly too.
  for (uint16_t i = 0; i < c->reservedWordCount; ++i) freeText(c->reservedWords[i]);
  ramFree(c->reservedWords);
  c->reservedWords = nullptr;
  c->reservedWordCount = 0;
  for (uint16_t i = 0; i < c->typeInfoCount; ++i) {
    freeText(c->typeInfo[i].typeName);
    freeText(c->typeInfo[i].createParams);
  }
  ramFree(c->typeInfo);
  c->typeInfo = nullptr;
  c->typeInfoCount = 0;
  for (uint16_t i = 0; i < c->literalAffixCount; ++i) {
    freeText(c->literalAffixes[i].prefix);
    freeText(c->literalAffixes[i].suffix);
  }
  ramFree(c->literalAffixes);
  c->literalAffixes = nullptr;
  c->literalAffixCount = 0;
}
