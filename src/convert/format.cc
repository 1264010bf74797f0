// bcvtochr and its bounded form: the entry points of formatting.
#include <cstddef>
#include <cstring>
#include <new>

#include "convert/format.h"
#include "frame/frame.h"

namespace {

int16_t formatInto(detail::OutText& out, const unsigned char* value, int32_t valueLen,
                   const mask_info& mask) {
  const intl_settings& settings = detail::settingsFor(mask);
  if (detail::isDateSection(mask.kinds[0])) {
    return detail::formatDate(out, value, valueLen, mask, settings);
  }
  return detail::formatNumber(out, value, valueLen, mask, settings);
}

}  // namespace

ZT_EXTERN_C ZT_EXPORT int16_t bcvtochrn(unsigned char* out, int32_t outSize, int32_t* outLen,
                                        const unsigned char* value, int32_t valueLen,
                                        mask_info* mask) {
  try {
    if (outLen != nullptr) *outLen = 0;
    if (out != nullptr && outSize > 0) out[0] = '\0';
    if (valueLen == -1) {
      if (outLen != nullptr) *outLen = -1;
      return -1;
    }
    if (valueLen < 0 || (value == nullptr && valueLen > 0)) {
      addCatalogError(detail::kMsgPartial);
      return detail::kMsgPartial;
    }
    if (out == nullptr || outSize <= 0 || mask == nullptr) {
      addCatalogError(detail::kMsgOutputFull) << 1 << 0;
      return detail::kMsgOutputFull;
    }
    detail::OutText text(reinterpret_cast<char*>(out), static_cast<size_t>(outSize));
    int16_t rc = formatInto(text, value, valueLen, *mask);
    if (rc != 0) {
      out[0] = '\0';
      return rc;
    }
    if (!text.finish()) {
      out[0] = '\0';
      addCatalogError(detail::kMsgOutputFull)
          << static_cast<int32_t>(text.length()) << static_cast<int32_t>(outSize - 1);
      return detail::kMsgOutputFull;
    }
    if (outLen != nullptr) *outLen = static_cast<int32_t>(text.length());
    return 0;
  } catch (const std::bad_alloc&) {
    addCatalogError(detail::kMsgOutputFull) << 0 << 0;
    return detail::kMsgOutputFull;
  }
}

namespace {

// The last width this thread computed, with the mask and the settings it was computed under:
// a grid formats a column's values one after the other through one mask, and the settings only
// change while no conversion runs, so comparing both is enough to reuse it.
struct WidthCache {
  bool valid = false;
  uint16_t chars = 0;
  unsigned char mask[offsetof(mask_info, source)];
  unsigned char settings[offsetof(intl_settings, textPool)];
};

uint16_t widthFor(const mask_info& mask) {
  thread_local WidthCache cache;
  const intl_settings& intl = intlSettings();
  if (cache.valid && std::memcmp(cache.mask, &mask, sizeof cache.mask) == 0 &&
      std::memcmp(cache.settings, &intl, sizeof cache.settings) == 0) {
    return cache.chars;
  }
  uint16_t chars = 0;
  uint16_t unusedA = 0;
  uint16_t unusedB = 0;
  (void)bcvsize(nullptr, &mask, &chars, &unusedA, &unusedB);
  std::memcpy(cache.mask, &mask, sizeof cache.mask);
  std::memcpy(cache.settings, &intl, sizeof cache.settings);
  cache.chars = chars;
  cache.valid = true;
  return chars;
}

}  // namespace

ZT_EXTERN_C ZT_EXPORT int16_t bcvtochr(unsigned char* out, int32_t* outLen,
                                       const unsigned char* value, int32_t valueLen,
                                       mask_info* mask) {
  uint16_t chars = mask != nullptr ? widthFor(*mask) : 0;
  return bcvtochrn(out, static_cast<int32_t>(chars) + 1, outLen, value, valueLen, mask);
}
