// The hooks of the query and modification subsystems used when connections end, and the set
// of live connection records (guarded by its own mutex; records come and go in any thread).
#include <mutex>
#include <unordered_set>

#include "connect/connect.h"

namespace {

QueryHooks& hookStore() {
  static QueryHooks hooks{nullptr, nullptr, nullptr, nullptr, nullptr};
  return hooks;
}

struct LiveSet {
  std::mutex mutex;
  std::unordered_set<const void*> records;
};

LiveSet& liveSet() {
  static LiveSet* set = new LiveSet;  // never destroyed: used until the process ends
  return *set;
}

}  // namespace

void setQueryHooks(const QueryHooks& hooks) { hookStore() = hooks; }

const QueryHooks& queryHooks() { return hookStore(); }

bool isLiveConnection(const void* record) {
  if (record == nullptr) return false;
  LiveSet& set = liveSet();
  std::lock_guard<std::mutex> guard(set.mutex);
  return set.records.count(record) != 0;
}

void addLiveConnection(const cmg_capabilities* record) {
  LiveSet& set = liveSet();
  std::lock_guard<std::mutex> guard(set.mutex);
  set.records.insert(record);
}

void removeLiveConnection(const cmg_capabilities* record) {
  LiveSet& set = liveSet();
  std::lock_guard<std::mutex> guard(set.mutex);
  set.records.erase(record);
}
