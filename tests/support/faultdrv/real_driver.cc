#include "real_driver.h"

#include <dlfcn.h>
#include <odbcinst.h>

#include <cstdio>

namespace ztfault {
namespace {

// The build finds the packaged driver of this machine.
constexpr const char* kDefaultRealDriver = ZTFAULT_DEFAULT_REAL_DRIVER;

const RealDriver* loadRealDriver() {
  char path[1024] = {};
  SQLGetPrivateProfileString("ZtFault", "FaultRealDriver", kDefaultRealDriver, path, sizeof path,
                             "ODBCINST.INI");
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "ztfault: cannot load %s: %s\n", path, dlerror());
    return nullptr;
  }
  static RealDriver driver;
  // Entry points the real driver lacks stay null; calling one of them fails with IM001.
#define ZTFAULT_RESOLVE(name) \
  driver.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));
  ZTFAULT_ENTRY_POINTS(ZTFAULT_RESOLVE)
#undef ZTFAULT_RESOLVE
  return &driver;
}

}  // namespace

const RealDriver* realDriver() {
  static const RealDriver* driver = loadRealDriver();
  return driver;
}

}  // namespace ztfault
