// bcvtochr and its bounded form: the entry points of formatting.
#include <cstddef>
#include <cstring>
#include <new>

#include "convert/format.h"
#include "frame/frame.h"
#include "platform/platform.h"

namespace {

// What a caller that has seen the mask before already knows about it.
struct Prepared {
  const detail::DateFields* fields;
  const detail::DatePlan* plan;
};

int16_t formatInto(detail::OutText& out, const unsigned char* value, int32_t valueLen,
                   const mask_info& mask, const Prepared* prepared) {
  const intl_settings& settings = detail::settingsFor(mask);
  if (detail::isDateSection(mask.kinds[0])) {
    if (prepared != nullptr) {
      return detail::formatDate(out, value, valueLen, mask, settings, *prepared->fields,
                                prepared->plan);
    }
    return detail::formatDate(out, value, valueLen, mask, settings, detail::dateFieldsOf(mask));
  }
  return detail::formatNumber(out, value, valueLen, mask, settings);
}

// The bounded form; `prepared` is what the caller knows of the mask, or null.
int16_t formatBounded(unsigned char* out, int32_t outSize, int32_t* outLen,
                      const unsigned char* value, int32_t valueLen, mask_info* mask,
                      const Prepared* prepared) {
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
    int16_t rc = formatInto(text, value, valueLen, *mask, prepared);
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

// The last width this thread computed (with the mask's date fields and date steps), with the
// mask and the settings it was computed under:
// a grid formats a column's values one after the other through one mask, and the settings only
// change while no conversion runs, so comparing both is enough to reuse it.
struct WidthCache {
  bool valid = false;
  bool onlyDecimal = false;  // the width depends on no setting but the decimal separator
  uint16_t chars = 0;
  uint16_t codePage = 0;  // character lengths, and so widths, follow the code page
  detail::DateFields fields;
  detail::DatePlan plan;  // count -1 for a number mask
  unsigned char mask[offsetof(mask_info, source)];
  unsigned char settings[offsetof(intl_settings, textPool)];
};

// True for a date code of numeric elements and literals only: no names, designators, eras or
// general forms, whose widths come from the settings.
bool plainDateCode(const mask_info& mask) {
  if (!detail::isDateSection(mask.kinds[0])) return false;
  const char* code = detail::sectionCode(mask, 0);
  for (size_t i = 0; code[i] != '\0';) {
    size_t n = detail::dateElementLength(code + i);
    char c = code[i];
    bool named = (c == 'M' || c == 'D') && n == 3;
    if (named || c == 'A' || c == 'P' || c == 'O' || c == 'G') return false;
    i += n;
  }
  return true;
}

bool sameSettings(const WidthCache& cache, const intl_settings& intl) {
  if (cache.onlyDecimal) {
    return cache.settings[offsetof(intl_settings, decimalChar)] ==
           static_cast<unsigned char>(intl.decimalChar);
  }
  return std::memcmp(cache.settings, &intl, sizeof cache.settings) == 0;
}

// A report row formats its columns through one mask each, so a few masks alternate: the
// thread keeps the widths of the last few, and a new mask takes the place of the oldest.
constexpr size_t kWidthCacheEntries = 8;
struct WidthCaches {
  WidthCache entries[kWidthCacheEntries];
  size_t next = 0;
  size_t last = 0;  // the entry that answered last, tried first
};

bool cacheHolds(const WidthCache& cache, const mask_info& mask, const intl_settings& intl) {
  return cache.valid && cache.codePage == currentCodePage() &&
         std::memcmp(cache.mask, &mask, sizeof cache.mask) == 0 && sameSettings(cache, intl);
}

const WidthCache& widthFor(const mask_info& mask) {
  thread_local WidthCaches caches;
  const intl_settings& intl = intlSettings();
  if (cacheHolds(caches.entries[caches.last], mask, intl)) return caches.entries[caches.last];
  for (size_t i = 0; i < kWidthCacheEntries; ++i) {
    if (cacheHolds(caches.entries[i], mask, intl)) {
      caches.last = i;
      return caches.entries[i];
    }
  }
  caches.last = caches.next;
  caches.next = (caches.next + 1) % kWidthCacheEntries;
  WidthCache& cache = caches.entries[caches.last];
  uint16_t chars = 0;
  uint16_t unusedA = 0;
  uint16_t unusedB = 0;
  (void)bcvsize(nullptr, &mask, &chars, &unusedA, &unusedB);
  std::memcpy(cache.mask, &mask, sizeof cache.mask);
  std::memcpy(cache.settings, &intl, sizeof cache.settings);
  cache.chars = chars;
  cache.codePage = currentCodePage();
  cache.onlyDecimal = plainDateCode(mask);
  cache.fields =
      detail::isDateSection(mask.kinds[0]) ? detail::dateFieldsOf(mask) : detail::DateFields{};
  cache.plan.count = -1;
  if (detail::isDateSection(mask.kinds[0])) detail::planDate(mask, cache.plan);
  cache.valid = true;
  return cache;
}

}  // namespace

ZT_EXTERN_C ZT_EXPORT int16_t bcvtochrn(unsigned char* out, int32_t outSize, int32_t* outLen,
                                        const unsigned char* value, int32_t valueLen,
                                        mask_info* mask) {
  return exportedCall(nullptr, kOutOfMemoryCode, [&]() -> int16_t {
    return formatBounded(out, outSize, outLen, value, valueLen, mask, nullptr);
  });
}

ZT_EXTERN_C ZT_EXPORT int16_t bcvtochr(unsigned char* out, int32_t* outLen,
                                       const unsigned char* value, int32_t valueLen,
                                       mask_info* mask) {
  return exportedCall(nullptr, kOutOfMemoryCode, [&]() -> int16_t {
    if (mask == nullptr) return formatBounded(out, 1, outLen, value, valueLen, mask, nullptr);
    const WidthCache& cache = widthFor(*mask);
    Prepared prepared{&cache.fields, &cache.plan};
    return formatBounded(out, static_cast<int32_t>(cache.chars) + 1, outLen, value, valueLen, mask,
                         &prepared);
  });
}
