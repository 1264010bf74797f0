// The calling thread's error list.
//
// Each thread owns one KyErrorList (thread_local), created on first use and destroyed with the
// thread. Entries accumulate until the caller clears them; the library adds and, in a few
// handled cases, clears only the last entry. No lock is needed: a list is never shared.
#ifndef ZTSQL_UTIL_ERRORS_H
#define ZTSQL_UTIL_ERRORS_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ztsql10/zt_messages.h"

enum ErrorType : uint16_t { kError = 0, kWarning = 1 };

// One message: its catalogue number, its text with placeholders filled as values are
// streamed in, its severity, SQLSTATE and, for database errors, the driver's native code.
class KyError {
 public:
  KyError(int32_t number, std::string text, uint16_t severity)
      : number_(number), template_(text), text_(std::move(text)), severity_(severity) {}
  virtual ~KyError() = default;

  int32_t number() const { return number_; }
  const std::string& text() const { return text_; }
  uint16_t severity() const { return severity_; }
  int32_t nativeError() const { return nativeError_; }
  int32_t source() const { return source_; }
  const char* sqlState() const { return sqlState_; }

  void setNativeError(int32_t code) { nativeError_ = code; }
  void setSource(int32_t source) { source_ = source; }
  // Copies up to five characters; a null or empty state clears it.
  void setSqlState(const char* state);

  // The k-th value streamed fills placeholder %sk (text) or %nk (number).
  KyError& operator<<(const char* text);
  KyError& operator<<(std::string_view text);
  KyError& operator<<(int32_t number);
  KyError& operator<<(uint32_t number);
  KyError& operator<<(int16_t number) { return *this << static_cast<int32_t>(number); }
  KyError& operator<<(uint16_t number) { return *this << static_cast<uint32_t>(number); }

 private:
  void fill(char kind, std::string_view value);
  void render();

  struct Value {
    char kind;  // 's' or 'n'
    std::string text;
  };

  int32_t number_;
  std::string template_;  // the text as made, placeholders unfilled
  std::vector<Value> values_;
  std::string text_;
  uint16_t severity_;
  int32_t nativeError_ = 0;
  int32_t source_ = 0;
  char sqlState_[6] = {};
};

// The list keeps one spare out-of-memory entry and room for one more entry, so that running
// out of memory can be reported without allocating (addOutOfMemory). The spare is made anew
// after use when memory allows.
class KyErrorList {
 public:
  KyErrorList() noexcept;
  virtual ~KyErrorList() = default;

  // Makes a new error; the two trailing arguments are reserved and always 0.
  virtual std::unique_ptr<KyError> makeError(int32_t number, std::string_view text,
                                             uint16_t severity, int32_t reserved1,
                                             int32_t reserved2);

  KyError& add(std::unique_ptr<KyError> error);
  size_t count() const { return entries_.size(); }
  KyError* at(size_t index) const {
    return index < entries_.size() ? entries_[index].get() : nullptr;
  }
  KyError* last() const { return entries_.empty() ? nullptr : entries_.back().get(); }
  void clearLast() {
    if (!entries_.empty()) entries_.pop_back();
  }
  void clearAll() { entries_.clear(); }
  // Adds the spare out-of-memory entry without allocating; a second one in a row is not added.
  // When the spare is gone (memory ran out twice before it could be made again) nothing is.
  void addOutOfMemory() noexcept;

 private:
  void keepSpare() noexcept;

  std::vector<std::unique_ptr<KyError>> entries_;
  std::unique_ptr<KyError> spare_;
};

// The per-thread data of the utility layer; value 0 is the thread's KyErrorList.
KyErrorList* mdsGetPerThreadData(int which);

// The one message number of a failed allocation, wherever it happens.
constexpr int32_t kOutOfMemoryNumber = ZT_MSG_OUT_OF_MEMORY;
// The same number as the bcv family returns it.
constexpr int16_t kOutOfMemoryCode = static_cast<int16_t>(kOutOfMemoryNumber);

// Adds the out-of-memory entry (kOutOfMemoryNumber) to the calling thread's list without
// allocating and without throwing.
void addOutOfMemoryError() noexcept;

// Static operations on the calling thread's list.
struct KyErrorKeeper {
  static KyError& addError(std::unique_ptr<KyError> error);
  static KyError* getLastError();
  static uint16_t getLastErrorNumber();  // 0 when the list is empty
  static void clearLastError();
};

// Adds a database error of the given source with the driver's native code and text. The
// entry's number is 4535 for an error and 4536 for a warning, the numbers of the catalogue's
// plain driver messages, so callers that test numbers see one kind of driver message.
KyError& addDatabaseError(int32_t source, int32_t nativeError, std::string_view text,
                          uint16_t severity);

#endif
