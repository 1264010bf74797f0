// The table list cache file of a connection.
//
// Design note. The file is read whole and written whole: a listing reads every row of the
// driver before it hands out the first name, so a cache is never half-written.
//  1. Header (176 bytes): five zero-padded texts (33, 33, 33, 33 and 34 bytes: data source,
//     connected DSN, user, qualifier or directory, owner pattern), the kind bits (2 bytes) and
//     the end offsets of the qualifier and table sections (4 bytes each), little-endian.
//  2. Qualifier section: per qualifier its name (".." for the empty one) and remarks, each
//     zero-terminated, up to the first end offset.
//  3. Table section: per table qualifier, owner and name (zero-terminated), kind bits (2
//     bytes), remarks (zero-terminated), up to the second end offset, which is the file's end.
// A file that breaks any of these, or whose texts are longer than the caller's buffers, is not
// a cache: the listing rebuilds it.
#include "connect/catalog.h"

#include <cctype>
#include <cstring>

#include "connect/names.h"
#include "util/util.h"

namespace catalog_detail {
namespace {

constexpr size_t kHeaderSize = 176;
constexpr size_t kHeaderTextSize = 33;
constexpr size_t kOwnerPatternOffset = 132;
constexpr size_t kOwnerPatternSize = 34;
constexpr size_t kKindsOffset = 166;
constexpr size_t kQualifierEndOffset = 168;
constexpr size_t kTableEndOffset = 172;
// Far more than any catalog a caller would list; a larger file is not ours.
constexpr uint64_t kLargestCache = 64u << 20;

std::string headerText(std::string_view text, size_t width) {
  return std::string(text.substr(0, width - 1));
}

void putText(std::string& out, size_t offset, std::string_view text, size_t width) {
  std::string field = headerText(text, width);
  std::memcpy(out.data() + offset, field.data(), field.size());
}

void putNumber(std::string& out, size_t offset, uint32_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) out[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t getNumber(const std::string& in, size_t offset, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i)
    value |= static_cast<uint32_t>(static_cast<unsigned char>(in[offset + i])) << (8 * i);
  return value;
}

// A zero-terminated text of the field at `offset`; false when the field has no terminator.
bool getHeaderText(const std::string& in, size_t offset, size_t width, std::string& out) {
  const void* end = std::memchr(in.data() + offset, '\0', width);
  if (end == nullptr) return false;
  out.assign(in.data() + offset, static_cast<const char*>(end) - (in.data() + offset));
  return true;
}

// Reads the zero-terminated text at `at` that ends before `limit` and is shorter than `size`.
bool takeText(const std::string& in, size_t& at, size_t limit, size_t size, std::string& out) {
  if (at >= limit) return false;
  const void* end = std::memchr(in.data() + at, '\0', limit - at);
  if (end == nullptr) return false;
  const size_t length = static_cast<const char*>(end) - (in.data() + at);
  if (length >= size) return false;
  out.assign(in.data() + at, length);
  at += length + 1;
  return true;
}

bool readWholeFile(const char* path, std::string& out) {
  BosFile* file = nullptr;
  const uint32_t before = kyErrorCount();
  bool ok = bosFileOpen(path, kBosRead, &file) == 0;
  char block[4096];
  uint32_t done = 0;
  while (ok && (ok = bosFileRead(file, block, sizeof block, &done) == 0) && done > 0) {
    out.append(block, done);
    ok = out.size() <= kLargestCache;
  }
  (void)bosFileClose(file);
  // An unreadable cache is rebuilt; the reasons are not the caller's concern.
  while (kyErrorCount() > before) kyErrorClearLast();
  return ok;
}

bool parseSections(const std::string& in, size_t qualifierEnd, TableCache& cache) {
  size_t at = kHeaderSize;
  while (at < qualifierEnd) {
    CatalogName entry;
    if (!takeText(in, at, qualifierEnd, kQualifierSize, entry.qualifier) ||
        !takeText(in, at, qualifierEnd, kRemarksSize, entry.remarks))
      return false;
    cache.qualifiers.push_back(std::move(entry));
  }
  const size_t tableEnd = in.size();
  while (at < tableEnd) {
    CatalogName entry;
    if (!takeText(in, at, tableEnd, kQualifierSize, entry.qualifier) ||
        !takeText(in, at, tableEnd, kOwnerSize, entry.owner) ||
        !takeText(in, at, tableEnd, kNameSize, entry.name) || tableEnd - at < 2)
      return false;
    entry.kinds = static_cast<uint16_t>(getNumber(in, at, 2));
    at += 2;
    if (!takeText(in, at, tableEnd, kRemarksSize, entry.remarks)) return false;
    cache.tables.push_back(std::move(entry));
  }
  return true;
}

}  // namespace

bool readTableCache(const char* path, TableCache& cache) {
  std::string in;
  if (path == nullptr || !readWholeFile(path, in) || in.size() < kHeaderSize) return false;
  const size_t qualifierEnd = getNumber(in, kQualifierEndOffset, 4);
  const size_t tableEnd = getNumber(in, kTableEndOffset, 4);
  if (qualifierEnd < kHeaderSize || tableEnd < qualifierEnd || tableEnd != in.size()) return false;
  TableCache read;
  if (!getHeaderText(in, 0, kHeaderTextSize, read.dataSource) ||
      !getHeaderText(in, 33, kHeaderTextSize, read.connectedDsn) ||
      !getHeaderText(in, 66, kHeaderTextSize, read.userId) ||
      !getHeaderText(in, 99, kHeaderTextSize, read.qualifier) ||
      !getHeaderText(in, kOwnerPatternOffset, kOwnerPatternSize, read.ownerPattern))
    return false;
  read.kinds = static_cast<uint16_t>(getNumber(in, kKindsOffset, 2));
  if (!parseSections(in, qualifierEnd, read)) return false;
  cache = std::move(read);
  return true;
}

int writeTableCache(const char* path, const TableCache& cache) {
  std::string out(kHeaderSize, '\0');
  putText(out, 0, cache.dataSource, kHeaderTextSize);
  putText(out, 33, cache.connectedDsn, kHeaderTextSize);
  putText(out, 66, cache.userId, kHeaderTextSize);
  putText(out, 99, cache.qualifier, kHeaderTextSize);
  putText(out, kOwnerPatternOffset, cache.ownerPattern, kOwnerPatternSize);
  putNumber(out, kKindsOffset, cache.kinds, 2);
  auto text = [&out](const std::string& value, size_t size) {
    out.append(value, 0, size - 1);
    out.push_back('\0');
  };
  for (const CatalogName& q : cache.qualifiers) {
    text(q.qualifier.empty() ? std::string("..") : q.qualifier, kQualifierSize);
    text(q.remarks, kRemarksSize);
  }
  putNumber(out, kQualifierEndOffset, static_cast<uint32_t>(out.size()), 4);
  for (const CatalogName& t : cache.tables) {
    text(t.qualifier, kQualifierSize);
    text(t.owner, kOwnerSize);
    text(t.name, kNameSize);
    out.push_back(static_cast<char>(t.kinds & 0xFF));
    out.push_back(static_cast<char>(t.kinds >> 8));
    text(t.remarks, kRemarksSize);
  }
  putNumber(out, kTableEndOffset, static_cast<uint32_t>(out.size()), 4);
  BosFile* file = nullptr;
  int status = bosFileOpen(path, kBosReplace, &file);
  if (status == 0) status = bosFileWrite(file, out.data(), static_cast<uint32_t>(out.size()));
  if (bosFileClose(file) != 0) status = 1;
  if (status != 0) (void)bosFileDelete(path);
  return status;
}

std::string headerText(std::string_view qualifier) {
  return headerText(qualifier, kHeaderTextSize);
}

TableCache cacheHeaderFor(const cmg_capabilities* c) {
  TableCache cache;
  cache.dataSource = headerText(textOr(c->dataSourceName), kHeaderTextSize);
  cache.connectedDsn = headerText(textOr(c->connectedDsn), kHeaderTextSize);
  cache.userId = headerText(textOr(c->userId), kHeaderTextSize);
  return cache;
}

bool cacheBelongsTo(const TableCache& cache, const cmg_capabilities* c) {
  const TableCache own = cacheHeaderFor(c);
  using names_detail::equalIgnoringCase;
  return equalIgnoringCase(cache.dataSource, own.dataSource) &&
         equalIgnoringCase(cache.connectedDsn, own.connectedDsn) &&
         equalIgnoringCase(cache.userId, own.userId);
}

std::string foldToCase(const cmg_capabilities* c, std::string_view name) {
  std::string out(name);
  if (c->identifierCase == SQL_IC_SENSITIVE) return out;
  for (char& ch : out) {
    const unsigned char byte = static_cast<unsigned char>(ch);
    if (byte >= 0x80) continue;
    ch = static_cast<char>(c->identifierCase == SQL_IC_LOWER ? std::tolower(byte)
                                                             : std::toupper(byte));
  }
  return out;
}

std::string escapeWildcards(const cmg_capabilities* c, std::string_view name) {
  const char escape = c->escapeChar;
  if (escape == 0) return std::string(name);
  std::string out;
  for (size_t at = 0; at < name.size();) {
    const size_t length = names_detail::charAt(name, at);
    if (length == 1 && (name[at] == '_' || name[at] == '%' || name[at] == escape)) out += escape;
    out.append(name, at, length);
    at += length;
  }
  return out;
}

std::string_view stripQuotes(const cmg_capabilities* c, std::string_view name) {
  const char quote = c->quoteChar;
  if (quote != 0 && name.size() >= 2 && name.front() == quote && name.back() == quote)
    return name.substr(1, name.size() - 2);
  return name;
}

bool readTextColumn(SQLHSTMT hstmt, SQLUSMALLINT column, size_t size, std::string& out) {
  std::string buffer(size, '\0');
  SQLLEN length = 0;
  SQLRETURN rc =
      SQLGetData(hstmt, column, SQL_C_CHAR, buffer.data(), static_cast<SQLLEN>(size), &length);
  if (!SQL_SUCCEEDED(rc)) return false;
  if (length == SQL_NULL_DATA) {
    out.clear();
    return true;
  }
  out.assign(buffer.c_str());
  return true;
}

}  // namespace catalog_detail
