// Compiles arbitrary masks for every data type under every code page, and translates them
// between the United States and the local forms. A compiled code must always end with the
// NULs of its four sections inside the 160 bytes, and every failure must be on the list.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_settings.h"
#include "convert/convert.h"

namespace {

constexpr uint16_t kTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 111, 112, 101, 0x7FFF};
constexpr uint16_t kCodePages[] = {kCodePageWestern, kCodePageJapanese, kCodePageUtf8};

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void checkCode(const mask_info& mask) {
  size_t at = 0;
  for (int section = 0; section < 4; ++section) {
    const void* end = std::memchr(mask.code + at, '\0', sizeof mask.code - at);
    check(end != nullptr);
    at = static_cast<size_t>(static_cast<const char*>(end) - mask.code) + 1;
  }
  check(std::memchr(mask.source, '\0', sizeof mask.source) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  useFuzzSettings();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  pickFuzzCodePage(data[0]);
  const uint16_t type = kTypes[data[0] % std::size(kTypes)];
  (void)setCodePage(kCodePages[data[1] % std::size(kCodePages)]);
  int32_t attr;
  std::memcpy(&attr, data + 2, sizeof attr);
  const std::string text(reinterpret_cast<const char*>(data + 6), size - 6);

  kyErrorClearAll();
  mask_info mask;
  const int16_t rc =
      bcvmskcp(&mask, reinterpret_cast<const unsigned char*>(text.c_str()), type, attr);
  check(rc == 0 ? kyErrorCount() == 0 : kyErrorLastNumber() == static_cast<uint16_t>(rc));
  if (rc == 0) {
    checkCode(mask);
    unsigned char back[80];
    check(bcvmskuncp(&mask, back) == 0);
  }

  unsigned char local[80];
  unsigned char us[80];
  std::string mutableText = text;
  if (bcvUSToLocal(local, reinterpret_cast<unsigned char*>(mutableText.data()), type, attr) == 0) {
    check(std::strlen(reinterpret_cast<char*>(local)) <= kMaskTextMax);
    check(bcvLocalToUS(us, local, type, attr) == 0 || kyErrorLastNumber() == 3501);
  }
  kyErrorClearAll();
  return 0;
}
