// The values of the current row as ky writes them: without a mask every value keeps all it
// has (ISO dates, timestamps with their fractions, doubles with their round-trip digits,
// decimals with their scale); with a mask, the text the library formats through it.
#include <sqlext.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include "ky.h"

namespace ky {

namespace {

constexpr int16_t kTextTooLong = 4538;
constexpr size_t kFirstFormatRoom = 256;
constexpr size_t kMostFormatRoom = 1 << 20;
constexpr size_t kDateLength = 10;
constexpr size_t kTimeStart = 11;
constexpr size_t kFractionStart = 20;
constexpr uint16_t kMemoPiece = 65535;
constexpr int16_t kMemoEnd = 0;
constexpr int16_t kMemoMore = 1;

template <typename T>
T stored(const sql_qry_fld* f) {
  T value{};
  std::memcpy(&value, f->value, sizeof value);
  return value;
}

template <typename T>
std::string shortestText(T value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

// Packed decimal: one digit a nibble, the last nibble the sign (D negative); the scale is in
// bits 16 to 23 of the transfer length.
std::string decimalText(const sql_qry_fld* f) {
  const auto* bytes = static_cast<const unsigned char*>(f->value);
  auto length = static_cast<size_t>(f->valueLen);
  if (length == 0) return "0";
  int scale = static_cast<int8_t>((f->xferLen >> 16) & 0xFF);
  if (scale < 0) scale = 0;
  std::string digits;
  for (size_t i = 0; i + 1 < length * 2; ++i) {
    unsigned char b = bytes[i / 2];
    digits.push_back(static_cast<char>('0' + ((i % 2 == 0) ? b >> 4 : b & 0x0F)));
  }
  auto fraction = static_cast<size_t>(scale);
  if (digits.size() < fraction + 1) digits.insert(0, fraction + 1 - digits.size(), '0');
  size_t integerEnd = digits.size() - fraction;
  size_t first = digits.find_first_not_of('0');
  first = first == std::string::npos || first >= integerEnd ? integerEnd - 1 : first;
  std::string text = digits.substr(first, integerEnd - first);
  if (fraction > 0) text += "." + digits.substr(integerEnd);
  bool negative = (bytes[length - 1] & 0x0F) == 0x0D;
  bool zero = digits.find_first_not_of('0') == std::string::npos;
  return negative && !zero ? "-" + text : text;
}

// The timestamp text "YYYY-MM-DD HH:MM:SS.ffffff": a date keeps its date, a time its time, a
// timestamp both; fraction digits are kept as far as they are not zero.
std::string dateTimeText(const sql_qry_fld* f) {
  std::string text(static_cast<const char*>(f->value), static_cast<size_t>(f->valueLen));
  if (f->sqlType == SQL_DATE) return text.substr(0, kDateLength);
  size_t end = text.size();
  while (end > kFractionStart && text[end - 1] == '0') --end;
  if (end == kFractionStart) --end;  // no fraction: drop the point as well
  text.resize(end);
  return f->sqlType == SQL_TIME ? text.substr(kTimeStart) : text;
}

// The bytes of a character or binary value that stand in the buffers: the whole long value
// when the library keeps one, else what the inline buffer holds.
void rawBytes(const sql_qry_fld* f, std::string& out) {
  const auto* bytes = static_cast<const char*>(f->value);
  int32_t length = f->valueLen;
  if (f->longValue != nullptr) {
    bytes = static_cast<const char*>(f->longValue);
  } else if (length < 0 || length > static_cast<int32_t>(f->valueSize)) {
    length = f->valueSize;
  }
  if (bytes == nullptr || length <= 0) {
    out.clear();
  } else {
    out.assign(bytes, static_cast<size_t>(length));
  }
}

void plainValue(const sql_qry_fld* f, Cell& cell) {
  cell.kind = CellKind::kNumber;
  switch (f->libType) {
    case ZT_TYPE_DECIMAL:
      cell.text = decimalText(f);
      return;
    case ZT_TYPE_LONG:
      cell.text = std::to_string(stored<int32_t>(f));
      return;
    case ZT_TYPE_SHORT:
      cell.text = std::to_string(stored<int16_t>(f));
      return;
    case ZT_TYPE_FLOAT:
      cell.text = shortestText(stored<float>(f));
      return;
    case ZT_TYPE_DOUBLE:
      cell.text = shortestText(stored<double>(f));
      return;
    case ZT_TYPE_DATETIME:
      cell.kind = CellKind::kText;
      cell.text = dateTimeText(f);
      return;
    default:
      cell.kind = (f->flags & FLD_CLASS_BINARY) != 0 ? CellKind::kBinary : CellKind::kText;
      rawBytes(f, cell.text);
      return;
  }
}

// Formats through the column's mask into cell.text, growing the room while the text does not
// fit. Returns 0, or the library's message number (left in the error list).
int16_t maskedValue(const sql_qry_fld* f, Cell& cell) {
  auto* mask = static_cast<mask_info*>(f->mask);
  for (size_t room = kFirstFormatRoom;; room *= 2) {
    cell.text.resize(room);
    int32_t length = 0;
    int16_t rc =
        bcvtochrn(reinterpret_cast<unsigned char*>(cell.text.data()), static_cast<int32_t>(room),
                  &length, static_cast<const unsigned char*>(f->value), f->valueLen, mask);
    if (rc == kTextTooLong && room < kMostFormatRoom) {
      kyErrorClearLast();
      continue;
    }
    if (rc == -1) {
      cell.kind = CellKind::kNull;
      cell.text.clear();
      return 0;
    }
    if (rc != 0) return rc;
    cell.text.resize(static_cast<size_t>(length));
    cell.kind = CellKind::kText;
    return 0;
  }
}

// Reads the whole long value of column `i` from the row log, piece by piece. False (nothing
// changed, the error list cleared) when the library cannot give it.
bool wholeLongValue(sql_qry* q, uint16_t i, std::string& out) {
  std::string whole;
  std::string piece(kMemoPiece, '\0');
  for (uint32_t offset = 0;;) {
    uint16_t length = kMemoPiece;
    int16_t rc = sqlGetSomeMemo(q, static_cast<uint16_t>(i + 1), piece.data(), &length, offset);
    if (rc != kMemoEnd && rc != kMemoMore) {
      kyErrorClearAll();
      return false;
    }
    whole.append(piece.data(), length);
    offset += length;
    if (rc == kMemoEnd || length == 0) break;
  }
  out.swap(whole);
  return true;
}

}  // namespace

bool isNumericColumn(const sql_qry_fld* f) {
  switch (f->libType) {
    case ZT_TYPE_DECIMAL:
    case ZT_TYPE_LONG:
    case ZT_TYPE_SHORT:
    case ZT_TYPE_FLOAT:
    case ZT_TYPE_DOUBLE:
      return (f->flags & FLD_CLASS_BINARY) == 0;
    default:
      return false;
  }
}

int16_t readCell(sql_qry* q, uint16_t i, Cell& cell, bool* cut, bool whole) {
  const sql_qry_fld* f = q->fields[i];
  bool partial = f->longValue == nullptr &&
                 (f->valueLen == SQL_NO_TOTAL || f->valueLen > static_cast<int32_t>(f->valueSize));
  if (cut != nullptr) *cut = false;
  if (f->valueLen < 0 && f->valueLen != SQL_NO_TOTAL) {
    cell.kind = CellKind::kNull;
    cell.text.clear();
    return 0;
  }
  bool binary = (f->flags & FLD_CLASS_BINARY) != 0;
  if (f->mask != nullptr && !binary) return maskedValue(f, cell);
  plainValue(f, cell);
  // The row log gives back the first bytes of a long value in the buffers; the rest is read
  // from the log.
  if (partial && (!whole || !wholeLongValue(q, i, cell.text)) && cut != nullptr) *cut = true;
  return 0;
}

std::string hexText(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0xF]);
  }
  return text;
}

}  // namespace ky
