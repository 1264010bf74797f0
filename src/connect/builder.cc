// The external SQL builder: a module loaded on request whose entry point builds a query.
#include <cstring>

#include "connect/connect.h"
#include "platform/platform.h"
#include "util/lock.h"

namespace {

// "DUZOZ", with the environment's prefix in place of its first two letters.
std::string builderModuleName(cmgInfo* environment) {
  std::string name = "DUZOZ";
  // The prefix is read under the environment's lock, and an empty one leaves the name unchanged. A
  // prefix of "AB" turns "DUZOZ" into "ABZOZ".
  KyLockGuard guard(environment->lock);
  if (environment->dllPrefix[0] != '\0') {
    name[0] = environment->dllPrefix[0];
    name[1] = environment->dllPrefix[1];
  }
  return name;
}

}  // namespace

ZT_EXTERN_C ZT_EXPORT KyStatus cmgSqlBuilder(cmg_capabilities* connection, ZtWindow window,
                                             void* a1, void* a2, void* a3, void* a4, void* a5,
                                             void* a6, void* a7, void* a8, void* a9, void* a10,
                                             int16_t* cancelled) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    if (connection == nullptr) return 1;
    try {
      std::string name = builderModuleName(connection->environment);
      void* module = loadModule(name, nullptr);
      // A module that did not load and one without the entry point both leave this null, so one
      // message covers the two cases.
      auto entry = module != nullptr
                       ? reinterpret_cast<cmgSqlBuilderEntry>(moduleSymbol(module, "KYSQLBld"))
                       : nullptr;
      if (entry == nullptr) {
        if (module != nullptr) freeModule(module);
        addCatalogError(ZT_MSG_MODULE_NOT_LOADED) << moduleFileName(name);
        return 1;
      }
      // A zero result from the entry point means failure or cancellation. This count tells them
      // apart: a longer error list afterwards is a failure, otherwise the user cancelled.
      size_t errorsBefore = kyErrorCount();
      int16_t result = entry(connection, window, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10);
      freeModule(module);
      if (result != 0) return 0;
      if (kyErrorCount() > errorsBefore) return 1;
      // Written only on cancellation, which also returns 0, so the caller must clear the flag
      // before the call.
      if (cancelled != nullptr) *cancelled = 1;
      return 0;
    } catch (...) {
      reportCaughtException();
      return 1;
    }
  });
}
