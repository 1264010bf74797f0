// Saved query files: the line reader both directions use, and the test hooks of the save.
// The exported calls are declared in ztsql10/zt_queryfile.h.
//
// SqlLine reads a file through a window of kSqlLineWindow bytes.
//   1. window_ holds filled_ bytes read from the file, window_[filled_] is 0; the bytes from
//      next_ on are not delivered yet.
//   2. The bytes before next_ were delivered; a delivered line is valid until the next call.
//   3. The window never ends inside a character of the current code page while the file has
//      more bytes: a lead byte whose trail bytes are still unread is held back for the next
//      read, so a piece never splits a character.
// States: closed (after construction), open (after initialize); nextLine keeps it open.
// Not shared between threads.
#ifndef ZTSQL_QUERYFILE_QUERYFILE_H
#define ZTSQL_QUERYFILE_QUERYFILE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "util/util.h"

// A run of bytes inside another buffer; it does not own them.
struct KySubString {
  const char* text = nullptr;
  uint32_t length = 0;
};

constexpr uint32_t kSqlLineWindow = 1024;

class SqlLine : public KyObject {
 public:
  SqlLine() = default;
  ~SqlLine() override;
  SqlLine(const SqlLine&) = delete;
  SqlLine& operator=(const SqlLine&) = delete;

  // Allocates the window and opens `path` for reading. 0, or 1 with the file layer's error.
  [[nodiscard]] KyStatus initialize(const unsigned char* path);
  // Sets *line to the next line with its LF (and the CR before it). `position` 0 or more
  // empties the window and reads from that byte offset; -1 goes on. A line longer than the
  // window comes in pieces; at the end of the file the line has length 0. 0, or 1 with the
  // file layer's error.
  [[nodiscard]] KyStatus nextLine(KySubString* line, int64_t position);

 private:
  [[nodiscard]] KyStatus refill();
  uint32_t completeLength() const;

  char* window_ = nullptr;  // kSqlLineWindow + 1 bytes of the utility allocator
  BosFile* file_ = nullptr;
  uint32_t filled_ = 0;
  uint32_t next_ = 0;
  bool atEnd_ = false;
};

// Test hooks of the save, for the calling thread. failWriteAfter >= 0 makes the write that
// would take the new file past that many bytes fail as a full disk does (ENOSPC);
// beforeRename, when set, runs after the new file is flushed and before it replaces the old
// one (a test may end the process there, or return false to fail the save).
struct QueryFileFaults {
  int64_t failWriteAfter = -1;
  bool (*beforeRename)() = nullptr;
};
void setQueryFileFaults(const QueryFileFaults& faults);

#endif
