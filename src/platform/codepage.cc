// The process-wide code page. It is chosen once, on first use, and read without a lock; only
// setCodePage (start-up, tests) writes it.
#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <wctype.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

// The environment setting wins when it parses to one of the three known pages; any other value
// falls through to the user's locale. Without a usable locale, or with a codeset other than UTF-8,
// the Western page is the result.
uint16_t chooseCodePage() {
  const char* setting = std::getenv("ZTSQL_CODEPAGE");
  if (setting != nullptr) {
    const long value = std::strtol(setting, nullptr, 10);
    if (value == kCodePageWestern || value == kCodePageJapanese || value == kCodePageUtf8) {
      return static_cast<uint16_t>(value);
    }
  }
  // An empty locale name takes the character type from the user's environment into a separate
  // object, so the process's own locale stays as it is.
  locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return kCodePageWestern;
  const char* codeset = nl_langinfo_l(CODESET, user);
  // The codeset name belongs to the locale object, so it is compared before that object is freed.
  const bool utf8 =
      codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
  freelocale(user);
  return utf8 ? kCodePageUtf8 : kCodePageWestern;
}

// A function-local static is initialised once even when threads race, and is ready for callers
// that run during static initialisation. A first call from setCodePage also makes the choice
// before storing, so a later read cannot overwrite the stored page.
std::atomic<uint16_t>& codePageSlot() {
  static std::atomic<uint16_t> slot{chooseCodePage()};
  return slot;
}

// The gap 0xA0 to 0xDF holds single-byte characters.
bool isJapaneseLead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Trail bytes overlap ASCII letters and the lead bytes too, so a byte can be classed only by
// walking from a known character start.
bool isJapaneseTrail(unsigned char byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of a well-formed UTF-8 sequence at `text`, or 1 when it is not one.
size_t utf8Length(const unsigned char* text, size_t available) {
  const unsigned char lead = text[0];
  size_t length = 1;
  // The narrowed ranges refuse overlong forms (after 0xE0 and 0xF0), surrogates (after 0xED) and
  // values above U+10FFFF (after 0xF4).
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  // A sequence cut off by the end of the text counts as single bytes: E2 82 with two bytes
  // available gives 1.
  if (length == 1 || length > available) return 1;
  if (text[1] < low || text[1] > high) return 1;
  for (size_t i = 2; i < length; ++i) {
    if (!isContinuation(text[i])) return 1;
  }
  return length;
}

unsigned char westernUpper(unsigned char byte) {
  if (byte >= 'a' && byte <= 'z') return byte - 0x20;
  // Capitals lie 0x20 below their small letters here, except that 0xF7 is the division sign. 0xDF
  // has no capital in this page and stays unchanged.
  if (byte >= 0xE0 && byte <= 0xFE && byte != 0xF7) return byte - 0x20;
  switch (byte) {
    case 0x9A:
      return 0x8A;
    case 0x9C:
      return 0x8C;
    case 0x9E:
      return 0x8E;
    case 0xFF:
      return 0x9F;
    default:
      return byte;
  }
}

unsigned char westernLower(unsigned char byte) {
  if (byte >= 'A' && byte <= 'Z') return byte + 0x20;
  // The upper bound keeps 0xDF out, which would otherwise turn into 0xFF; 0xD7 is the
  // multiplication sign.
  if (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7) return byte + 0x20;
  switch (byte) {
    case 0x8A:
      return 0x9A;
    case 0x8C:
      return 0x9C;
    case 0x8E:
      return 0x9E;
    case 0x9F:
      return 0xFF;
    default:
      return byte;
  }
}

// Full Unicode case tables regardless of the process's own locale.
locale_t unicodeLocale() {
  // Made once and kept for the life of the process. If the system lacks this locale the result
  // stays null, and mapUtf8 then leaves its characters unchanged.
  static locale_t locale = [] {
    locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return made;
  }();
  return locale;
}

uint32_t decodeUtf8(const unsigned char* text, size_t length) {
  if (length == 1) return text[0];
  // The shift leaves just the payload bits of the lead byte: mask 0x1F for two bytes, 0x0F for
  // three, 0x07 for four. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
  uint32_t value = text[0] & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) value = (value << 6) | (text[i] & 0x3F);
  return value;
}

size_t encodedLength(uint32_t value) {
  return value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
}

void encodeUtf8(uint32_t value, unsigned char* out, size_t length) {
  static const unsigned char kLeadMark[] = {0, 0, 0xC0, 0xE0, 0xF0};
  // Filled from the last byte back, six bits at a time, so what remains of the value belongs in
  // the lead byte.
  for (size_t i = length - 1; i > 0; --i) {
    out[i] = static_cast<unsigned char>(0x80 | (value & 0x3F));
    value >>= 6;
  }
  out[0] = static_cast<unsigned char>(length == 1 ? value : (kLeadMark[length] | value));
}

