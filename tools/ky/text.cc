// Terminal text: display widths of UTF-8 (wide, zero-width and combining characters), cuts to
// a width, and control characters made visible so that data never drives the terminal.
#include <algorithm>
#include <iterator>

#include "ky.h"

namespace ky {

namespace {

using Range = uint32_t[2];

// Characters that take no cell of their own: combining marks, joiners, variation selectors,
// invisible format characters and emoji skin-tone modifiers.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF},   {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F},   {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED},   {0x0711, 0x0711},
    {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x0900, 0x0902}, {0x093A, 0x093A},   {0x093C, 0x093C},
    {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957}, {0x0E31, 0x0E31},   {0x0E34, 0x0E3A},
    {0x0E47, 0x0E4E}, {0x1160, 0x11FF}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},   {0x200B, 0x200F},
    {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D},   {0x3099, 0x309A},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0x1F3FB, 0x1F3FF}, {0xE0000, 0xE0FFF},
};

// Characters two cells wide: East Asian wide and full-width forms, and emoji shown as pictures.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x3247},   {0x3250, 0x4DBF},   {0x4E00, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x18AFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A},
    {0x1F200, 0x1F251}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C},
    {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0},
    {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F3FA}, {0x1F400, 0x1F43E}, {0x1F440, 0x1F440},
    {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567},
    {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F},
    {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7},
    {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF},
    {0x1FA70, 0x1FAFF}, {0x20000, 0x3FFFD},
};

template <size_t N>
bool inRanges(const Range (&ranges)[N], uint32_t point) {
  // The tables are sorted: find the first range that ends at or after the point.
  const Range* at = std::lower_bound(std::begin(ranges), std::end(ranges), point,
                                     [](const Range& r, uint32_t p) { return r[1] < p; });
  return at != std::end(ranges) && (*at)[0] <= point;
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the UTF-8 character at `at` and its code point; a stray or cut byte is one
// character of its own, reported as invalid.
size_t decodeOne(std::string_view text, size_t at, uint32_t& point, bool& valid) {
  auto lead = static_cast<unsigned char>(text[at]);
  size_t length = lead < 0x80           ? 1
                  : (lead >> 5) == 0x6  ? 2
                  : (lead >> 4) == 0xE  ? 3
                  : (lead >> 3) == 0x1E ? 4
                                        : 0;
  valid = length != 0 && at + length <= text.size();
  point = lead;
  if (!valid) return 1;
  if (length == 1) return 1;
  point = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(text[at + i]);
    if (!isContinuation(next)) {
      valid = false;
      point = lead;
      return 1;
    }
    point = (point << 6) | (next & 0x3F);
  }
  return length;
}

bool isControl(uint32_t point) { return point < 0x20 || (point >= 0x7F && point < 0xA0); }

void appendHex(std::string& out, unsigned value) {
  static const char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out.push_back(kDigits[(value >> 4) & 0xF]);
  out.push_back(kDigits[value & 0xF]);
}

}  // namespace

size_t utf8CharLength(std::string_view text, size_t at) {
  uint32_t point = 0;
  bool valid = true;
  size_t length = decodeOne(text, at, point, valid);
  return valid ? length : 0;
}

size_t cellsOf(uint32_t point) {
  if (point == 0) return 0;
  if (inRanges(kZeroWidth, point)) return 0;
  return inRanges(kWide, point) ? 2 : 1;
}

size_t displayWidth(std::string_view text) {
  size_t width = 0;
  for (size_t at = 0; at < text.size();) {
    uint32_t point = 0;
    bool valid = true;
    at += decodeOne(text, at, point, valid);
    width += valid ? cellsOf(point) : 1;
  }
  return width;
}

std::string fitWidth(std::string_view text, size_t width) {
  if (displayWidth(text) <= width) return std::string(text);
  if (width == 0) return std::string();
  size_t used = 0;
  size_t at = 0;
  while (at < text.size()) {
    uint32_t point = 0;
    bool valid = true;
    size_t length = decodeOne(text, at, point, valid);
    size_t cells = valid ? cellsOf(point) : 1;
    if (used + cells + 1 > width) break;
    used += cells;
    at += length;
  }
  // Combining marks that follow the last kept character stay with it.
  while (at < text.size()) {
    uint32_t point = 0;
    bool valid = true;
    size_t length = decodeOne(text, at, point, valid);
    if (!valid || cellsOf(point) != 0) break;
    at += length;
  }
  return std::string(text.substr(0, at)) + "~";
}

std::string skipWidth(std::string_view text, size_t cells) {
  size_t used = 0;
  size_t at = 0;
  while (at < text.size() && used < cells) {
    uint32_t point = 0;
    bool valid = true;
    size_t length = decodeOne(text, at, point, valid);
    used += valid ? cellsOf(point) : 1;
    at += length;
  }
  // A wide character cut in half leaves a blank for its right half.
  std::string rest(used > cells ? used - cells : 0, ' ');
  while (at < text.size()) {  // marks of a skipped character go with it
    uint32_t point = 0;
    bool valid = true;
    size_t length = decodeOne(text, at, point, valid);
    if (!valid || cellsOf(point) != 0 || point == 0) break;
    at += length;
  }
  return rest + std::string(text.substr(at));
}

std::string visibleText(std::string_view text, bool lineEndsAsSpaces) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    uint32_t point = 0;
    bool valid = true;
    size_t length = decodeOne(text, at, point, valid);
    if (!valid) {
      appendHex(out, static_cast<unsigned char>(text[at]));
    } else if (lineEndsAsSpaces && (point == '\n' || point == '\r' || point == '\t')) {
      out.push_back(' ');
    } else if (isControl(point)) {
      appendHex(out, point);
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

}  // namespace ky
