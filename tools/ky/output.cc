// Rendering rows: an aligned table for people, CSV (quoted where needed) for programs.
#include <algorithm>

#include "ky.h"

namespace ky {

namespace {

constexpr size_t kMaxCellWidth = 40;
constexpr const char* kNullText = "(null)";

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes the UTF-8 character at `at` into `point`; returns its length in bytes (a stray byte
// counts as one character of its own).
size_t decodeOne(const std::string& text, size_t at, uint32_t& point) {
  auto lead = static_cast<unsigned char>(text[at]);
  size_t length = lead < 0x80           ? 1
                  : (lead >> 5) == 0x6  ? 2
                  : (lead >> 4) == 0xE  ? 3
                  : (lead >> 3) == 0x1E ? 4
                                        : 1;
  if (at + length > text.size()) length = 1;
  point = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(text[at + i]);
    if (!isContinuation(next)) {
      point = lead;
      return 1;
    }
    point = (point << 6) | (next & 0x3F);
  }
  return length;
}

// Terminal cells of a character: two for the wide East Asian ranges, else one.
size_t cellsOf(uint32_t point) {
  static const uint32_t kWide[][2] = {{0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF},
                                      {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF},
                                      {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F},
                                      {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x20000, 0x3FFFD}};
  for (const auto& range : kWide) {
    if (point >= range[0] && point <= range[1]) return 2;
  }
  return 1;
}

std::string tableCell(const std::optional<std::string>& cell) {
  if (!cell) return kNullText;
  std::string text = *cell;
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return fitWidth(text, kMaxCellWidth);
}

std::string padded(const std::string& text, size_t width, bool right) {
  size_t used = displayWidth(text);
  std::string fill(width > used ? width - used : 0, ' ');
  return right ? fill + text : text + fill;
}

// A cell is right-aligned when it reads as a number.
bool looksNumeric(const std::string& text) {
  if (text.empty()) return false;
  return text.find_first_not_of("0123456789.,-+()$ ") == std::string::npos &&
         text.find_first_of("0123456789") != std::string::npos;
}

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

}  // namespace

size_t displayWidth(const std::string& text) {
  size_t width = 0;
  for (size_t at = 0; at < text.size();) {
    uint32_t point = 0;
    at += decodeOne(text, at, point);
    width += cellsOf(point);
  }
  return width;
}

std::string fitWidth(const std::string& text, size_t width) {
  if (displayWidth(text) <= width) return text;
  size_t used = 0;
  size_t at = 0;
  while (at < text.size()) {
    uint32_t point = 0;
    size_t length = decodeOne(text, at, point);
    if (used + cellsOf(point) + 1 > width) break;
    used += cellsOf(point);
    at += length;
  }
  return text.substr(0, at) + "~";
}

std::string renderTable(const std::vector<std::string>& header,
                        const std::vector<std::vector<std::optional<std::string>>>& rows) {
  std::vector<std::vector<std::string>> cells;
  std::vector<size_t> widths;
  for (const std::string& name : header) widths.push_back(displayWidth(name));
  std::vector<bool> numeric(header.size(), true);
  for (const auto& row : rows) {
    std::vector<std::string> line;
    for (size_t i = 0; i < row.size() && i < header.size(); ++i) {
      line.push_back(tableCell(row[i]));
      widths[i] = std::max(widths[i], displayWidth(line.back()));
      if (row[i] && !looksNumeric(line.back())) numeric[i] = false;
    }
    cells.push_back(std::move(line));
  }
  std::string text;
  std::string rule;
  for (size_t i = 0; i < header.size(); ++i) {
    text += (i == 0 ? "" : " | ") + padded(header[i], widths[i], false);
    rule += (i == 0 ? "" : "-+-") + std::string(widths[i], '-');
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  text += "\n" + rule + "\n";
  for (const auto& line : cells) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
      out += (i == 0 ? "" : " | ") + padded(line[i], widths[i], numeric[i] && !rows.empty());
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    text += out + "\n";
  }
  return text;
}

std::string renderCsv(const std::vector<std::string>& header,
                      const std::vector<std::vector<std::optional<std::string>>>& rows) {
  std::string text;
  for (size_t i = 0; i < header.size(); ++i) text += (i == 0 ? "" : ",") + csvField(header[i]);
  text += "\n";
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      text += (i == 0 ? "" : ",") + (row[i] ? csvField(*row[i]) : std::string());
    }
    text += "\n";
  }
  return text;
}

}  // namespace ky
