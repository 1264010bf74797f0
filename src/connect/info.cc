// cmgGetInfo: the answers an application labels and composes table names with.
#include <cstring>
#include <new>

#include "connect/info.h"
#include "platform/platform.h"
#include "util/util.h"

namespace {

// Counts the terminator when it sizes the buffer for a driver's term, which leaves room for 79
// bytes of text.
constexpr size_t kTermSize = 80;

// The directory part of a POSIX path from bosgtcwd: without its trailing '/', except the root.
std::string directoryOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// What one call has to work with.
struct InfoCall {
  cmg_capabilities* c;  // may be null
  SQLHDBC hdbc;
  std::string input;  // the buffer's text for codes 10 to 13
  std::string owner;  // the catalog's owner of the table, code 10
  std::string answer;
  // Tells two cases apart when answer returns false: 1 means that a step failed, 0 that the code
  // has no answer and the buffer stays as it was.
  KyStatus status = 0;
};

// Replaces the first "%s" by hand, so a percent sign inside the value is not taken as a format. A
// text without the marker comes back unchanged.
std::string catalogWith(uint32_t number, std::string_view value) {
  std::string text = catalogText(number);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

// A term of the driver (SQL_TABLE_TERM, SQL_OWNER_TERM); the failure is reported.
bool driverTerm(InfoCall& call, SQLUSMALLINT type, std::string& term) {
  char buffer[kTermSize] = {};
  SQLSMALLINT length = 0;
  const SQLRETURN rc = SQLGetInfo(call.hdbc, type, buffer, sizeof buffer, &length);
  // The error is reported through the connection's environment, so call.c must not be null here.
  if (cmgSetDriverError(call.c->environment, call.hdbc, nullptr, rc) != 0) {
    call.status = 1;
    return false;
  }
  term = buffer;
  return true;
}

// Connection 1 shows its name alone; number 2 with the name "sales" and the server "srv1" shows
// "sales2-srv1". When connectedDsn is set, this is the form cmgConFromString takes apart for kind
// 4, so the two must change together.
std::string displayName(const cmg_capabilities* c) {
  std::string name = c->connectedDsn != nullptr     ? c->connectedDsn
                     : c->dataSourceName != nullptr ? c->dataSourceName
                                                    : "";
  if (c->connectionNumber > 1) {
    name += std::to_string(c->connectionNumber);
    name += '-';
    name += c->serverName != nullptr     ? c->serverName
            : c->connectedDsn != nullptr ? c->connectedDsn
                                         : "";
  }
  return name;
}

std::string patternExtension(const char* pattern) {
  // The length test keeps the step over "*." from passing the end of the text. "*.csv,*.txt" gives
  // "csv", and the result is limited to 4.
  if (pattern == nullptr || std::strlen(pattern) < 2) return {};
  std::string_view rest(pattern + 2);
  size_t end = rest.find(',');
  if (end == std::string_view::npos) end = rest.find(';');
  rest = rest.substr(0, end);
  return std::string(rest.substr(0, fitChars(rest.data(), rest.size(), 4)));
}

// Lets the driver translate the ODBC escape and keeps the text up to and including the first
// parenthesis: "UPPER(t)" gives "UPPER(". The answer is empty when the capability is missing or
// the translation fails.
std::string upperFunction(const InfoCall& call) {
  if ((call.c->capabilityFlags & CMG_CAP_HAS_UPPER_FUNCTION) == 0) return {};
  std::string translated;
  if (!nativeSql(call.hdbc, "{fn UCASE(t)}", kTermSize, true, translated)) return {};
  // An escape handed back unchanged is no function name a caller can write.
  if (translated.empty() || translated[0] == '{') return {};
  // Steps by nextChar and not by byte, so that the search follows the character boundaries of the
  // text.
  for (const char* at = translated.c_str(); *at != '\0'; at = nextChar(at)) {
    if (*at == '(') return translated.substr(0, static_cast<size_t>(at - translated.c_str()) + 1);
  }
  return translated;
}

// Codes 2 to 5: the words of the database for tables and owners.
void answerTerms(InfoCall& call, uint16_t code) {
  std::string term;
  const bool file = isFileDatabase(call.c);
  switch (code) {
    case 2:
      // Code 2 can be answered without a connection or handle, from the catalog instead of the
      // driver.
      if (call.c == nullptr || call.hdbc == nullptr)
        call.answer = catalogText(21301);
      else if (driverTerm(call, SQL_TABLE_TERM, term))
        call.answer = term;
      break;
    case 3:
      if (file)
        call.answer = catalogText(21302);
      else if (driverTerm(call, SQL_TABLE_TERM, term))
        call.answer = catalogWith(21305, term);
      break;
    case 4:
    case 5:
      if (file) {
        call.answer = catalogText(code == 4 ? 21303 : 21304);
      } else if (driverTerm(call, SQL_OWNER_TERM, term)) {
        // A driver may have no word for owners and return an empty term; a catalog text then takes
        // its place, so that code 5 does not build a phrase around nothing.
        if (term.empty()) term = catalogText(21328);
        call.answer = code == 4 ? term : catalogWith(21305, term);
      }
      break;
  }
}

// Codes 1 and 6 to 19 (2 to 5 go to answerTerms); false for a code without an answer.
bool answerNames(InfoCall& call, uint16_t code, const InfoParts& parts) {
  cmg_capabilities* c = call.c;
  const bool needsConnection = code == 1 || (code >= 9 && code <= 16);
  // These codes read the connection's record. Without one the answer is an empty text and still
  // counts as an answer, so the caller's buffer is emptied and not left alone.
  if (needsConnection && c == nullptr) {
    call.answer.clear();
    return code <= 19;
  }
  switch (code) {
    case 1:
      call.answer = displayName(c);
      break;
    case 6:
    case 18:
      call.answer = parts.qualifier;
      break;
    case 7:
    case 17:
      call.answer = parts.owner;
      break;
    case 8:
    case 19:
      call.answer = joinedParts(c, parts);
      break;
    case 9:
      // With a qualifier present the answer is the user's name, or empty if there is none;
      // otherwise it is the owner part, which for a file database is a directory.
      call.answer =
          !parts.qualifier.empty() ? (c->userName != nullptr ? c->userName : "") : parts.owner;
      break;
    case 10:
      call.answer = ownerPrefix(c, call.owner, call.input);
      break;
    case 11:
      call.answer = qualifyName(c, parts, call.input);
      break;
    case 12:
      call.answer = qualifierFirst(c, call.input);
      break;
    case 13:
      call.answer = namePattern(c, call.input);
      break;
    case 14:
      call.answer = isFileDatabase(c) ? patternExtension(c->filePattern) : "";
      break;
    case 15:
      call.answer = upperFunction(call);
      break;
    case 16:
      call.answer = isFileDatabase(c) && c->filePattern != nullptr ? c->filePattern : "";
      break;
    default:
      return false;
  }
  return true;
}

// Runs one code under the connection's lock; false when the code leaves the buffer alone.
bool answer(InfoCall& call, uint16_t code) {
  // Without a connection the guard gets null and there is nothing to lock. Otherwise the lock is
  // held through the driver calls made for the answer.
  KyLockGuard guard(call.c != nullptr ? call.c->lock : nullptr);
  if (code >= 2 && code <= 5) {
    answerTerms(call, code);
    return call.status == 0;
  }
  // An unknown code leaves here with status 0, so cmgGetInfoSized returns success and does not
  // touch the buffer.
  if (code < 1 || code > 19) return false;
  InfoParts parts;
  // Codes 1, 14, 15 and 16 do not use the parts, so a current directory that cannot be read does
  // not make them fail.
  if (code >= 6 && code != 14 && code != 15 && code != 16 && workOutParts(call.c, parts) != 0) {
    call.status = 1;
    return false;
  }
  return answerNames(call, code, parts);
}

}  // namespace

// A file database has a directory as its owner: its own path if the file serves as qualifier and
// the path is known, else the process's current directory. A null connection has to count as a
// file database in isFileDatabase, because the other branch reads the record.
KyStatus workOutParts(const cmg_capabilities* c, InfoParts& parts) {
  parts = InfoParts();
  if (!isFileDatabase(c)) {
    parts.qualifier = c->currentQualifier != nullptr ? c->currentQualifier : "";
    parts.owner = c->defaultOwner != nullptr ? c->defaultOwner : "";
    // Without a separator of its own the database joins qualifier and owner with a period, as
    // its names do ("ztest.public"), rather than running them together.
    parts.joint = c->qualifierSeparator != nullptr ? c->qualifierSeparator : ".";
    return 0;
  }
  parts.fileDatabase = true;
  char cwd[CMG_PATH_SIZE] = {};
  if (bosgtcwd(cwd, sizeof cwd) != 0) return 1;
  const std::string directory = directoryOf(cwd);
  const bool fromPath = c != nullptr && (c->capabilityFlags2 & CMG_CAP2_FILE_IS_QUALIFIER) != 0 &&
                        c->databasePathCopy != nullptr;
  parts.owner = fromPath ? c->databasePathCopy : directory;
  return 0;
}

std::string joinedParts(const cmg_capabilities* c, const InfoParts& parts) {
  // The lowest bit puts the qualifier last. With qualifier "ztest", owner "public" and joint ".",
  // the result is "public.ztest" if it is set and "ztest.public" if not.
  const bool last = c != nullptr && (c->qualifierSyntax & 0x1) != 0;
  std::string out;
  if (last) {
    out = parts.owner;
    if (!parts.qualifier.empty()) out += parts.joint + parts.qualifier;
    return out;
  }
  if (!parts.qualifier.empty()) out = parts.qualifier + parts.joint;
  // The root directory is left out after a qualifier, but kept when it would be the whole answer.
  if (!(parts.fileDatabase && parts.owner == "/" && !out.empty())) out += parts.owner;
  return out;
}

// For codes 10 to 13 the buffer is input and output at once, so the caller must fill it first. The
// text is copied into the call before copyOut overwrites it.
ZT_EXTERN_C ZT_EXPORT KyStatus cmgGetInfoSized(void* connection, uint16_t code, char* buffer,
                                               size_t size) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    if (buffer == nullptr || size == 0) return 1;
    cmg_capabilities* c = connectionOf(connection);
    try {
      InfoCall call{c, c != nullptr ? static_cast<SQLHDBC>(c->hdbc) : nullptr, {}, {}, {}};
      // The search for the terminator stops at size - 1, so an unterminated buffer is not read
      // past its end.
      if (code >= 10 && code <= 13) call.input.assign(buffer, strnlen(buffer, size - 1));
      const bool ownersApply =
          c != nullptr && !isFileDatabase(c) && (c->capabilityFlags & CMG_CAP_NO_OWNERS) == 0;
      // The owner is looked up before answer takes the connection's lock; moved in there, the
      // lookup would run with the lock held.
      if (code == 10 && ownersApply) call.owner = lookUpOwner(c, call.input);
      if (!answer(call, code)) return call.status;
      return copyOut(call.answer, buffer, size);
    } catch (const std::bad_alloc&) {
      return outOfMemory();
    }
  });
}

// No size is passed on by the caller, so the buffer must have room for CMG_PATH_SIZE bytes
// whatever the code.
ZT_EXTERN_C ZT_EXPORT KyStatus cmgGetInfo(void* connection, uint16_t code, char* buffer) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    return cmgGetInfoSized(connection, code, buffer, CMG_PATH_SIZE);
  });
}
