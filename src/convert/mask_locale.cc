// Hexadecimal forms of binary values, and the translation of masks between the United States
// letters and separators and the user's local ones.
#include <cstring>
#include <string>
#include <string_view>

#include "convert/convert.h"
#include "frame/frame.h"

namespace {

// Translates masks between US and local spelling and converts bytes to and from hexadecimal.
// bcvUSToLocal and bcvLocalToUS turn the type into a Mode, whose bits say whether number symbols,
// date letters or both are translated, and pass the work through translateMask. That function
// handles null and [US] masks, and finish() checks the length and writes the result. Both
// directions read the settings from intlSettings() and copy quoted and escaped text unchanged.
enum Mode : unsigned { kNumbers = 1, kDates = 2, kBoth = 3 };

// The order must match dateLetters in the settings, since a letter is translated by its index;
// kMinuteLetter is the index of i here.
constexpr const char* kUsLetters = "ymdhis";
constexpr size_t kMinuteLetter = 4;

bool isUpperAscii(char c) { return c >= 'A' && c <= 'Z'; }
char lowerAscii(char c) { return isUpperAscii(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Types that are neither numeric nor date get both bits, so the mask's own characters decide what
// is translated.
unsigned modeOfType(uint16_t type) {
  if (type >= kTypeDecimal && type <= kTypeDouble) return kNumbers;
  if (type == kTypeDateTime || type == kTypeDate || type == kTypeTime) return kDates;
  return kBoth;
}

bool startsNoCase(std::string_view text, std::string_view prefix) {
  // An empty prefix would match everywhere without using up any text, so it never matches.
  if (prefix.empty() || text.size() < prefix.size()) return false;
  for (size_t k = 0; k < prefix.size(); ++k)
    if (lowerAscii(text[k]) != lowerAscii(prefix[k])) return false;
  return true;
}

// Quoted text, an escape with its character, or one (possibly multi-byte) character: the
// pieces that both translations copy as they stand. Returns their length, 0 for anything else.
size_t verbatimLength(std::string_view rest) {
  if (rest[0] == '\'' || rest[0] == '"') {
    // An unclosed quote takes the rest of the mask. A doubled quote simply ends one piece and
    // starts the next, which copies the same bytes.
    const size_t close = rest.find(rest[0], 1);
    return close == std::string_view::npos ? rest.size() : close + 1;
  }
  if (rest[0] == '\\')
    return rest.size() > 1 ? 1 + charLength(rest.data() + 1, rest.size() - 1) : 1;
  const size_t length = charLength(rest.data(), rest.size());
  return length > 1 ? length : 0;
}

// Builds the local AM/PM or A/P text from the settings. Without `upper` the texts keep the case
// they have there.
std::string designatorPair(const intl_settings& s, bool full, bool upper) {
  // A first letter is the first character, however many bytes it takes.
  auto first = [](const char* text) {
    return std::string(text, charLength(text, strnlen(text, sizeof s.amText)));
  };
  std::string am = full ? std::string(s.amText) : first(s.amText);
  std::string pm = full ? std::string(s.pmText) : first(s.pmText);
  if (upper) {
    am = upperCopy(am);
    pm = upperCopy(pm);
  }
  return am + "/" + pm;
}

// Writes the translation into `out` (kMaskTextMax + 1 bytes); a translation that would not
// be a usable mask fails with 3501.
int16_t finish(unsigned char* out, const std::string& text) {
  if (text.size() > kMaskTextMax) {
    addCatalogError(ZT_MSG_MASK_TOO_LONG);
    return ZT_MSG_MASK_TOO_LONG;
  }
  // The text is complete in its own string before this copy, so `out` may be the same buffer as
  // the mask.
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 0;
}

// Walks the US mask once. With both bits set, the first date letter or dollar sign settles the
// kind: after the d in "d.m.y" the points are no longer decimal points and stay as written.
std::string usToLocal(std::string_view mask, unsigned mode, int32_t attr) {
  const intl_settings& s = intlSettings();
  std::string out;
  // As in compiled masks, an "M" after an hour element (until a day, year, minute or second
  // element) means minutes.
  bool afterHour = false;
  for (size_t k = 0; k < mask.size();) {
    const std::string_view rest = mask.substr(k);
    if (size_t length = verbatimLength(rest); length != 0) {
      out += rest.substr(0, length);
      k += length;
      continue;
    }
    const char c = mask[k];
    const char* letter = std::strchr(kUsLetters, lowerAscii(c));
    if ((mode & kNumbers) && (c == '$' || c == ',' || c == '.')) {
      if (c == '$') mode = kNumbers;
      out += c == '$' ? std::string(s.currencySymbol)
                      : std::string(1, c == ',' ? s.thousandChar : s.decimalChar);
    } else if ((mode & kDates) && (rest.starts_with("AM/PM") || rest.starts_with("am/pm"))) {
      out += designatorPair(s, true, c == 'A');
      k += 5;
      continue;
    } else if ((mode & kDates) && (rest.starts_with("A/P") || rest.starts_with("a/p"))) {
      out += designatorPair(s, false, c == 'A');
      k += 3;
      continue;
    } else if ((mode & kDates) && c != '\0' && letter != nullptr) {
      mode = kDates;
      size_t index = static_cast<size_t>(letter - kUsLetters);
      const char lower = lowerAscii(c);
      // With a local minute letter n and the other letters as in the US, "h:mm" becomes "h:nn",
      // while the m in "d/m" keeps the month's index.
      if (lower == 'm' && (afterHour || attr >= 0xA0000)) index = kMinuteLetter;
      if (lower != 'm') afterHour = lower == 'h';
      // A slot left empty in the settings falls back to the US letter.
      const char local = s.dateLetters[index] != '\0' ? s.dateLetters[index] : kUsLetters[index];
      out += isUpperAscii(c) ? upperAscii(local) : local;
    } else {
      out += c;
    }
    ++k;
  }
  return out;
}

// The reverse walk. Currency symbol and designators are tried before verbatimLength(), which would
// otherwise copy a symbol that begins with a multi-byte character untranslated.
std::string localToUs(std::string_view mask, unsigned mode) {
  const intl_settings& s = intlSettings();
  const std::string currency = s.currencySymbol;
  const std::string fullPair = designatorPair(s, true, false);
  const std::string shortPair = designatorPair(s, false, false);
  std::string out;
  for (size_t k = 0; k < mask.size();) {
    const std::string_view rest = mask.substr(k);
    if ((mode & kNumbers) && !currency.empty() && rest.starts_with(currency)) {
      out += '$';
      k += currency.size();
      continue;
    }
    // The size test rules out empty designators, whose pair is a bare slash and would match the
    // separators of a date. The full pair goes first because the short one can be its beginning,
    // as "a/p" is of "a/pm".
    if ((mode & kDates) && startsNoCase(rest, fullPair) && fullPair.size() > 1) {
      out += isUpperAscii(rest[0]) ? "AM/PM" : "am/pm";
      k += fullPair.size();
      continue;
    }
    if ((mode & kDates) && startsNoCase(rest, shortPair) && shortPair.size() > 1) {
      out += isUpperAscii(rest[0]) ? "A/P" : "a/p";
      k += shortPair.size();
      continue;
    }
    if (size_t length = verbatimLength(rest); length != 0) {
      out += rest.substr(0, length);
      k += length;
      continue;
    }
    const char c = mask[k];
    // The character is lowered before the search, so only lower-case entries in dateLetters can
    // match. The NUL is kept out because strchr would find the terminator.
    const char* letter = c == '\0' ? nullptr : std::strchr(s.dateLetters, lowerAscii(c));
    // When both separators are the same character, the decimal point wins.
    if ((mode & kNumbers) && c == s.decimalChar) {
      out += '.';
    } else if ((mode & kNumbers) && c == s.thousandChar) {
      out += ',';
    } else if ((mode & kDates) && letter != nullptr && letter - s.dateLetters < 6) {
      const char us = kUsLetters[letter - s.dateLetters];
      out += isUpperAscii(c) ? upperAscii(us) : us;
    } else {
      out += c;
    }
    ++k;
  }
  return out;
}

// Shared frame of both directions: a null mask counts as empty, and one containing [US] in
// capitals is already in US form and is copied unchanged.
template <typename Translate>
int16_t translateMask(unsigned char* out, const unsigned char* mask, Translate translate) {
  try {
    const std::string_view text(mask == nullptr ? "" : reinterpret_cast<const char*>(mask));
    if (text.find("[US]") != std::string_view::npos) return finish(out, std::string(text));
    return finish(out, translate(text));
  } catch (...) {
    return convertFailure();
  }
}

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;  // not checked: any other character counts as 0
}

}  // namespace

// Writes two upper-case digits for each byte, high half first, and no NUL: 0x3F becomes "3F".
// `out` needs twice `count` bytes and must not overlap `value`. The returned length fits its 16
// bits for counts up to 32767.
ZT_EXTERN_C ZT_EXPORT uint16_t bcvHexify(unsigned char* out, const unsigned char* value,
                                         uint16_t count) {
  return exportedCall(nullptr, uint16_t{0}, [&]() -> uint16_t {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (uint16_t k = 0; k < count; ++k) {
      out[2 * k] = static_cast<unsigned char>(kDigits[value[k] >> 4]);
      out[2 * k + 1] = static_cast<unsigned char>(kDigits[value[k] & 0x0F]);
    }
    return static_cast<uint16_t>(2u * count);
  });
}

// Packs two digits into each byte and returns the number of bytes. Each byte is written at or
// before the digits just read, so `out` may be the same buffer as `text`.
ZT_EXTERN_C ZT_EXPORT uint16_t bcvDehexify(unsigned char* out, const unsigned char* text,
                                           uint16_t len) {
  return exportedCall(nullptr, uint16_t{0}, [&]() -> uint16_t {
    uint16_t bytes = 0;
    // The counter is wider than `len` so that stepping by two past 65535 cannot wrap round to the
    // start.
    for (uint32_t k = 0; k < len; k += 2) {
      const int high = hexValue(text[k]);
      // An odd last digit becomes the high half of a final byte: "ABC" gives AB C0.
      const int low = k + 1 < len ? hexValue(text[k + 1]) : 0;
      out[bytes++] = static_cast<unsigned char>(high << 4 | low);
    }
    return bytes;
  });
}

ZT_EXTERN_C ZT_EXPORT int16_t bcvUSToLocal(unsigned char* out, unsigned char* mask, uint16_t type,
                                           int32_t attr) {
  return exportedCall(nullptr, kOutOfMemoryCode, [&]() -> int16_t {
    return translateMask(
        out, mask, [&](std::string_view text) { return usToLocal(text, modeOfType(type), attr); });
  });
}

ZT_EXTERN_C ZT_EXPORT int16_t bcvLocalToUS(unsigned char* out, unsigned char* mask, uint16_t type,
                                           int32_t /*attr*/) {
  return exportedCall(nullptr, kOutOfMemoryCode, [&]() -> int16_t {
    return translateMask(out, mask,
                         [&](std::string_view text) { return localToUs(text, modeOfType(type)); });
  });
}
