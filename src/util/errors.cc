/*
 * Keeps a list of error entries for each thread and gives C++ and C callers access to it. Entries
 * are built by makeError, put on the list by the add calls, and completed afterwards through the
 * reference those calls return: values streamed into an entry are collected and its text is
 * rendered again from the template. The list prepares a spare entry ahead of need, so that the
 * out-of-memory path can report without allocating. The C functions at the end read and clear the
 * same thread-local list.
 */
#include "util/errors.h"

#include <algorithm>
#include <cstring>

#include "ztsql10/zt_base.h"

namespace {

constexpr int32_t kDriverErrorNumber = ZT_MSG_DRIVER_ERROR;
constexpr int32_t kDriverWarningNumber = ZT_MSG_DRIVER_WARNING;

KyErrorList& threadList() {
  thread_local KyErrorList list;
  return list;
}

}  // namespace

void KyError::setSqlState(const char* state) {
  // Zeroing all six bytes and copying at most five keeps the last byte NUL, which strncpy alone
  // does not promise.
  std::memset(sqlState_, 0, sizeof sqlState_);
  if (state != nullptr) std::strncpy(sqlState_, state, 5);
}

// Each value renders the whole text again from the template, so placeholders whose values have not
// come yet stay visible in text().
void KyError::fill(char kind, std::string_view value) {
  values_.push_back(Value{kind, std::string(value)});
  render();
}

// Fills the template in one pass, so that a value which itself looks like a placeholder is
// never filled again.
void KyError::render() {
  std::string out;
  out.reserve(template_.size());
  for (size_t i = 0; i < template_.size();) {
    const char c = template_[i];
    // A placeholder needs a digit from 1 to 9 after its letter, so "%s0" or a "%" at the end is
    // copied as ordinary text.
    if (c == '%' && i + 2 < template_.size() &&
        (template_[i + 1] == 's' || template_[i + 1] == 'n') && template_[i + 2] >= '1' &&
        template_[i + 2] <= '9') {
      size_t end = i + 2;
      size_t index = 0;
      while (end < template_.size() && template_[end] >= '0' && template_[end] <= '9') {
        index = index * 10 + static_cast<size_t>(template_[end] - '0');
        ++end;
      }
      // The kind must match as well as the position: with the values "abc" and 7, "%s1 %n2" gives
      // "abc 7", while "%n1" stays as written.
      if (index <= values_.size() && values_[index - 1].kind == template_[i + 1]) {
        out += values_[index - 1].text;
        i = end;
        continue;
      }
      out.append(template_, i, end - i);
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  text_ = std::move(out);
}

KyError& KyError::operator<<(const char* text) {
  fill('s', text != nullptr ? std::string_view(text) : std::string_view());
  return *this;
}

KyError& KyError::operator<<(std::string_view text) {
  fill('s', text);
  return *this;
}

KyError& KyError::operator<<(int32_t number) {
  fill('n', std::to_string(number));
  return *this;
}

KyError& KyError::operator<<(uint32_t number) {
  fill('n', std::to_string(number));
  return *this;
}

std::unique_ptr<KyError> KyErrorList::makeError(int32_t number, std::string_view text,
                                                uint16_t severity, int32_t, int32_t) {
  return std::make_unique<KyError>(number, std::string(text), severity);
}

KyErrorList::KyErrorList() noexcept { keepSpare(); }

// Makes the spare entry and the room for it when memory allows; a failure is left for the
// next call (the short text needs no allocation of its own).
void KyErrorList::keepSpare() noexcept {
  try {
    if (spare_ == nullptr) {
      spare_ = std::make_unique<KyError>(kOutOfMemoryNumber, "Out of memory.", kError);
    }
    // Room is made before it is needed: a full list of 4 asks for 12 slots, an empty one without
    // room asks for 4.
    if (entries_.capacity() == entries_.size()) entries_.reserve(entries_.size() * 2 + 4);
  } catch (...) {
  }
}

KyError& KyErrorList::add(std::unique_ptr<KyError> error) {
  entries_.push_back(std::move(error));
  // The reference outlives later growth of the list, since the vector moves only the owning
  // pointers; it ends when the entry is cleared.
  KyError& added = *entries_.back();
  keepSpare();
  return added;
}

void KyErrorList::addOutOfMemory() noexcept {
  const KyError* previous = last();
  if (previous != nullptr && previous->number() == kOutOfMemoryNumber) return;
  if (spare_ == nullptr || entries_.capacity() == entries_.size()) return;
  entries_.push_back(std::move(spare_));  // within the capacity: no allocation
  keepSpare();
}

void addOutOfMemoryError() noexcept { threadList().addOutOfMemory(); }

KyErrorList* mdsGetPerThreadData(int which) { return which == 0 ? &threadList() : nullptr; }

KyError& KyErrorKeeper::addError(std::unique_ptr<KyError> error) {
  return threadList().add(std::move(error));
}

KyError* KyErrorKeeper::getLastError() { return threadList().last(); }

uint16_t KyErrorKeeper::getLastErrorNumber() {
  const KyError* last = threadList().last();
  return last != nullptr ? static_cast<uint16_t>(last->number()) : 0;
}

void KyErrorKeeper::clearLastError() { threadList().clearLast(); }

KyError& addDatabaseError(int32_t source, int32_t nativeError, std::string_view text,
                          uint16_t severity) {
  KyErrorList& list = threadList();
  // Any severity other than kWarning gets the error number; the entry still keeps the severity as
  // passed.
  const int32_t number = severity == kWarning ? kDriverWarningNumber : kDriverErrorNumber;
  KyError& error = list.add(list.makeError(number, text, severity, 0, 0));
  error.setNativeError(nativeError);
  error.setSource(source);
  return error;
}

// The C view of the list. These calls allocate nothing and throw nothing, so they need no
// frame (the frame sits above this layer).

ZT_EXTERN_C ZT_EXPORT uint32_t kyErrorCount(void) {
  return static_cast<uint32_t>(threadList().count());
}

ZT_EXTERN_C ZT_EXPORT int kyErrorGet(uint32_t index, KyErrorInfo* out) {
  const KyError* error = threadList().at(index);
  if (error == nullptr || out == nullptr) return 1;
  out->number = error->number();
  out->nativeError = error->nativeError();
  out->severity = error->severity();
  std::memcpy(out->sqlState, error->sqlState(), sizeof out->sqlState);
  // Lends the entry's own buffer: the pointer ends when the entry is cleared or another value is
  // streamed into it.
  out->text = error->text().c_str();
  return 0;
}

ZT_EXTERN_C ZT_EXPORT uint16_t kyErrorLastNumber(void) {
  return KyErrorKeeper::getLastErrorNumber();
}

ZT_EXTERN_C ZT_EXPORT void kyErrorClearLast(void) { threadList().clearLast(); }

ZT_EXTERN_C ZT_EXPORT void kyErrorClearAll(void) { threadList().clearAll(); }
