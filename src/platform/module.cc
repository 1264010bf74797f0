/*
 * Converts OEM text to the current code page, loads shared libraries by bare name, and detects
 * whether the host tool is running or loaded. Conversion goes through iconv and replaces what it
 * cannot map. A handle from loadModule serves moduleSymbol and ends with freeModule; both accept
 * null, so a failed load needs no special path. The host tool check applies one name test to the
 * executable, the invocation name and the loaded modules.
 */
#include <dlfcn.h>
#include <iconv.h>
#include <link.h>
#include <unistd.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace {

const char* iconvName(uint16_t codePage) {
  switch (codePage) {
    case kCodePageJapanese:
      return "CP932";
    case kCodePageUtf8:
      return "UTF-8";
    default:
      return "CP1252";
  }
}

// Converts what it can; a byte without a counterpart becomes '?' and conversion goes on.
std::string convertText(iconv_t converter, std::string_view text) {
  std::string out;
  std::vector<char> chunk(64);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  while (inLeft > 0) {
    char* dest = chunk.data();
    size_t destLeft = chunk.size();
    const size_t result = iconv(converter, &in, &inLeft, &dest, &destLeft);
    out.append(chunk.data(), chunk.size() - destLeft);
    // E2BIG only means that the chunk is full, so the loop continues with the remaining input.
    if (result == static_cast<size_t>(-1) && errno != E2BIG) {
      out.push_back('?');
      ++in;
      --inLeft;
      // Null arguments put the converter back into its initial state after the skipped byte.
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

bool sameNameIgnoringCase(std::string_view a, const char* b) {
  return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

int visitModule(struct dl_phdr_info* info, size_t, void* found) {
  if (info->dlpi_name != nullptr && isHostToolName(info->dlpi_name)) {
    *static_cast<bool*>(found) = true;
    // A nonzero return ends the dl_iterate_phdr walk at the first match.
    return 1;
  }
  return 0;
}

}  // namespace

std::string oemToAnsi(std::string_view text) {
  iconv_t converter = iconv_open(iconvName(currentCodePage()), "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string out = convertText(converter, text);
  iconv_close(converter);
  return out;
}

std::string moduleFileName(std::string_view name) {
  std::string file = "lib";
  file += name;
  file += ".so";
  return file;
}

void* loadModule(std::string_view name, std::string* error) {
  // A slash would make dlopen take the name as a path instead of searching for it, and an embedded
  // NUL would cut the file name short.
  if (name.empty() || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    if (error != nullptr) *error = "not a module name: '" + std::string(name) + "'";
    return nullptr;
  }
  // RTLD_NOW makes unresolved functions fail here and not at their first call; RTLD_LOCAL keeps
  // the module's symbols from libraries loaded later.
  void* module = dlopen(moduleFileName(name).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr && error != nullptr) {
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : "unknown loader failure";
  }
  return module;
}

void* moduleSymbol(void* module, const char* symbol) {
  return module != nullptr ? dlsym(module, symbol) : nullptr;
}

void freeModule(void* module) {
  if (module != nullptr) dlclose(module);
}

bool isHostToolName(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The whole last path component must match: "/opt/KY" does, "ky.so" does not.
  return sameNameIgnoringCase(base, "ky") || sameNameIgnoringCase(base, "KY.EXE");
}

bool hostToolLoaded() {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  // readlink writes no terminator, so its returned length bounds the view.
  if (length > 0 && isHostToolName(std::string_view(self, static_cast<size_t>(length)))) {
    return true;
  }
  if (isHostToolName(program_invocation_name)) return true;
  bool found = false;
  dl_iterate_phdr(visitModule, &found);
  return found;
}