// Maps one UTF-8 character in place when its mapping keeps the byte length.
void mapUtf8(unsigned char* text, size_t length, bool upper) {
  locale_t locale = unicodeLocale();
  if (locale == static_cast<locale_t>(0)) return;
  const uint32_t value = decodeUtf8(text, length);
  const auto mapped = static_cast<uint32_t>(upper ? towupper_l(static_cast<wint_t>(value), locale)
                                                  : towlower_l(static_cast<wint_t>(value), locale));
  // Text is mapped in place, so a partner of another length is refused: the two-byte dotless i
  // keeps its case because its capital is the one-byte I.
  if (mapped != value && encodedLength(mapped) == length) encodeUtf8(mapped, text, length);
}

void mapText(char* text, size_t length, bool upper) {
  auto* bytes = reinterpret_cast<unsigned char*>(text);
  const bool utf8 = currentCodePage() == kCodePageUtf8;
  for (size_t at = 0; at < length;) {
    // Stepping by whole characters protects Japanese trail bytes: in 0x83 0x61 the second byte
    // looks like "a" but must not become 0x41.
    const size_t step = charLength(text + at, length - at);
    if (step == 1) {
      bytes[at] = upper ? upperByte(bytes[at]) : lowerByte(bytes[at]);
    } else if (utf8) {
      mapUtf8(bytes + at, step, upper);
    }
    at += step;
  }
}

}  // namespace

// Relaxed order is enough because no other data is published along with the page number.
uint16_t currentCodePage() { return codePageSlot().load(std::memory_order_relaxed); }

bool setCodePage(uint16_t codePage) {
  if (codePage != kCodePageWestern && codePage != kCodePageJapanese && codePage != kCodePageUtf8) {
    return false;
  }
  codePageSlot().store(codePage, std::memory_order_relaxed);
  return true;
}

// `at` must be a character start, since 0x81 can also be the trail byte of the character before.
bool isDoubleByteBlank(std::string_view text, size_t at) {
  return at + 1 < text.size() && static_cast<unsigned char>(text[at]) == 0x81 &&
         text[at + 1] == 0x40 && currentCodePage() == kCodePageJapanese;
}

bool isLeadByte(unsigned char byte) {
  switch (currentCodePage()) {
    case kCodePageJapanese:
      return isJapaneseLead(byte);
    case kCodePageUtf8:
      return byte >= 0xC2 && byte <= 0xF4;
    default:
      return false;
  }
}

// Returns 0 only when nothing is available, so loops that step by it always advance. A lead byte
// without a valid trail counts as one byte.
size_t charLength(const char* text, size_t available) {
  if (available == 0) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  switch (currentCodePage()) {
    case kCodePageJapanese:
      return (isJapaneseLead(bytes[0]) && available >= 2 && isJapaneseTrail(bytes[1])) ? 2 : 1;
    case kCodePageUtf8:
      return utf8Length(bytes, available);
    default:
      return 1;
  }
}

// At the terminator the pointer comes back unchanged, so repeated calls stop there.
const char* nextChar(const char* text) {
  if (*text == '\0') return text;
  // A NUL is never a trail byte, so the bound of 4 cannot read past the terminator.
  size_t available = 1;
  while (available < 4 && text[available] != '\0') ++available;
  return text + charLength(text, available);
}

// Walks forward from `start` because trail bytes cannot be recognised backwards; the cost grows
// with the distance. For Japanese 0x83 0x41 0x42, position 3 gives offset 2 and position 2 gives
// offset 0. At `start` itself the result is `start`.
const char* previousChar(const char* start, const char* position) {
  const char* at = start;
  const char* last = start;
  while (at < position) {
    last = at;
    at += charLength(at, static_cast<size_t>(position - at));
  }
  return last;
}

// The result never exceeds `limit` and never splits a character: "a" followed by C3 A9 with a
// limit of 2 gives 1 under UTF-8.
size_t fitChars(const char* text, size_t length, size_t limit) {
  size_t used = 0;
  while (used < length) {
    const size_t step = charLength(text + used, length - used);
    if (used + step > limit) break;
    used += step;
  }
  return used;
}

// Outside the Western page only ASCII changes, since a higher byte may be part of a longer
// character.
unsigned char upperByte(unsigned char byte) {
  if (currentCodePage() == kCodePageWestern) return westernUpper(byte);
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 0x20) : byte;
}

unsigned char lowerByte(unsigned char byte) {
  if (currentCodePage() == kCodePageWestern) return westernLower(byte);
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + 0x20) : byte;
}

void upperText(char* text, size_t length) { mapText(text, length, true); }

void lowerText(char* text, size_t length) { mapText(text, length, false); }

std::string upperCopy(std::string_view text) {
  std::string copy(text);
  upperText(copy.data(), copy.size());
  return copy;
}

std::string lowerCopy(std::string_view text) {
  std::string copy(text);
  lowerText(copy.data(), copy.size());
  return copy;
}

// In the multi-byte pages a lead byte stands for its whole character, so callers should test
// character starts and not trail bytes.
bool isLetterByte(unsigned char byte) {
  if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) return true;
  switch (currentCodePage()) {
    case kCodePageWestern:
      return byte == 0x8A || byte == 0x8C || byte == 0x8E || byte == 0x9A || byte == 0x9C ||
             byte == 0x9E || byte == 0x9F || (byte >= 0xC0 && byte != 0xD7 && byte != 0xF7);
    default:
      return isLeadByte(byte);
  }
}
