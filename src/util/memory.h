// The utility allocator. Every block remembers its size (ramSize) in a 16-byte header in front
// of it, so blocks from here are freed only with ramFree and never with free().
#ifndef ZTSQL_UTIL_MEMORY_H
#define ZTSQL_UTIL_MEMORY_H

#include <cstddef>
#include <cstdint>

#include "ztsql10/zt_base.h"

// A new block of `size` bytes (uninitialised / zero-filled), or null when memory runs out.
// A size of 0 gives a valid block of no usable bytes. Nothing is added to the error list.
void* ramAlloc(size_t size);
void* ramAllocZ(size_t size);
// A copy of the NUL-terminated `text` (null text gives null), or null when memory runs out.
char* ramAllocStr(const char* text);
// Resizes *block (which may be null) keeping its contents; ramResizeZ zero-fills the bytes it
// adds. Returns 0, or 1 with error 30043 added and *block unchanged.
[[nodiscard]] KyStatus ramResize(void** block, size_t size);
[[nodiscard]] KyStatus ramResizeZ(void** block, size_t size);
// The size the block was asked with; 0 for null.
size_t ramSize(const void* block);
// Frees a block of this allocator; null is ignored.
void ramFree(void* block);

// Test hook: the `countdown`-th allocation from now on (1 = the next one) in the calling thread
// fails, once. 0 disarms it.
void ramFailAfter(uint32_t countdown);
// Test hook: whether the armed failure is still to come (false once it has happened).
bool ramFailPending();

#endif
