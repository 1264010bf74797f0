// The fixed United States settings block that masks with [US] work under, and the small
// helpers every formatting path shares.
#include "convert/format.h"

#include <cstring>

namespace detail {
namespace {

// Cuts a comma list copied into `pool` at `offset` into `count` entries.
size_t splitInto(char* pool, size_t offset, const char* list, char** entries, int count) {
  size_t length = std::strlen(list);
  std::memcpy(pool + offset, list, length + 1);
  char* item = pool + offset;
  for (int i = 0; i < count; ++i) {
    entries[i] = item;
    char* comma = std::strchr(item, ',');
    if (comma == nullptr) {
      // A list with too few items repeats its last one: "a,b" cut into four entries gives a, b, b,
      // b, so no entry stays null.
      for (int j = i + 1; j < count; ++j) entries[j] = item;
      break;
    }
    *comma = '\0';
    item = comma + 1;
  }
  return offset + length + 1;
}

intl_settings makeUsSettings() {
  intl_settings s;
  std::memset(&s, 0, sizeof s);
  std::strcpy(s.currencySymbol, "$");
  s.decimalChar = '.';
  s.thousandChar = ',';
  s.exponentChar = 'e';
  std::strcpy(s.amText, "AM");
  std::strcpy(s.pmText, "PM");
  size_t used = splitInto(s.textPool, 0,
                          "january,february,march,april,may,june,july,august,september,"
                          "october,november,december",
                          s.monthNames, 12);
  // The month list is 85 characters plus its NUL, so the day names start at offset 86.
  splitInto(s.textPool, used, "sunday,monday,tuesday,wednesday,thursday,friday,saturday",
            s.dayNames, 7);
  std::strcpy(s.monthAbbrevs, "janfebmaraprmayjunjulaugsepoctnovdec");
  std::strcpy(s.dayAbbrevs, "sunmontuewedthufrisat");
  s.listSeparator = ',';
  s.monthAbbrevLen = 3;
  s.dayAbbrevLen = 3;
  s.timeFormat = 0;
  s.numberDigits = 2;
  s.currencyDigits = 2;
  std::strcpy(s.numberMask, "0.00");
  // Two masks, each with its own NUL, then the literal's implicit one: 10 + 12 + 1 = 23 bytes. A
  // strcpy would stop after the first mask.
  std::memcpy(s.currencyMasks, "$#,##0.00\0($#,##0.00)\0", 23);
  std::strcpy(s.dateLetters, "ymdhis");
  return s;
}

}  // namespace

const intl_settings& usSettings() {
  // Built on the first call and kept until the program ends, so the reference stays valid.
  static const intl_settings block = makeUsSettings();
  return block;
}

const intl_settings& settingsFor(const mask_info& mask) {
  // The first section decides for the whole mask; a US flag in a later section has no effect here.
  return (mask.kinds[0] & MSK_US) != 0 ? usSettings() : intlSettings();
}

const char* sectionCode(const mask_info& mask, int index) {
  const char* code = mask.code;
  const char* end = mask.code + sizeof mask.code;
  // Each step passes one section and its NUL: for "ab\0c", index 1 moves 3 bytes to "c". Running
  // off the array ends in an empty string, not null.
  for (int i = 0; i < index && code < end; ++i) code += strnlen(code, end - code) + 1;
  return code < end ? code : "";
}

}  // namespace detail
