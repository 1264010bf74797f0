// SqlLine, the windowed line reader, and the whole-line scanning built on it.
#include <climits>
#include <cstring>

#include "platform/platform.h"
#include "queryfile/queryfile_internal.h"

namespace {

// Bytes a character starting with `lead` takes in the current code page.
uint32_t characterBytes(unsigned char lead) {
  if (!isLeadByte(lead)) return 1;
  if (currentCodePage() == kCodePageJapanese) return 2;
  // In UTF-8 the lead byte gives the length: 0xC3 starts two bytes, 0xE2 three and 0xF0 four.
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

// Bytes at the end of `text` (size bytes, starting on a character) that begin a character
// whose trail bytes are not there yet.
uint32_t unfinishedTail(const char* text, uint32_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  if (currentCodePage() == kCodePageJapanese) {
    // Trail bytes may look like lead bytes: walk from the start.
    uint32_t at = 0;
    while (at + 1 < size) at += static_cast<uint32_t>(charLength(text + at, size - at));
    // The walk ends either on `size`, with the last character whole, or one byte short of it. That
    // one byte is unfinished if it is a lead byte.
    return at + 1 == size && isLeadByte(bytes[at]) ? 1 : 0;
  }
  if (currentCodePage() != kCodePageUtf8) return 0;
  // Three steps back are enough, since a character of four bytes that lacks one has at most three
  // here. For a text ending in E2 82, the 82 is passed over, then E2 needs 3 bytes but has 2, so 2
  // is returned.
  for (uint32_t back = 1; back <= 3 && back <= size; ++back) {
    const unsigned char byte = bytes[size - back];
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    return characterBytes(byte) > back ? back : 0;
  }
  return 0;
}

}  // namespace

SqlLine::~SqlLine() {
  (void)bosFileClose(file_);
  ramFree(window_);
}

KyStatus SqlLine::initialize(const unsigned char* path) {
  (void)bosFileClose(file_);
  // Cleared at once, so that a failed allocation below does not leave a closed handle behind for
  // the destructor to close again.
  file_ = nullptr;
  filled_ = next_ = 0;
  atEnd_ = false;
  // The extra byte takes the 0 that refill writes after a completely filled window. A reader that
  // is initialized again keeps its window.
  if (window_ == nullptr) window_ = static_cast<char*>(ramAlloc(kSqlLineWindow + 1));
  if (window_ == nullptr) {
    addOutOfMemoryError();
    return 1;
  }
  window_[0] = '\0';
  return bosFileOpen(reinterpret_cast<const char*>(path), kBosRead, &file_);
}

// Adds bytes behind the unread ones. There must be room left, since a read of 0 bytes is taken as
// the end of the file; nextLine makes that room first.
KyStatus SqlLine::refill() {
  uint32_t got = 0;
  if (bosFileRead(file_, window_ + filled_, kSqlLineWindow - filled_, &got) != 0) return 1;
  if (got == 0) atEnd_ = true;
  filled_ += got;
  window_[filled_] = '\0';
  return 0;
}

uint32_t SqlLine::completeLength() const { return filled_ - unfinishedTail(window_, filled_); }

// The text handed out points into the window and holds until the next call, which may move or
// overwrite it. A length of 0 means the end of the file.
KyStatus SqlLine::nextLine(KySubString* line, int64_t position) {
  if (line == nullptr || file_ == nullptr) {
    addUtilityError(kUtlBadArgument, "The line reader has no open file.");
    return 1;
  }
  *line = KySubString{};
  // A position of 0 or more seeks there and drops what was buffered; a negative one reads on.
  if (position >= 0) {
    if (bosFileSeek(file_, static_cast<uint64_t>(position)) != 0) return 1;
    filled_ = next_ = 0;
    atEnd_ = false;
  }
  for (;;) {
    const char* start = window_ + next_;
    const uint32_t left = filled_ - next_;
    const auto* lineFeed = static_cast<const char*>(std::memchr(start, '\n', left));
    uint32_t length = 0;
    if (lineFeed != nullptr) {
      length = static_cast<uint32_t>(lineFeed - start) + 1;
    } else if (atEnd_) {
      length = left;
    } else if (next_ == 0 && filled_ == kSqlLineWindow) {
      length = completeLength();  // a piece of a long line, never splitting a character
    } else {
      // Moves the unread start of a line to the front to make room, then searches again. The areas
      // may overlap, hence memmove.
      std::memmove(window_, start, left);
      filled_ = left;
      next_ = 0;
      if (refill() != 0) return 1;
      continue;
    }
    *line = KySubString{start, length};
    next_ += length;
    return 0;
  }
}

namespace detail {

KyStatus queryFilePath(const unsigned char* path, std::string& out) {
  if (path == nullptr || *path == '\0') {
    addUtilityError(kUtlBadArgument, "No query file name given.");
    return 1;
  }
  char buffer[PATH_MAX];
  const char* text = reinterpret_cast<const char*>(path);
  // Leaves room for the terminating 0, which the strcpy below relies on.
  if (std::strlen(text) >= sizeof buffer) {
    addUtilityError(kUtlBadArgument, std::string("Query file name too long: '") + text + "'.");
    return 1;
  }
  std::strcpy(buffer, text);
  if (bospath(buffer, sizeof buffer, kDefaultExtension) != 0) return 1;
  out = buffer;
  return 0;
}

KyStatus nextWholeLine(SqlLine& reader, std::string& line) {
  line.clear();
  for (;;) {
    KySubString piece;
    if (reader.nextLine(&piece, -1) != 0) return 1;
    line.append(piece.text != nullptr ? piece.text : "", piece.length);
    // An empty piece is the end of the file, so a last line without a line feed is still returned
    // whole and the next call gives "". Testing the length first keeps back() off an empty string.
    if (piece.length == 0 || line.back() == '\n') return 0;
  }
}

KyStatus scanLines(SqlLine& reader, std::initializer_list<SectionStop> stops, const LineOut& out,
                   ScanEnd& end) {
  end = ScanEnd{};
  const auto pass = [&out](std::string_view text) { return out ? out(text) : KyStatus{0}; };
  // A blank line is held back until the next line shows whether a stop follows. With "a", two
  // blank lines and a stop, `out` gets "a" and one blank line, and blankBefore is true.
  bool heldBlank = false;
  std::string line;
  for (;;) {
    if (nextWholeLine(reader, line) != 0) return 1;
    if (line.empty()) return heldBlank ? pass(kLineEnd) : 0;
    int index = 0;
    for (const SectionStop& stop : stops) {
      // The comparison includes the \r\n, so a section line that ends in a bare \n, or in nothing
      // at the end of the file, is passed on as an ordinary line.
      if (line == stop.line && (heldBlank || !stop.afterBlank)) {
        end = ScanEnd{index, heldBlank};
        return 0;
      }
      ++index;
    }
    if (heldBlank && pass(kLineEnd) != 0) return 1;
    heldBlank = line == kLineEnd;
    if (!heldBlank && pass(line) != 0) return 1;
  }
}

}  // namespace detail
