// The environment's iterations: cmgConnections over the connection list and cmgNames over the
// key names of the settings file. They share one cursor; starting one while the other runs
// ends the other, so that neither reads the other's state.
#include <cstring>
#include <new>
#include <vector>

#include "connect/connect.h"
#include "util/profile.h"
#include "util/lock.h"

namespace {

// Null tells the caller to start from the beginning, either because no iteration is running or
// because the one running was of the other kind and has just been freed.
IterationCursor* cursorOf(cmgInfo* environment, IterationKind kind) {
  auto* cursor = static_cast<IterationCursor*>(environment->iterationCursor);
  if (cursor != nullptr && cursor->kind != kind) {
    freeIterationCursor(environment);
    cursor = nullptr;
  }
  return cursor;
}

// A connection counts only with a driver handle and while the environment's own slot is logged on
// to it. Bit 4 of `flags` additionally leaves out connections marked to be skipped.
bool listed(const cmg_capabilities* connection, uint16_t flags) {
  if (connection->hdbc == nullptr) return false;
  if ((connection->slotsLoggedOn & slotBit(connection->environment)) == 0) return false;
  return (flags & 4) == 0 || (connection->capabilityFlags & CMG_CAP_SKIPPED_BY_ENUMERATION) == 0;
}

// The key names of a section of the default profile file, read into a 1,024-byte list.
std::vector<std::string> sectionKeys(const char* section) {
  std::vector<char> list(1024, '\0');
  // The null key asks for the section's key names, which arrive one after another, each ended by a
  // zero byte. "A", "BC" start at 0 and 2, and the loop stops at the empty entry at 5.
  size_t length = ntGetProfileString(section, nullptr, "", list.data(), list.size(), nullptr);
  std::vector<std::string> names;
  for (size_t at = 0; at < length && list[at] != '\0'; at += std::strlen(&list[at]) + 1) {
    names.emplace_back(&list[at]);
  }
  return names;
}

// Compares addresses only and never reads through `connection`, since the record the cursor
// remembers may have been freed by a logoff.
bool inList(const cmgInfo* environment, const cmg_capabilities* connection) {
  for (const cmg_capabilities* c = environment->connections; c != nullptr; c = c->next) {
    if (c == connection) return true;
  }
  return false;
}

}  // namespace

void freeIterationCursor(cmgInfo* environment) {
  delete static_cast<IterationCursor*>(environment->iterationCursor);
  // The reset makes the next call of either iteration start afresh and keeps the cursor from being
  // deleted twice.
  environment->iterationCursor = nullptr;
}

ZT_EXTERN_C ZT_EXPORT cmg_capabilities* cmgConnections(cmgInfo* environment, uint16_t flags) {
  return exportedCall(
      environment, static_cast<cmg_capabilities*>(nullptr), [&]() -> cmg_capabilities* {
        if (environment == nullptr) return nullptr;
        // Without bit 2 nothing is returned, and a running iteration keeps its place.
        if ((flags & 2) == 0) return nullptr;
        IterationCursor* cursor = cursorOf(environment, IterationKind::kConnections);
        cmg_capabilities* from = environment->connections;
        if (cursor != nullptr) {
          // A connection that ended since the last call leaves nothing to continue after.
          from = inList(environment, cursor->last) ? cursor->last->next : nullptr;
        }
        while (from != nullptr && !listed(from, flags)) from = from->next;
        if (from == nullptr) {
          // Reaching the end frees the cursor, so null is returned once and the following call
          // begins at the head of the list again.
          freeIterationCursor(environment);
          return nullptr;
        }
        if (cursor == nullptr) {
          // Created only after a first match is found, so an iteration over nothing leaves no
          // cursor behind.
          cursor = new (std::nothrow) IterationCursor{IterationKind::kConnections, nullptr, {}, 0};
          if (cursor == nullptr) {
            addOutOfMemoryError();
            return nullptr;
          }
          environment->iterationCursor = cursor;
        }
        // The next call continues after this record. Logging on inserts at the head, so a
        // connection added meanwhile is not visited in this round.
        cursor->last = from;
        return from;
      });
}

// Each call writes one key name into `name`, which must have room for 1,024 bytes. The end is an
// empty name with status 0, not a failure; the call after it rereads the section.
ZT_EXTERN_C ZT_EXPORT KyStatus cmgNames(cmgInfo* environment, uint16_t, char* name) {
  return exportedCall(environment, KyStatus{1}, [&]() -> KyStatus {
    if (environment == nullptr || name == nullptr) return 1;
    IterationCursor* cursor = cursorOf(environment, IterationKind::kNames);
    if (cursor == nullptr) {
      try {
        // The cursor is owned here until its names are read. If that throws, it is freed and the
        // environment never points to a half-filled one.
        auto fresh = std::make_unique<IterationCursor>(
            IterationCursor{IterationKind::kNames, nullptr, {}, 0});
        fresh->names = sectionKeys("SQLCONNECT");
        cursor = fresh.release();
      } catch (...) {
        reportCaughtException();
        return 1;
      }
      environment->iterationCursor = cursor;
    }
    if (cursor->nextName >= cursor->names.size()) {
      freeIterationCursor(environment);
      name[0] = '\0';
      return 0;
    }
    const std::string& next = cursor->names[cursor->nextName++];
    // Longer names are cut to 1,023 bytes, leaving the last byte for the terminating zero.
    size_t length = std::min<size_t>(next.size(), 1023);
    std::memcpy(name, next.data(), length);
    name[length] = '\0';
    return 0;
  });
}
