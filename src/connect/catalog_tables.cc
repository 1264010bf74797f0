// The table stage of the catalog name lists: qualifiers and tables of the asked kinds, from the
// connection's cache file when it matches, otherwise from the driver (and then into the file).
#include <cstring>

#include "connect/catalog.h"
#include "util/lock.h"
#include "util/util.h"

namespace catalog_detail {
namespace {

struct TypeKind {
  const char* type;
  uint16_t kind;
};
constexpr TypeKind kTypeKinds[] = {{"TABLE", kKindTable},   {"SYSTEM TABLE", kKindSystem},
                                   {"VIEW", kKindView},     {"SYNONYM", kKindSynonym},
                                   {"ALIAS", kKindSynonym}, {"SYSTEM", kKindSystem}};

uint16_t kindOfType(std::string type) {
  for (char& ch : type) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (const TypeKind& entry : kTypeKinds)
    if (type == entry.type) return entry.kind;
  return kKindOther;
}

// The type argument of SQLTables for the asked kinds; `none` when no call is needed, and
// `all` (no type list) for kKindOther.
struct TypeList {
  std::string text;
  bool all = false;
  bool none = false;
};
TypeList typeListFor(uint16_t kinds) {
  TypeList list;
  if ((kinds & kKindOther) != 0) {
    list.all = true;
    return list;
  }
  auto add = [&list](const char* types) {
    if (!list.text.empty()) list.text += ',';
    list.text += types;
  };
  if ((kinds & kKindTable) != 0) add("'TABLE'");
  if ((kinds & kKindSystem) != 0) add("'SYSTEM','SYSTEM TABLE'");
  if ((kinds & kKindView) != 0) add("'VIEW'");
  if ((kinds & kKindSynonym) != 0) add("'SYNONYM','ALIAS'");
  list.none = list.text.empty();
  return list;
}

bool kindsHeld(uint16_t held, uint16_t asked) {
  if ((held & kKindOther) != 0) return true;
  return (asked & ~held) == 0;
}

SQLCHAR* argument(std::string& text) { return reinterpret_cast<SQLCHAR*>(text.data()); }

// Runs SQLTables and reads every row into `rows` (qualifier list when `qualifiers`). Returns
// 0, 1 on a reported failure; a driver that has no such listing (S1C00, IM001) gives 0 and
// no rows.
int readTables(cmg_capabilities* c, std::string* qualifier, const TypeList& types, bool qualifiers,
               std::vector<CatalogName>& rows) {
  ConnectionStatement statement(c);
  if (statement.open() != 0) return 1;
  std::string all = "%", empty, typeText = types.text;
  SQLRETURN rc;
  if (qualifiers) {
    rc = SQLTables(statement.handle(), argument(all), SQL_NTS, argument(empty), SQL_NTS,
                   argument(empty), SQL_NTS, argument(empty), SQL_NTS);
  } else {
    rc = SQLTables(statement.handle(), qualifier != nullptr ? argument(*qualifier) : nullptr,
                   qualifier != nullptr ? SQL_NTS : 0, nullptr, 0, nullptr, 0,
                   types.all ? nullptr : argument(typeText), types.all ? 0 : SQL_NTS);
  }
  if (!SQL_SUCCEEDED(rc)) return quietCatalogFailure(c, statement.handle(), rc) ? 0 : 1;
  while ((rc = SQLFetch(statement.handle())) != SQL_NO_DATA_FOUND) {
    if (!SQL_SUCCEEDED(rc)) return statement.check(rc) != 0 ? 1 : 0;
    CatalogName row;
    std::string type;
    const SQLHSTMT h = statement.handle();
    if (!readTextColumn(h, 1, kQualifierSize, row.qualifier) ||
        !readTextColumn(h, 2, kOwnerSize, row.owner) ||
        !readTextColumn(h, 3, kNameSize, row.name) || !readTextColumn(h, 4, kNameSize, type) ||
        !readTextColumn(h, 5, kRemarksSize, row.remarks))
      return statement.check(SQL_ERROR) != 0 ? 1 : 0;
    row.kinds = qualifiers ? kKindQualifier : kindOfType(type);
    rows.push_back(std::move(row));
  }
  return 0;
}

// Reads the qualifiers and tables from the driver into `cache`. 0 or 1 (reported).
int readFromDriver(cmg_capabilities* c, const TablePatterns& patterns, TableCache& cache) {
  KyLockGuard guard(c->statementLock);
  if (hasCap(c, CMG_CAP_SERVER_DATABASE) && readTables(c, nullptr, {}, true, cache.qualifiers) != 0)
    return 1;
  for (CatalogName& q : cache.qualifiers)
    if (q.qualifier.empty()) q.qualifier = "..";
  const TypeList types = typeListFor(patterns.kinds);
  if (types.none) return 0;
  std::string qualifier = cache.qualifier;
  const bool passQualifier = c->maxQualifierNameLen != 0 && !qualifier.empty();
  return readTables(c, passQualifier ? &qualifier : nullptr, types, false, cache.tables);
}

// The cache file to write: the connection's, or a new temporary one that becomes its own.
// Empty when caching is off; 1 when a temporary file cannot be made.
int cachePathFor(cmg_capabilities* c, std::string& path) {
  KyLockGuard guard(c->lock);
  path.clear();
  if (c->tableCaching == kCacheNever) return 0;
  if (c->tableCacheFile != nullptr) {
    path = c->tableCacheFile;
    return 0;
  }
  char name[CMG_PATH_SIZE] = "ztcache";
  BosFile* file = nullptr;
  if (bosFileOpen(name, sizeof name, kBosTemporary, &file) != 0) return 1;
  (void)bosFileClose(file);
  char* copy = copyText(name);
  if (copy == nullptr) {
    (void)bosFileDelete(name);
    addOutOfMemoryError();
    return 1;
  }
  c->tableCacheFile = copy;
  c->tableCaching = kCacheTemporary;
  path = name;
  return 0;
}

}  // namespace

bool sameQualifier(const cmg_capabilities* c, const std::string& a, const std::string& b) {
  if (hasCap2(c, CMG_CAP2_FILE_BASED)) return names_detail::equalIgnoringCase(a, b);
  cmgNameCompare compare = c->compareNames != nullptr ? c->compareNames : cmgCompareCi;
  return compare(reinterpret_cast<const unsigned char*>(a.c_str()),
                 reinterpret_cast<const unsigned char*>(b.c_str())) == 0;
}

int loadTableCache(cmg_capabilities* c, const TablePatterns& patterns, TableCache& cache) {
  std::string path;
  {
    KyLockGuard guard(c->lock);
    if (c->tableCaching != kCacheNever && c->tableCacheFile != nullptr) path = c->tableCacheFile;
  }
  TableCache found;
  if (!path.empty() && readTableCache(path.c_str(), found) && cacheBelongsTo(found, c) &&
      kindsHeld(found.kinds, patterns.kinds) &&
      sameQualifier(c, found.qualifier, headerText(patterns.qualifier))) {
    cache = std::move(found);
    return 0;
  }
  cache = cacheHeaderFor(c);
  cache.qualifier = patterns.qualifier;
  cache.ownerPattern = patterns.ownerPattern.substr(0, 33);
  cache.kinds = patterns.kinds;
  if (readFromDriver(c, patterns, cache) != 0) return 1;
  if (cachePathFor(c, path) != 0) return 1;
  return path.empty() ? 0 : writeTableCache(path.c_str(), cache);
}

}  // namespace catalog_detail
