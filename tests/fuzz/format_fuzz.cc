// Formats arbitrary value bytes of every type through arbitrary compiled masks. bcvtochr gets
// an output of exactly the width bcvsize reports (plus the NUL) on the heap, so a width that
// is too small or a write past it is caught; the bounded form gets a random small size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_settings.h"
#include "convert/convert.h"
#include "ztsql10/zt_format.h"

namespace {

constexpr uint16_t kTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 111, 112, 101, 0x7FFF};

void check(bool condition) {
  if (!condition) __builtin_trap();
}

int32_t attrFor(uint16_t type, const uint8_t* bytes) {
  if (type == 3) return (1 + bytes[0] % 40) | ((static_cast<int8_t>(bytes[1]) % 45) << 16);
  if (type >= 8) return bytes[0] % 3 == 0 ? 0x10000 : bytes[0] % 3 == 1 ? 25 : 8;
  return bytes[0];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  useFuzzSettings();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  pickFuzzCodePage(data[0]);
  const uint16_t type = kTypes[data[0] % std::size(kTypes)];
  const int32_t attr = attrFor(type, data + 1);
  size_t maskLength = data[3] % 48;
  const uint8_t bounded = data[4];
  data += 5;
  size -= 5;
  if (maskLength > size) maskLength = size;
  std::vector<unsigned char> maskText(data, data + maskLength);
  maskText.push_back('\0');
  data += maskLength;
  size -= maskLength;

  mask_info mask{};
  if (bcvmskcp(&mask, maskText.data(), type, attr) == 0) {
    // Fixed-size types are read at their full size whatever the length says.
    int32_t stored = bcvmaxlen(static_cast<int16_t>(type), attr, 0);
    size_t room = stored > 0 && static_cast<size_t>(stored) > size ? stored : size;
    std::vector<unsigned char> value(data, data + size);
    value.resize(room, 0);
    uint16_t chars = 0, a = 0, b = 0;
    check(bcvsize(nullptr, &mask, &chars, &a, &b) == 0);
    std::vector<unsigned char> out(static_cast<size_t>(chars) + 1);
    int32_t length = 0;
    int16_t rc = bcvtochr(out.data(), &length, value.data(), static_cast<int32_t>(size), &mask);
    // Numbers and dates always fit the width; text read as a number may not (its exponent
    // has no bound the width could know), and then fails cleanly.
    bool text = type == 1 || type == 2 || type == 101 || type == 0x7FFF;
    check(text || rc != 4538);
    if (rc == 0) {
      check(length >= 0 && length <= chars);
      check(out[length] == '\0');
    }
    std::vector<unsigned char> small(1 + bounded % 24);
    rc = bcvtochrn(small.data(), static_cast<int32_t>(small.size()), &length, value.data(),
                   static_cast<int32_t>(size), &mask);
    if (rc == 0) check(static_cast<size_t>(length) < small.size() && small[length] == '\0');
    check(bcvsize(bcvFixedPitchDC(), &mask, &chars, &a, &b) == 0);
  }
  kyErrorClearAll();
  return 0;
}
