// The catalog name lists: cmgListBoxNames hands out one name per call from a cursor the
// caller holds.
//
// Design note. The cursor keeps the asked kinds, the patterns of the first call and the names
// of the current stage, read whole when the stage starts; no statement stays open between
// calls, so ending early (cmgCloseListBoxNames) only frees the cursor.
//  1. Stages run in a fixed order; each is skipped when its condition does not hold.
//  2. The call that finds no more names empties the buffers, frees the cursor and sets it null.
//  3. A failure frees the cursor too.
#include <cstring>
#include <memory>

#include "connect/catalog.h"
#include "util/lock.h"
#include "util/util.h"
#include "ztsql10/zt_catalog.h"

namespace catalog_detail {
namespace {

enum class Stage {
  kFileSystems,
  kFilesAlone,
  kFileTypeFiles,
  kTables,
  kProcedures,
  kDirectories,
  kDone
};

struct ListCursor {
  Stage stage = Stage::kFileSystems;
  uint16_t kinds = 0;
  bool changeQualifier = false;
  std::string qualifier, owner, pattern;
  std::vector<CatalogName> names;
  size_t next = 0;
};

bool fileBased(const cmg_capabilities* c) {
  return c == nullptr || hasCap2(c, CMG_CAP2_FILE_BASED);
}

// The extension of the connection's file pattern with its period ("" for "*.*" or none).
std::string fileExtension(const cmg_capabilities* c) {
  std::string pattern = c != nullptr ? textOr(c->filePattern) : "";
  if (pattern.size() < 3 || pattern == "*.*") return {};
  return pattern.substr(1);
}

bool endsWithIgnoringCase(const std::string& text, const std::string& end) {
  return !end.empty() && text.size() >= end.size() &&
         names_detail::equalIgnoringCase(std::string_view(text).substr(text.size() - end.size()),
                                         end);
}

std::string lowered(std::string text) {
  for (char& ch : text)
    if (static_cast<unsigned char>(ch) < 0x80)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// The directory a file listing looks into: the owner buffer's path made absolute.
std::string directoryOf(const ListCursor& cursor) {
  std::string path = cursor.owner.empty() || cursor.owner == "%" || cursor.owner == "*"
                         ? std::string(".")
                         : cursor.owner;
  char absolute[CMG_PATH_SIZE];
  if (bosfpath(path.c_str(), absolute, sizeof absolute) != 0) return {};
  std::string out = absolute;
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

using Finder = KyStatus (*)(BosFind**, const char*, char*, size_t);

// Every name a utility listing gives, into `names` with `kind` in the chosen field.
int collect(Finder finder, const char* argument, std::string CatalogName::*field, uint16_t kind,
            bool lower, std::vector<CatalogName>& names) {
  BosFind* find = nullptr;
  char name[CMG_PATH_SIZE];
  do {
    if (finder(&find, argument, name, sizeof name) != 0) {
      bosFindCancel(&find);
      return 1;
    }
    if (name[0] == '\0') break;
    CatalogName entry;
    entry.*field = lower ? lowered(name) : std::string(name);
    entry.kinds = kind;
    names.push_back(std::move(entry));
  } while (find != nullptr);
  return 0;
}

KyStatus fileSystems(BosFind** find, const char*, char* name, size_t size) {
  return bosGetFileSystems(find, name, size);
}

// The table listing's patterns from the cursor, in the connection's terms.
TablePatterns tablePatterns(const cmg_capabilities* c, const ListCursor& cursor) {
  TablePatterns p;
  p.kinds = cursor.kinds & kTableKinds;
  p.ownerPattern = cursor.owner;
  std::string name = cursor.pattern;
  for (char& ch : name)
    if (ch == '*') ch = '%';
  if (name == "%.%") name.clear();
  const std::string extension = fileExtension(c);
  if (fileBased(c) && !extension.empty() && endsWithIgnoringCase(name, "%" + extension))
    name.resize(name.size() - extension.size());
  if (fileBased(c) && name == "%") name.clear();
  p.namePattern = name;
  if (fileBased(c)) {
    p.qualifier = directoryOf(cursor);
    p.ownerPattern.clear();
  } else {
    KyLockGuard guard(c->lock);
    p.qualifier = textOr(c->currentQualifier);
  }
  return p;
}

// The owner as the caller sees it; false when it does not match the owner pattern.
bool shapeOwner(const cmg_capabilities* c, const TablePatterns& p, std::string& owner) {
  if (hasCap(c, CMG_CAP_NO_OWNERS)) return true;
  if (owner == "PUBLIC" || owner.empty()) owner = textOr(c->catalogOwner);
  // The pattern is matched against the owner's own spelling, before any quotes are added.
  if (!p.ownerPattern.empty() && !strLike(owner, p.ownerPattern, '%', '\0', 0, false)) return false;
  if (!owner.empty() && c->quoteChar != 0 && owner[0] != c->quoteChar &&
      isValidName(c, owner, kTableName) == 0)
    owner = c->quoteChar + owner + c->quoteChar;
  return true;
}

// The name as the caller sees it: quoted when it is not a valid name, with the file type of a
// file-based database.
std::string shapeName(const cmg_capabilities* c, const std::string& name) {
  std::string base = name, kept;
  const size_t period = name.rfind('.');
  if (hasCap2(c, CMG_CAP2_DATA_DICT_EXTENSIONS) && period != std::string::npos &&
      name.size() - period <= 4) {
    base = name.substr(0, period);
    kept = name.substr(period);
  }
  const char quote = c->quoteChar;
  const bool quoted = quote != 0 && !base.empty() && isValidName(c, base, kTableName) == 0;
  std::string out = base + kept;
  if (hasCap2(c, CMG_CAP2_FILE_BASED) && !hasCap2(c, CMG_CAP2_FILE_IS_QUALIFIER))
    out += fileExtension(c);
  if (quoted) return quote + out + quote;
  return hasCap2(c, CMG_CAP2_FILE_BASED) ? lowered(out) : out;
}

// The names of one table listing that pass its filters, in the cache's order.
void shapeTables(const cmg_capabilities* c, const TablePatterns& p, const TableCache& cache,
                 uint16_t asked, std::vector<CatalogName>& names) {
  if (hasCap(c, CMG_CAP_SERVER_DATABASE) && (asked & kKindQualifier) != 0) {
    const bool current = c->currentQualifier != nullptr && c->currentQualifier[0] != '\0';
    for (const CatalogName& q : cache.qualifiers) {
      if (q.qualifier == ".." && !current) continue;
      names.push_back(CatalogName{q.qualifier, "", "", q.remarks, kKindQualifier});
    }
  }
  const bool exactCase = c->identifierCase == SQL_IC_SENSITIVE && !hasCap2(c, CMG_CAP2_FILE_BASED);
  const bool anyKind = (p.kinds & kKindOther) != 0;
  for (const CatalogName& row : cache.tables) {
    if (row.name.empty() || row.name[0] == kRemovedMark) continue;
    if (!anyKind && (row.kinds & p.kinds) == 0) continue;
    CatalogName out = row;
    if (!shapeOwner(c, p, out.owner)) continue;
    // `_` stands for itself: a listing for MY_TABLE must not find MYXTABLE.
    if (!p.namePattern.empty() && !strLike(row.name, p.namePattern, '%', '\0', 0, exactCase))
      continue;
    out.name = shapeName(c, row.name);
    names.push_back(std::move(out));
  }
}

int loadTables(cmg_capabilities* c, ListCursor& cursor) {
  if (cursor.changeQualifier && !cursor.qualifier.empty() && cursor.qualifier != "%" &&
      !fileBased(c) && !qualifierIsCurrent(c, cursor.qualifier.c_str()) &&
      switchQualifier(c, cursor.qualifier.c_str()) != 0)
    return 1;
  const TablePatterns patterns = tablePatterns(c, cursor);
  TableCache cache;
  if (loadTableCache(c, patterns, cache) != 0) return 1;
  shapeTables(c, patterns, cache, cursor.kinds, cursor.names);
  return 0;
}

bool specificPattern(const std::string& pattern) {
  return !pattern.empty() && pattern[0] != '%' && pattern[0] != '*';
}

// True when the stage runs for this connection and cursor.
bool stageRuns(Stage stage, const cmg_capabilities* c, const ListCursor& cursor) {
  const bool ownFiles = c != nullptr && hasCap2(c, CMG_CAP2_FILE_IS_QUALIFIER) &&
                        !fileExtension(c).empty() && specificPattern(cursor.pattern) &&
                        !endsWithIgnoringCase(cursor.pattern, fileExtension(c));
  switch (stage) {
    case Stage::kFileSystems:
      return (cursor.kinds & kKindQualifier) != 0 && fileBased(c);
    case Stage::kFilesAlone:
      return c == nullptr;
    case Stage::kFileTypeFiles:
      return ownFiles;
    case Stage::kTables:
      return c != nullptr && !ownFiles;
    case Stage::kProcedures:
      return c != nullptr && (cursor.kinds & kKindProcedure) != 0;
    case Stage::kDirectories:
      return fileBased(c) && !(c != nullptr && hasCap2(c, CMG_CAP2_FILE_IS_QUALIFIER) &&
                               endsWithIgnoringCase(cursor.pattern, fileExtension(c)));
    case Stage::kDone:
      return false;
  }
  return false;
}

int loadStage(Stage stage, cmg_capabilities* c, ListCursor& cursor) {
  cursor.names.clear();
  cursor.next = 0;
  const std::string directory = directoryOf(cursor);
  switch (stage) {
    case Stage::kFileSystems:
      return collect(fileSystems, nullptr, &CatalogName::qualifier, kKindQualifier, false,
                     cursor.names);
    case Stage::kFilesAlone: {
      std::string pattern = cursor.pattern.empty() ? std::string("*") : cursor.pattern;
      if (pattern.find('/') == std::string::npos) pattern = directory + pattern;
      return collect(bosFindFiles, pattern.c_str(), &CatalogName::name, kKindTable, true,
                     cursor.names);
    }
    case Stage::kFileTypeFiles:
      return collect(bosFindFiles, (directory + textOr(c->filePattern)).c_str(),
                     &CatalogName::owner, kKindTable, false, cursor.names);
    case Stage::kTables:
      return loadTables(c, cursor);
    case Stage::kProcedures:
      return readProcedures(c, cursor.qualifier == "%" ? std::string() : cursor.qualifier,
                            cursor.owner, cursor.pattern, cursor.names);
    case Stage::kDirectories:
      return collect(bosGetDirectoryNames, directory.c_str(), &CatalogName::owner, kKindTable,
                     false, cursor.names);
    case Stage::kDone:
      return 0;
  }
  return 0;
}

Stage nextStage(Stage stage) { return static_cast<Stage>(static_cast<int>(stage) + 1); }

}  // namespace

void putName(const CatalogName& name, NameBuffers& out) {
  strCopy(reinterpret_cast<char*>(out.qualifier), name.qualifier.c_str(), kQualifierSize);
  strCopy(reinterpret_cast<char*>(out.owner), name.owner.c_str(), kOwnerSize);
  strCopy(reinterpret_cast<char*>(out.name), name.name.c_str(), kNameSize);
  strCopy(reinterpret_cast<char*>(out.remarks), name.remarks.c_str(), kRemarksSize);
  *out.kinds = name.kinds;
}

bool buffersGiven(const NameBuffers& out) {
  if (out.qualifier != nullptr && out.owner != nullptr && out.name != nullptr &&
      out.remarks != nullptr && out.kinds != nullptr)
    return true;
  addUtilityError(kUtlBadArgument, "A name list needs all four name buffers and the kinds.");
  return false;
}

KyStatus listNames(void** cursorSlot, cmg_capabilities* c, uint16_t changeQualifier,
                   NameBuffers out) {
  if (cursorSlot == nullptr) {
    addUtilityError(kUtlBadArgument, "The cursor is missing.");
    return 1;
  }
  if (!buffersGiven(out)) {
    freeListCursor(cursorSlot);
    return 1;
  }
  auto* cursor = static_cast<ListCursor*>(*cursorSlot);
  if (cursor == nullptr) {
    auto fresh = std::make_unique<ListCursor>();
    fresh->kinds = *out.kinds;
    fresh->changeQualifier = changeQualifier != 0;
    fresh->qualifier = reinterpret_cast<const char*>(out.qualifier);
    fresh->owner = reinterpret_cast<const char*>(out.owner);
    fresh->pattern = reinterpret_cast<const char*>(out.name);
    cursor = fresh.release();
    *cursorSlot = cursor;
    cursor->stage = Stage::kFileSystems;
    if (stageRuns(cursor->stage, c, *cursor) && loadStage(cursor->stage, c, *cursor) != 0) {
      freeListCursor(cursorSlot);
      return 1;
    }
  }
  while (cursor->next >= cursor->names.size()) {
    cursor->stage = nextStage(cursor->stage);
    if (cursor->stage == Stage::kDone) {
      putName(CatalogName{}, out);
      freeListCursor(cursorSlot);
      return 0;
    }
    if (stageRuns(cursor->stage, c, *cursor) && loadStage(cursor->stage, c, *cursor) != 0) {
      freeListCursor(cursorSlot);
      return 1;
    }
  }
  putName(cursor->names[cursor->next++], out);
  return 0;
}

void freeListCursor(void** cursorSlot) {
  if (cursorSlot == nullptr) return;
  delete static_cast<ListCursor*>(*cursorSlot);
  *cursorSlot = nullptr;
}

}  // namespace catalog_detail
