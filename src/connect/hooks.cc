// The query subsystem's hooks used when an environment ends.
#include "connect/connect.h"

namespace {

QueryHooks& hookStore() {
  static QueryHooks hooks{nullptr, nullptr, nullptr, nullptr};
  return hooks;
}

}  // namespace

void setQueryHooks(const QueryHooks& hooks) { hookStore() = hooks; }

const QueryHooks& queryHooks() { return hookStore(); }
