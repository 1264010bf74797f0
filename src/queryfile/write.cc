// sqlWriteQueryFile: the header, the statement and the parameters, with the host's sections of
// the file the query came from carried over.
#include <cstring>
#include <memory>
#include <vector>

#include "frame/frame.h"
#include "queryfile/queryfile_internal.h"
#include "ztsql10/zt_queryfile.h"

namespace {

using detail::ReplacingFile;
using detail::ScanEnd;

// One parameter of the caller's block.
struct ParameterItem {
  unsigned char kind;
  // These point into the caller's block, which must stay unchanged until parameterLines has used
  // them.
  const char* texts[4];
};

KyStatus refuse(const std::string& why) {
  addCatalogError(ZT_MSG_DRIVER_ERROR) << why;
  return 1;
}

bool hasLineEnd(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

// Splits the block into items; texts that would not read back the same are refused.
KyStatus takeParameters(const unsigned char* block, std::vector<ParameterItem>& items) {
  // No block at all means no parameters, the same as a block that starts with 0.
  if (block == nullptr) return 0;
  const char* at = reinterpret_cast<const char*>(block);
  // An item is a kind byte and four texts closed by 0, and a 0 in place of a kind ends the block.
  // This is the layout parseItem builds when a file is read.
  while (*at != '\0') {
    ParameterItem item{static_cast<unsigned char>(*at++), {}};
    if (item.kind > 9)
      return refuse("A parameter's kind must be a digit from 1 to 9, not " +
                    std::to_string(item.kind) + ".");
    for (const char*& text : item.texts) {
      text = at;
      at += std::strlen(at) + 1;
      // parseItem takes an apostrophe and a comma, with what follows them, as the end of a text,
      // so such a text could be split in the wrong place. An apostrophe alone is accepted.
      if (std::strstr(text, "',") != nullptr)
        return refuse(std::string("A parameter text cannot contain the characters \"',\": '") +
                      text + "'");
      // Items are read back one line at a time, so a line end would tear this one apart.
      if (hasLineEnd(text))
        return refuse(std::string("A parameter text cannot contain a line end: '") + text + "'");
    }
    items.push_back(item);
  }
  return 0;
}

// The statement may not hold a line that would read back as the start of the host's sections.
KyStatus checkTexts(std::string_view statement, std::string_view description) {
  if (hasLineEnd(description)) return refuse("A query file description cannot contain a line end.");
  size_t start = 0;
  // Looks at lines that end in a line feed. The last line needs no check, because the ';' written
  // after it keeps it from matching the section line.
  for (size_t end = statement.find('\n'); end != statement.npos;
       start = end + 1, end = statement.find('\n', start)) {
    if (statement.substr(start, end + 1 - start) == detail::kPageLayoutLine)
      return refuse("A statement line cannot be the section line [PAGE_LAYOUT].");
  }
  return 0;
}

std::string parameterLines(const std::vector<ParameterItem>& items) {
  std::string lines;
  // Without parameters not even the clear line is written, and the section stays empty.
  if (items.empty()) return lines;
  lines.append(catalogText(detail::kClearLineNumber) + 1).append(" ()\r\n");
  for (const ParameterItem& item : items) {
    lines.append(catalogText(detail::kItemLineNumber) + 1).append(" ('");
    lines.append(item.texts[0]).append("', '").append(item.texts[1]).append("', '");
    lines.append(item.texts[2]).append("', '").append(item.texts[3]).append("', ");
    // takeParameters has let through kinds 1 to 9 only, so this is one digit.
    lines.push_back(static_cast<char>('0' + item.kind));
    lines.append(")\r\n");
  }
  return lines;
}

// Everything of the old file from its [DEFINITION] line on, byte for byte.
KyStatus copyRest(SqlLine& old, ReplacingFile& out) {
  // Goes on right after the [DEFINITION] line, which the caller has already written. Pieces are
  // copied as they come, so long lines need no joining.
  for (;;) {
    KySubString piece;
    if (old.nextLine(&piece, -1) != 0) return 1;
    if (piece.length == 0) return 0;
    if (out.write({piece.text, piece.length}) != 0) return 1;
  }
}

// The host's sections: from the old file when there is one, else empty ones.
KyStatus writeSections(SqlLine* old, ReplacingFile& out, const std::string& parameters) {
  bool lineEnded = true;  // the last line copied had its line end
  const detail::LineOut pass = [&out, &lineEnded](std::string_view line) {
    lineEnded = !line.empty() && line.back() == '\n';
    return out.write(line);
  };
  ScanEnd end;
  // Passes over the old header and statement and drops them, since the new ones are already in
  // `out`.
  if (old != nullptr && detail::scanLines(*old, {{detail::kPageLayoutLine, false}}, {}, end) != 0)
    return 1;
  const bool hasPageLayout = old != nullptr && end.stop == 0;
  // scanLines keeps back a blank line before the section, so it has to be written again here.
  if (hasPageLayout && end.blankBefore && out.write(detail::kLineEnd) != 0) return 1;
  if (out.write(detail::kPageLayoutLine) != 0) return 1;
  int next = -1;  // what the old file has after its page layout: 0 parameters, 1 definition
  if (hasPageLayout) {
    // Copies the old page layout up to whichever section comes first. Both need a blank line
    // before them, so the same words inside the layout's text do not end it.
    if (detail::scanLines(*old, {{detail::kParametersLine, true}, {detail::kDefinitionLine, true}},
                          pass, end) != 0)
      return 1;
    next = end.stop;
    // An old file that ends without a line end still gets its sections on lines of their own.
    if (!lineEnded && out.write(detail::kLineEnd) != 0) return 1;
  }
  // The first blank line makes [PARAMETERS] count as a section when the file is read; the last one
  // closes the items and does the same for [DEFINITION].
  if (out.write(detail::kLineEnd) != 0 || out.write(detail::kParametersLine) != 0 ||
      out.write(parameters) != 0 || out.write(detail::kLineEnd) != 0)
    return 1;
  // The old parameters are dropped, as the new ones replace them. Stop 0 of this scan is the
  // definition, which `next` numbers 1.
  if (next == 0) {
    if (detail::scanLines(*old, {{detail::kDefinitionLine, true}}, {}, end) != 0) return 1;
    next = end.stop == 0 ? 1 : -1;
  }
  if (out.write(detail::kDefinitionLine) != 0) return 1;
  if (next == 1) return copyRest(*old, out);
  // There is no old definition to carry over, so an empty one is closed by a blank line and an
  // empty user commands section follows.
  if (out.write(detail::kLineEnd) != 0) return 1;
  return out.write(detail::kUserCommandsLine);
}

KyStatus writeQueryFile(const unsigned char* statement, const unsigned char* oldPath,
                        uint32_t* statementEnd, const unsigned char* newPath,
                        const unsigned char* description, const unsigned char* parameters) {
  if (statement == nullptr) {
    addUtilityError(kUtlBadArgument, "sqlWriteQueryFile: no statement.");
    return 1;
  }
  const std::string_view text(reinterpret_cast<const char*>(statement));
  const std::string_view about(description != nullptr ? reinterpret_cast<const char*>(description)
                                                      : "");
  std::vector<ParameterItem> items;
  // The texts are checked before any file is opened or created, so a refused call leaves the disk
  // as it was.
  if (checkTexts(text, about) != 0 || takeParameters(parameters, items) != 0) return 1;
  std::string target;
  if (detail::queryFilePath(newPath, target) != 0) return 1;
  // The old file may be the target itself: it is read while the new content goes to a separate
  // file, and the target is replaced at the commit.
  std::unique_ptr<SqlLine> old;
  if (oldPath != nullptr) {
    std::string source;
    old = std::make_unique<SqlLine>();
    if (detail::queryFilePath(oldPath, source) != 0 ||
        old->initialize(reinterpret_cast<const unsigned char*>(source.c_str())) != 0)
      return 1;
  }
  // For parseHead to read this back, the version text must be a single word that starts with a
  // digit.
  std::string head =
      std::string(detail::kProductWord) + " " + catalogText(detail::kVersionTextNumber) + " for ";
  // The ';' is added even if the statement ends in one. Reading removes just one, so the
  // statement's own comes back.
  head.append(about).append(detail::kLineEnd).append(text).append(";\r\n");
  if (head.size() > UINT32_MAX) {
    addUtilityError(kUtlBadArgument, "sqlWriteQueryFile: the statement is too long.");
    return 1;
  }
  // When a step below fails, leaving the function destroys `out`, which removes the unfinished
  // file.
  ReplacingFile out;
  if (out.create(target) != 0 || out.write(head) != 0 ||
      writeSections(old.get(), out, parameterLines(items)) != 0 || out.commit() != 0)
    return 1;
  // Set once the save is complete; after an error the caller's value is unchanged. It counts the
  // header line, the statement and the closing ";\r\n".
  if (statementEnd != nullptr) *statementEnd = static_cast<uint32_t>(head.size());
  return 0;
}

}  // namespace

// `oldPath`, `statementEnd`, `description` and `parameters` may be null. Without an old path the
// sections of the file are written empty.
ZT_EXTERN_C ZT_EXPORT KyStatus sqlWriteQueryFile(const unsigned char* statement,
                                                 const unsigned char* oldPath,
                                                 uint32_t* statementEnd,
                                                 const unsigned char* newPath,
                                                 const unsigned char* description,
                                                 const unsigned char* parameters) {
  return exportedCall(nullptr, KyStatus{1}, [&] {
    return writeQueryFile(statement, oldPath, statementEnd, newPath, description, parameters);
  });
}
