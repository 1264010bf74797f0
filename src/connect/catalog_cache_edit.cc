// Keeping the cached table list right when the caller creates or drops a table, and the
// one-table question of cmgSQLTableInfo.
#include <cstring>

#include "connect/catalog.h"
#include "util/lock.h"
#include "util/util.h"

namespace catalog_detail {
namespace {

// The table name as the catalog stores it: quotes removed, or folded to the identifier case.
std::string catalogName(const cmg_capabilities* c, std::string_view table) {
  const std::string_view bare = stripQuotes(c, table);
  // A changed length means quotes were removed, and a quoted name keeps its case. With upper-case
  // folding, orders becomes ORDERS while "Orders" in quotes stays Orders.
  return bare.size() != table.size() ? std::string(bare) : foldToCase(c, table);
}

// Where the table lives in the cache's terms: qualifier (or directory), owner and name.
struct CacheKey {
  std::string qualifier, owner, name, extension;
};

// Builds the key for a file-based source, where the directory takes the place of the qualifier and
// the owner stays empty. Returns 1 when the name cannot be parsed or the directory cannot be made
// absolute.
int fileKey(const cmg_capabilities* c, const std::string& qualifier, const std::string& table,
            CacheKey& key) {
  char path[CMG_PATH_SIZE], name[CMG_PATH_SIZE], extension[CMG_PATH_SIZE];
  strCopy(path, table.c_str(), sizeof path);
  if (bosParseName(path, name, sizeof name, extension, sizeof extension) != 0) return 1;
  key.name = name;
  // An extension of four or more characters always stays part of the name; one of up to three
  // stays only when the connection's dictionary lists extensions.
  if (std::strlen(extension) > 3) key.name += std::string(".") + extension;
  if (hasCap2(c, CMG_CAP2_DATA_DICT_EXTENSIONS) && std::strlen(extension) <= 3 &&
      extension[0] != '\0')
    key.name += std::string(".") + extension;
  // A directory written in the table name wins over the qualifier, and the current directory
  // serves when both are empty.
  const std::string directory = path[0] != '\0' ? path : qualifier.empty() ? "." : qualifier;
  char absolute[CMG_PATH_SIZE];
  if (bosfpath(directory.c_str(), absolute, sizeof absolute) != 0) return 1;
  key.qualifier = absolute;
  if (key.qualifier.empty() || key.qualifier.back() != '/') key.qualifier += '/';
  return 0;
}

void databaseKey(const cmg_capabilities* c, const std::string& qualifier, const std::string& owner,
                 const std::string& table, CacheKey& key) {
  key.name = table;
  key.qualifier = qualifier.empty() ? textOr(c->currentQualifier) : qualifier;
  key.owner = owner;
  // An empty or PUBLIC owner becomes the catalog owner, the same substitution removeEntry makes on
  // the cached side, so that the two compare equal. Where the source has no owners, an empty one
  // stays empty.
  if (key.owner == "PUBLIC" || (key.owner.empty() && !hasCap(c, CMG_CAP_NO_OWNERS)))
    key.owner = textOr(c->catalogOwner);
}

bool sameSection(const cmg_capabilities* c, const TableCache& cache, const CacheKey& key) {
  // The header holds at most 32 bytes of the qualifier, so the key is cut the same way first;
  // uncut, a longer one could not equal its own header text.
  return sameQualifier(c, cache.qualifier, headerText(key.qualifier));
}

// Marks the first matching plain table as removed by overwriting the first byte of its name, and
// leaves the entry in the list. Views and other kinds are passed over, even under the same name.
void removeEntry(const cmg_capabilities* c, TableCache& cache, const CacheKey& key) {
  for (CatalogName& entry : cache.tables) {
    if (entry.kinds != kKindTable || entry.name != key.name) continue;
    // The cache keeps the driver's owner; the caller's may have come back as the public owner.
    std::string owner = entry.owner;
    if (owner == "PUBLIC" || owner.empty()) owner = textOr(c->catalogOwner);
    // Owners count only where the source has them; a maximum owner length of 0 means the name
    // alone decides.
    if (c->maxOwnerNameLen != 0 && !names_detail::equalIgnoringCase(owner, key.owner)) continue;
    entry.name[0] = kRemovedMark;
    return;
  }
}

}  // namespace

int modifyTableCache(cmg_capabilities* c, bool remove, const std::string& qualifier,
                     const std::string& owner, const std::string& table,
                     const std::string& remarks) {
  std::string path;
  {
    // The lock covers only the copying of the path; the file is read and written after it is
    // released.
    KyLockGuard guard(c->lock);
    if (c->tableCacheFile == nullptr || c->tableCaching == kCacheNever) return 0;
    path = c->tableCacheFile;
  }
  TableCache cache;
  // A missing or malformed cache, one of another data source or user, and one that lists no tables
  // are all left alone, and that counts as success.
  if (!readTableCache(path.c_str(), cache) || !cacheBelongsTo(cache, c) ||
      ((cache.kinds & (kKindTable | kKindOther)) == 0))
    return 0;
  CacheKey key;
  const std::string name = catalogName(c, table);
  if (hasCap2(c, CMG_CAP2_FILE_BASED)) {
    if (fileKey(c, qualifier, name, key) != 0) return 1;
  } else {
    databaseKey(c, qualifier, owner, name, key);
  }
  // The file caches the tables of one qualifier, so a change in another one does not concern it.
  if (!sameSection(c, cache, key)) return 0;
  if (remove) {
    removeEntry(c, cache, key);
  } else {
    cache.tables.push_back(CatalogName{key.qualifier, key.owner, key.name, remarks, kKindTable});
  }
  return writeTableCache(path.c_str(), cache);
}

int tableInfo(cmg_capabilities* c, const std::string& table, uint16_t column, std::string& out) {
  // Indexed by column - 1. In a SQLTables row 1 is the catalog, 2 the schema and 4 the table type;
  // the 0 makes column 3, the name itself, a refused request.
  static constexpr SQLUSMALLINT kColumns[] = {1, 2, 0, 4};
  if (column < 1 || column > 4 || kColumns[column - 1] == 0) {
    addUtilityError(kUtlBadArgument, "The table fact asked for is not 1, 2 or 4.");
    return 1;
  }
  out.clear();
  const std::string_view bare = stripQuotes(c, table);
  const bool quoted = bare.size() != table.size();
  std::string owner = c->maxOwnerNameLen != 0 ? textOr(c->defaultOwner) : "";
  KyLockGuard guard(c->statementLock);
  // A quoted name gets two attempts, an unquoted one a single attempt.
  for (int attempt = 0; attempt < (quoted ? 2 : 1); ++attempt) {
    ConnectionStatement statement(c);
    if (statement.open() != 0) return 1;
    // First as given (an unquoted name in the identifier case), then without its quotes.
    std::string name = escapeWildcards(c, attempt == 1 ? std::string(bare)
                                          : quoted     ? table
                                                       : foldToCase(c, table));
    // The second attempt drops the default owner as well as the quotes, so it finds the table
    // under any owner.
    const bool passOwner = attempt == 0 && !owner.empty();
    SQLRETURN rc = SQLTables(statement.handle(), nullptr, 0,
                             passOwner ? reinterpret_cast<SQLCHAR*>(owner.data()) : nullptr,
                             passOwner ? SQL_NTS : 0, reinterpret_cast<SQLCHAR*>(name.data()),
                             SQL_NTS, nullptr, 0);
    if (SQL_SUCCEEDED(rc)) rc = SQLFetch(statement.handle());
    // When the last attempt also finds no row, the loop ends and the function returns 0 with an
    // empty text: an unknown table is not an error.
    if (rc == SQL_NO_DATA_FOUND) continue;
    if (!SQL_SUCCEEDED(rc)) {
      // A driver failure on the first of two attempts is passed over unreported; only the last
      // attempt's failure reaches the error list.
      if (attempt + 1 < (quoted ? 2 : 1)) continue;
      return statement.check(rc) != 0 ? 1 : 0;
    }
    if (!readTextColumn(statement.handle(), kColumns[column - 1], kQualifierSize, out))
      return statement.check(SQL_ERROR) != 0 ? 1 : 0;
    return 0;
  }
  return 0;
}

}  // namespace catalog_detail
