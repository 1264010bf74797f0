// Internal to the connection manager: what the catalog lists, the catalog binders and the table
// cache file share (catalog_*.cc).
#ifndef ZTSQL_CONNECT_CATALOG_H
#define ZTSQL_CONNECT_CATALOG_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "connect/connect.h"

namespace catalog_detail {

// Kind bits, both asked for and reported per name.
constexpr uint16_t kKindTable = 0x0001;
constexpr uint16_t kKindView = 0x0002;
constexpr uint16_t kKindProcedure = 0x0004;
constexpr uint16_t kKindSystem = 0x0008;
constexpr uint16_t kKindSynonym = 0x0010;
constexpr uint16_t kKindQualifier = 0x0080;
constexpr uint16_t kKindOther = 0x8000;
constexpr uint16_t kTableKinds = kKindTable | kKindView | kKindSystem | kKindSynonym | kKindOther;

// Sizes of the caller's four name buffers.
constexpr size_t kQualifierSize = 129;
constexpr size_t kOwnerSize = 129;
constexpr size_t kNameSize = 256;
constexpr size_t kRemarksSize = 256;

// tableCaching: 1 the caller's file, kept at logoff; 2 a temporary file; 3 never cache.
constexpr uint16_t kCacheKept = 1;
constexpr uint16_t kCacheTemporary = 2;
constexpr uint16_t kCacheNever = 3;

// One name of a listing.
struct CatalogName {
  std::string qualifier;
  std::string owner;
  std::string name;
  std::string remarks;
  uint16_t kinds = 0;
};

inline bool hasCap(const cmg_capabilities* c, uint32_t flag) {
  return (c->capabilityFlags & flag) != 0;
}
inline bool hasCap2(const cmg_capabilities* c, uint32_t flag) {
  return (c->capabilityFlags2 & flag) != 0;
}
inline const char* textOr(const char* text) { return text != nullptr ? text : ""; }

// The name folded to the identifier case (lower for 2, unchanged for 3, upper otherwise).
std::string foldToCase(const cmg_capabilities* c, std::string_view name);
// A catalog pattern that matches only `name`: the escape character before every `_`, `%` and
// escape character. Without an escape character the name is returned as it is.
std::string escapeWildcards(const cmg_capabilities* c, std::string_view name);
// `name` without the quote characters around it, when it has them both.
std::string_view stripQuotes(const cmg_capabilities* c, std::string_view name);

// Column `column` of the current row as text (at most size - 1 bytes); NULL gives "". False
// when the driver fails (nothing reported).
bool readTextColumn(SQLHSTMT hstmt, SQLUSMALLINT column, size_t size, std::string& out);

// The table list cache file: a 176-byte header, then the qualifier section, then the table
// section. It is outside input: readTableCache accepts only a file whose every offset, length
// and terminator is right, and anything else counts as no cache.
struct TableCache {
  std::string dataSource;
  std::string connectedDsn;
  std::string userId;
  std::string qualifier;  // or directory
  std::string ownerPattern;
  uint16_t kinds = 0;
  std::vector<CatalogName> qualifiers;  // name and remarks
  std::vector<CatalogName> tables;      // a name whose first byte is 1 is a removed entry
};
constexpr char kRemovedMark = '\x01';
// True when `path` holds a well-formed cache; `cache` is then filled.
bool readTableCache(const char* path, TableCache& cache);
// Writes the whole cache; on failure the file is deleted and 1 returned (reported).
[[nodiscard]] int writeTableCache(const char* path, const TableCache& cache);
// The header of the cache the connection would write now (data source, DSN and user).
TableCache cacheHeaderFor(const cmg_capabilities* c);
// A qualifier as the header can hold it (32 bytes): a longer one is known only by its start.
std::string headerText(std::string_view qualifier);
// Qualifiers compared under the connection's rules (directories ignoring case).
bool sameQualifier(const cmg_capabilities* c, const std::string& a, const std::string& b);
// True when the cache's first three header strings are the connection's (ignoring case).
bool cacheBelongsTo(const TableCache& cache, const cmg_capabilities* c);

// A failed catalog call: true when the driver only lacks the function (S1C00, IM001), which
// makes that part of a listing empty; otherwise the failure is reported and false returned.
bool quietCatalogFailure(cmg_capabilities* c, SQLHSTMT hstmt, SQLRETURN rc);

// What a table listing asks for: the table kinds, the qualifier (or directory) whose tables
// are listed, and the owner and name patterns the rows are filtered with.
struct TablePatterns {
  uint16_t kinds = 0;
  std::string qualifier;
  std::string ownerPattern;
  std::string namePattern;
};
// Fills `cache` from the connection's cache file when it matches, otherwise from the driver,
// and then writes the file (unless the connection never caches). 0, or 1 reported.
[[nodiscard]] int loadTableCache(cmg_capabilities* c, const TablePatterns& patterns,
                                 TableCache& cache);

// The caller's buffers of one name (qualifier, owner, name, remarks and the kind bits).
struct NameBuffers {
  unsigned char* qualifier;
  unsigned char* owner;
  unsigned char* name;
  unsigned char* remarks;
  uint16_t* kinds;
};
// Copies `name` into the buffers, each cut to its size.
void putName(const CatalogName& name, NameBuffers& out);
// False (with 30044 added) when a buffer is missing.
bool buffersGiven(const NameBuffers& out);

// One step of cmgListBoxNames (c may be null: files only). 0 with the next name or, at the
// end, empty buffers and the cursor freed; 1 reported, the cursor freed.
[[nodiscard]] KyStatus listNames(void** cursorSlot, cmg_capabilities* c, uint16_t changeQualifier,
                                 NameBuffers out);
void freeListCursor(void** cursorSlot);

// The procedures of SQLProcedures for the qualifier (none when empty), owner and name
// patterns, into `names` with kind 0x4. 0, or 1 reported.
[[nodiscard]] int readProcedures(cmg_capabilities* c, const std::string& qualifier,
                                 const std::string& owner, const std::string& pattern,
                                 std::vector<CatalogName>& names);

// cmgModifyListBoxCache on a live connection. 0 (also when there is nothing to change), or 1
// reported (a cache that could not be written is deleted).
[[nodiscard]] int modifyTableCache(cmg_capabilities* c, bool remove, const std::string& qualifier,
                                   const std::string& owner, const std::string& table,
                                   const std::string& remarks);
// cmgSQLTableInfo: column 1, 2 or 4 of the table's first SQLTables row into `out`.
[[nodiscard]] int tableInfo(cmg_capabilities* c, const std::string& table, uint16_t column,
                            std::string& out);

}  // namespace catalog_detail

#endif
