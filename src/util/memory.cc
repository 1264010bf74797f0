/*
 * Allocates blocks with a hidden header in front that holds the requested size; callers get the
 * address just after it. Allocation and resizing go through finish, which writes the size, while
 * ramSize and ramFree step back to the header. Only the resize calls add an error entry on
 * failure. A per-thread countdown can make one chosen allocation fail.
 */
#include "util/memory.h"

#include <cstdlib>
#include <cstring>

#include "util/failure.h"

namespace {

// The header keeps the block's size and keeps the caller's bytes aligned like malloc's.
constexpr size_t kHeaderSize = 16;

thread_local uint32_t failCountdown = 0;

// With a countdown of 2 the first call leaves 1 and passes, the second reaches 0 and fails; at 0
// calls pass again.
bool injectedFailure() {
  if (failCountdown == 0) return false;
  return --failCountdown == 0;
}

unsigned char* headerOf(const void* block) {
  return static_cast<unsigned char*>(const_cast<void*>(block)) - kHeaderSize;
}

void* finish(void* raw, size_t size) {
  if (raw == nullptr) return nullptr;
  std::memcpy(raw, &size, sizeof size);
  return static_cast<unsigned char*>(raw) + kHeaderSize;
}

[[nodiscard]] KyStatus resize(void** block, size_t size, bool zero) {
  if (*block == nullptr) {
    void* fresh = zero ? ramAllocZ(size) : ramAlloc(size);
    if (fresh == nullptr) {
      addOutOfMemoryError();
      return 1;
    }
    *block = fresh;
    return 0;
  }
  // Read before realloc, because finish overwrites the header with the new size.
  const size_t old = ramSize(*block);
  void* raw = nullptr;
  // The size test comes first, so an oversized request neither wraps around nor uses up the
  // countdown.
  if (size <= SIZE_MAX - kHeaderSize && !injectedFailure()) {
    raw = std::realloc(headerOf(*block), size + kHeaderSize);
  }
  // A failed realloc leaves the old block as it was, so *block can still be used and freed.
  if (raw == nullptr) {
    addOutOfMemoryError();
    return 1;
  }
  auto* bytes = static_cast<unsigned char*>(finish(raw, size));
  if (zero && size > old) std::memset(bytes + old, 0, size - old);
  *block = bytes;
  return 0;
}

}  // namespace

void* ramAlloc(size_t size) {
  if (size > SIZE_MAX - kHeaderSize || injectedFailure()) return nullptr;
  return finish(std::malloc(size + kHeaderSize), size);
}

void* ramAllocZ(size_t size) {
  if (size > SIZE_MAX - kHeaderSize || injectedFailure()) return nullptr;
  return finish(std::calloc(1, size + kHeaderSize), size);
}

char* ramAllocStr(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(ramAlloc(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

KyStatus ramResize(void** block, size_t size) { return resize(block, size, false); }

KyStatus ramResizeZ(void** block, size_t size) { return resize(block, size, true); }

size_t ramSize(const void* block) {
  if (block == nullptr) return 0;
  size_t size = 0;
  std::memcpy(&size, headerOf(block), sizeof size);
  return size;
}

void ramFree(void* block) {
  if (block != nullptr) std::free(headerOf(block));
}

void ramFailAfter(uint32_t countdown) { failCountdown = countdown; }

bool ramFailPending() { return failCountdown != 0; }
