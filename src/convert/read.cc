// bcvchrto: the entry point of reading text into values.
#include <new>

#include "convert/format.h"
#include "frame/frame.h"

// Checks the arguments, reports the size the target type needs and hands the text to the date or
// the number reader. The size is set as soon as the mask is known to be present, so a caller gets
// it even when the text length is -1 or a later check refuses the call.
ZT_EXTERN_C ZT_EXPORT int16_t bcvchrto(unsigned char* out, int32_t* outLen,
                                       const unsigned char* text, int32_t textLen,
                                       mask_info* mask) {
  return exportedCall(nullptr, kOutOfMemoryCode, [&]() -> int16_t {
    try {
      if (mask == nullptr) {
        addCatalogError(detail::kMsgNotNumber) << "";
        return detail::kMsgNotNumber;
      }
      bool dateType = mask->type == kTypeDate || mask->type == kTypeTime;
      int32_t size = dateType ? static_cast<int32_t>(kTimestampLength)
                              : bcvmaxlen(static_cast<int16_t>(mask->type), mask->attr, 0);
      if (outLen != nullptr) *outLen = size;
      if (textLen == -1) return -1;
      if (textLen < 0 || (text == nullptr && textLen > 0)) {
        addCatalogError(detail::kMsgPartial);
        return detail::kMsgPartial;
      }
      if (out == nullptr) {
        addCatalogError(detail::kMsgOutputFull) << size << 0;
        return detail::kMsgOutputFull;
      }
      const char* chars = reinterpret_cast<const char*>(text);
      const intl_settings& settings = detail::settingsFor(*mask);
      // The kind of the first section picks the reader, not the target type, so a date mask can
      // fill a number or character target.
      if (detail::isDateSection(mask->kinds[0])) {
        return detail::readDate(out, chars, static_cast<size_t>(textLen), *mask, settings);
      }
      return detail::readNumber(out, chars, static_cast<size_t>(textLen), *mask, settings);
    } catch (const std::bad_alloc&) {
      addCatalogError(detail::kMsgOutputFull) << 0 << 0;
      return detail::kMsgOutputFull;
    }
  });
}
