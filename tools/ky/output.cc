// Rendering rows: an aligned table for people, CSV (quoted where needed) for programs.
#include <algorithm>

#include "ky.h"

namespace ky {

namespace {

constexpr size_t kMaxCellWidth = 40;
constexpr const char* kNullText = "(null)";

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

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
  for (unsigned char c : text) {
    if (!isContinuation(c)) ++width;
  }
  return width;
}

std::string fitWidth(const std::string& text, size_t width) {
  if (displayWidth(text) <= width) return text;
  size_t kept = 0;
  size_t at = 0;
  while (at < text.size()) {
    if (!isContinuation(static_cast<unsigned char>(text[at]))) {
      if (kept == width - 1) break;
      ++kept;
    }
    ++at;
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
