// Library start-up, and the check for the host query tool.
#include "convert/convert.h"
#include "frame/frame.h"
#include "platform/platform.h"

namespace {

// Runs once when the library is loaded. The settings are loaded here so that every thread
// finds them ready; start-up succeeds whatever bcvinit reports.
__attribute__((constructor)) void startLibrary() {
  static bool started = false;
  if (started) return;
  started = true;
  try {
    static_cast<void>(bcvinit());
  } catch (...) {
  }
}

}  // namespace

ZT_EXTERN_C ZT_EXPORT uint16_t xlmchkky(void) {
  return exportedCall(nullptr, uint16_t{0}, [&]() -> uint16_t { return hostToolLoaded() ? 1 : 0; });
}
