// Reads arbitrary text through arbitrary compiled masks of every type into an output of
// exactly the value's size on the heap, so that a write past it is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_settings.h"
#include "convert/convert.h"
#include "ztsql10/zt_format.h"

namespace {

constexpr uint16_t kTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 111, 112};

int32_t attrFor(uint16_t type, const uint8_t* bytes) {
  if (type == 3) {
    // The low half gets 1 to 40 and the high half a signed -44 to 44: bytes 9 and 5 give 0x5000A.
    int32_t attr = (1 + bytes[0] % 40) | ((static_cast<int8_t>(bytes[1]) % 45) << 16);
    // Matters only when a negative byte leaves remainder 0: 0xD3 is -45, so the shift yields 0 and
    // this alone sets the top bit.
    return bytes[1] & 0x80 ? attr | static_cast<int32_t>(0x80000000u) : attr;
  }
  if (type >= 8) return bytes[0] % 3 == 0 ? 0x10000 : bytes[0] % 3 == 1 ? 25 : 8;
  return 1 + bytes[0] % 64;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  useFuzzSettings();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  pickFuzzCodePage(data[0]);
  // Byte 0 also chose the code page by its top bit; each half of its range still reaches all ten
  // types.
  const uint16_t type = kTypes[data[0] % std::size(kTypes)];
  const int32_t attr = attrFor(type, data + 1);
  size_t maskLength = data[3] % 40;
  data += 4;
  size -= 4;
  if (maskLength > size) maskLength = size;
  std::vector<unsigned char> maskText(data, data + maskLength);
  // bcvmskcp takes no length, so the mask needs its own NUL.
  maskText.push_back('\0');
  data += maskLength;
  size -= maskLength;

  mask_info mask{};
  if (bcvmskcp(&mask, maskText.data(), type, attr) == 0) {
    int32_t stored = type >= 8 ? 26 : bcvmaxlen(static_cast<int16_t>(type), attr, 0);
    std::vector<unsigned char> out(static_cast<size_t>(stored));
    std::vector<unsigned char> text(data, data + size);
    int32_t length = 0;
    (void)bcvchrto(out.data(), &length, text.data(), static_cast<int32_t>(text.size()), &mask);
    // The return code is ignored, but the length must equal the full stored size even when the
    // text is rejected.
    if (length != stored) __builtin_trap();
  }
  kyErrorClearAll();
  return 0;
}
