// Private to the query file folder: the fixed lines of the format, whole-line scanning over
// SqlLine, and the file a save writes beside its target.
#ifndef ZTSQL_QUERYFILE_QUERYFILE_INTERNAL_H
#define ZTSQL_QUERYFILE_QUERYFILE_INTERNAL_H

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "queryfile/queryfile.h"

namespace detail {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kPageLayoutLine = "[PAGE_LAYOUT]\r\n";
constexpr std::string_view kParametersLine = "[PARAMETERS]\r\n";
constexpr std::string_view kDefinitionLine = "[DEFINITION]\r\n";
constexpr std::string_view kUserCommandsLine = "[USER COMMANDS]\r\n";
constexpr std::string_view kProductWord = "KYT";
constexpr std::string_view kOlderProductWord = "KXT";
constexpr const char* kDefaultExtension = "KYF";
constexpr size_t kDescriptionLimit = 80;
// Catalogue texts of the header and the parameter lines; the item texts lose their first
// character when written.
constexpr uint32_t kVersionTextNumber = 23101;
constexpr uint32_t kClearLineNumber = 23102;
constexpr uint32_t kItemLineNumber = 23103;

// The full path of a query file: `path` with the default extension when its name has none.
// 0, or 1 with the file layer's error.
[[nodiscard]] KyStatus queryFilePath(const unsigned char* path, std::string& out);

// Sets `line` to the next whole line (pieces of a long line joined), "" at the end of file.
[[nodiscard]] KyStatus nextWholeLine(SqlLine& reader, std::string& line);

// Where line scanning stops: a section line, counted only after a blank line when afterBlank.
struct SectionStop {
  std::string_view line;
  bool afterBlank;
};
struct ScanEnd {
  int stop = -1;             // index of the stop found, -1 at the end of the file
  bool blankBefore = false;  // a blank line came directly before it (and was not passed on)
};
// Receives the lines passed over; an empty function drops them.
using LineOut = std::function<KyStatus(std::string_view)>;
// Reads whole lines up to the first stop, handing every line before it to `out` except a blank
// line directly before the stop. The stop line itself is consumed, not passed on.
[[nodiscard]] KyStatus scanLines(SqlLine& reader, std::initializer_list<SectionStop> stops,
                                 const LineOut& out, ScanEnd& end);

// A new file written beside its target and renamed over it once complete, so that the target
// is at every moment either its old whole self or the new whole file. The destructor removes
// a file that was not committed.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the new file in the target's directory. 0, or 1 with the system's reason.
  [[nodiscard]] KyStatus create(const std::string& target);
  [[nodiscard]] KyStatus write(std::string_view bytes);
  // Writes what is buffered, flushes the file to disk and renames it over the target.
  [[nodiscard]] KyStatus commit();

 private:
  [[nodiscard]] KyStatus flushBuffer();
  [[nodiscard]] KyStatus fail(const char* what, const std::string& path, int savedErrno);

  std::string target_;
  std::string temporary_;
  std::string buffer_;
  uint64_t written_ = 0;
  int fd_ = -1;
};

}  // namespace detail

#endif
