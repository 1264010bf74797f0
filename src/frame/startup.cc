// The check for the host query tool. (The settings the library loads at start-up are loaded by
// the conversion layer itself, which sits above this one.)
#include "frame/frame.h"
#include "platform/platform.h"

ZT_EXTERN_C ZT_EXPORT uint16_t xlmchkky(void) {
  return exportedCall(nullptr, uint16_t{0}, [&]() -> uint16_t { return hostToolLoaded() ? 1 : 0; });
}
