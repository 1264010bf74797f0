// Column values in and out of the driver's forms: normalising a fetched value into the
// library's form, and handing a column's value to a statement as a parameter.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "query/query.h"
#include "util/memory.h"

// One block of converted parameter values; the caller frees the chain.
struct ConvertedBlock {
  ConvertedBlock* next;
  uint32_t size;
  uint32_t used;
  unsigned char bytes[1];
};

namespace {

constexpr uint32_t kBlockRoom = 40;
constexpr size_t kDateTimeTextLength = 26;
const char kNullStandIn[] = "A";

uint32_t decimalPrecision(const sql_qry_fld* f) { return f->xferLen & 0xFFFF; }
int decimalScale(const sql_qry_fld* f) { return static_cast<int8_t>((f->xferLen >> 16) & 0xFF); }

// Packs decimal text (sign, digits, one point) into `out` of `bytes` bytes with `scale`
// fraction digits: two digits a byte, the sign in the low half of the last byte.
// Runs once per fetched decimal, so it allocates nothing; `text` may be `out` itself, since
// every digit is read before anything is written. False when a digit other than 0 had no slot.
bool packDecimal(const char* text, size_t length, int scale, unsigned char* out, size_t bytes) {
  if (bytes == 0) return true;
  const size_t fractionDigits = scale > 0 ? static_cast<size_t>(scale) : 0;
  const size_t slots = bytes * 2 - 1;
  unsigned char digits[256];
  size_t count = 0, fractionSeen = 0;
  bool negative = false, point = false;
  // A driver may write the decimal point of the process locale: the last '.' or ',' is the
  // point, whichever the locale.
  size_t pointAt = length;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '.' || text[i] == ',') pointAt = i;
  }
  for (size_t i = 0; i < length; ++i) {
    const char ch = text[i];
    if (ch == '-') negative = true;
    if (i == pointAt) point = true;
    if (ch < '0' || ch > '9') continue;
    if (point && fractionSeen++ >= fractionDigits) continue;  // cut to the scale
    if (count == sizeof digits) {  // keep the last digits: the slots take the right-most ones
      std::memmove(digits, digits + 1, sizeof digits - 1);
      --count;
    }
    digits[count++] = static_cast<unsigned char>(ch - '0');
  }
  for (; fractionSeen < fractionDigits && count < sizeof digits; ++fractionSeen)
    digits[count++] = 0;
  std::memset(out, 0, bytes);
  // Right-align the digits in the slots; digits beyond the slots are dropped from the left.
  const size_t used = count < slots ? count : slots;
  for (size_t k = 0; k < used; ++k) {
    const size_t slot = slots - used + k;
    const unsigned char nibble = digits[count - used + k];
    out[slot / 2] |= (slot % 2 == 0) ? static_cast<unsigned char>(nibble << 4) : nibble;
  }
  out[bytes - 1] |= negative ? 0x0D : 0x0C;
  for (size_t k = 0; k + used < count; ++k) {
    if (digits[k] != 0) return false;
  }
  return true;
}

// The text of a packed decimal: sign, digits and the point before `scale` fraction digits.
std::string unpackDecimal(const unsigned char* value, size_t bytes, int scale) {
  std::string digits;
  for (size_t i = 0; i < bytes * 2 - 1; ++i) {
    unsigned char b = value[i / 2];
    digits += static_cast<char>('0' + ((i % 2 == 0) ? b >> 4 : b & 0x0F));
  }
  size_t fractionDigits = scale > 0 ? static_cast<size_t>(scale) : 0;
  if (fractionDigits > digits.size()) digits.insert(0, fractionDigits - digits.size(), '0');
  std::string integer = digits.substr(0, digits.size() - fractionDigits);
  std::string fraction = digits.substr(digits.size() - fractionDigits);
  size_t first = integer.find_first_not_of('0');
  integer = first == std::string::npos ? "0" : integer.substr(first);
  std::string text = fraction.empty() ? integer : integer + "." + fraction;
  bool negative = (value[bytes - 1] & 0x0F) == 0x0D;
  return negative ? "-" + text : text;
}

namespace {
void putDigits(char* at, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}
}  // namespace

// "YYYY-MM-DD HH:MM:SS.FFFFFF", written digit by digit: it runs once per fetched timestamp.
void timestampText(const SQL_TIMESTAMP_STRUCT& ts, bool timeOnly, char* out) {
  char text[kDateTimeTextLength];
  std::memcpy(text, "0000-00-00 00:00:00.000000", kDateTimeTextLength);
  if (!timeOnly) {
    putDigits(text, static_cast<unsigned>(ts.year) % 10000, 4);
    putDigits(text + 5, ts.month % 100u, 2);
    putDigits(text + 8, ts.day % 100u, 2);
  }
  putDigits(text + 11, ts.hour % 100u, 2);
  putDigits(text + 14, ts.minute % 100u, 2);
  putDigits(text + 17, ts.second % 100u, 2);
  putDigits(text + 20, (ts.fraction / 1000) % 1000000u, 6);
  std::memcpy(out, text, kDateTimeTextLength);
}

unsigned readNumber(const char* text, size_t from, size_t count, size_t length) {
  unsigned n = 0;
  for (size_t i = from; i < from + count && i < length; ++i) {
    if (text[i] >= '0' && text[i] <= '9') n = n * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return n;
}

SQL_TIMESTAMP_STRUCT timestampFromText(const char* text, size_t length) {
  SQL_TIMESTAMP_STRUCT ts{};
  ts.year = static_cast<SQLSMALLINT>(readNumber(text, 0, 4, length));
  ts.month = static_cast<SQLUSMALLINT>(readNumber(text, 5, 2, length));
  ts.day = static_cast<SQLUSMALLINT>(readNumber(text, 8, 2, length));
  ts.hour = static_cast<SQLUSMALLINT>(readNumber(text, 11, 2, length));
  ts.minute = static_cast<SQLUSMALLINT>(readNumber(text, 14, 2, length));
  ts.second = static_cast<SQLUSMALLINT>(readNumber(text, 17, 2, length));
  ts.fraction = readNumber(text, 20, 6, length) * 1000;
  return ts;
}

// Room for `size` bytes aligned to `align` in the chain; a new block when the newest is full.
unsigned char* placeInBlocks(ConvertedBlock** blocks, uint32_t size, uint32_t align,
                             uint32_t newRoom) {
  ConvertedBlock* head = *blocks;
  if (head != nullptr) {
    uint32_t at = (head->used + align - 1) / align * align;
    if (at + size <= head->size) {
      head->used = at + size;
      return head->bytes + at;
    }
  }
  uint32_t room = newRoom > size ? newRoom : size;
  auto* block = static_cast<ConvertedBlock*>(ramAllocZ(sizeof(ConvertedBlock) + room));
  if (block == nullptr) {
    addOutOfMemoryError();
    return nullptr;
  }
  block->next = head;
  block->size = room;
  block->used = size;
  *blocks = block;
  return block->bytes;
}

}  // namespace

// Pads a fixed-length character value with blanks up to `characters` characters (0: valueSize
// bytes), never past valueSize bytes. Binary values are never padded.
void padFixedCharacters(sql_qry_fld* f, uint32_t characters) {
  if ((f->flags & FLD_CLASS_BINARY) != 0 || f->valueLen >= f->valueSize) return;
  auto* bytes = static_cast<char*>(f->value);
  auto length = static_cast<size_t>(f->valueLen);
  size_t target = f->valueSize;
  if (characters != 0) {
    size_t count = 0;
    for (size_t at = 0; at < length; ++count)
      at += std::max<size_t>(1, charLength(bytes + at, length - at));
    target = std::min<size_t>(f->valueSize, length + (characters > count ? characters - count : 0));
  }
  std::memset(bytes + length, ' ', target - length);
  f->valueLen = static_cast<int32_t>(target);
}

bool normaliseFetchedValue(sql_qry_fld* f, uint32_t characters) {
  if (f->valueLen < 0 || f->value == nullptr) return true;
  auto* bytes = static_cast<unsigned char*>(f->value);
  switch (f->libType) {
    case ZT_TYPE_CHAR:
      padFixedCharacters(f, characters);
      break;
    case ZT_TYPE_VARCHAR:
      if (f->sqlType == SQL_CHAR) {
        while (f->valueLen > 0 && bytes[f->valueLen - 1] == ' ') --f->valueLen;
      }
      break;
    case ZT_TYPE_DECIMAL: {
      const size_t length = std::min<size_t>(static_cast<size_t>(f->valueLen), f->valueAlloc);
      size_t packed = decimalPrecision(f) / 2 + 1;
      if (packed > f->valueAlloc) packed = f->valueAlloc;
      bool fits =
          packDecimal(reinterpret_cast<const char*>(bytes), length, decimalScale(f), bytes, packed);
      f->valueLen = static_cast<int32_t>(packed);
      return fits;
    }
    case ZT_TYPE_DATETIME: {
      SQL_TIMESTAMP_STRUCT ts;
      std::memcpy(&ts, bytes, sizeof ts);
      timestampText(ts, f->xferLen > 0x9FFFF, reinterpret_cast<char*>(bytes));
      f->valueLen = kDateTimeTextLength;
      break;
    }
    default:
      break;
  }
  return true;
}

namespace {

// Reads the whole value of `f` (the current row's, in the log) into a new longValue. A value
// that is not there (another length stored, no record) reports 4543.
[[nodiscard]] int loadWholeValue(sql_qry* query, sql_qry_fld* f) {
  uint16_t column = 0;
  while (column < query->fieldCount && query->fields[column] != f) ++column;
  uint32_t size =
      f->valueLen == SQL_NO_TOTAL ? kDefaultLongLimit : static_cast<uint32_t>(f->valueLen);
  auto* whole = static_cast<char*>(ramAlloc(size + 1u));
  if (whole == nullptr) {
    addOutOfMemoryError();
    return 1;
  }
  uint32_t got = 0;
  if (column == query->fieldCount ||
      readLongPart(query, column, query->curRow, 0, whole, size, &got) != 0 || got == 0) {
    ramFree(whole);
    addCatalogError(ZT_MSG_INTERNAL_ERROR_01);
    return 1;
  }
  whole[got] = 0;
  f->longValue = whole;
  if (f->valueLen == SQL_NO_TOTAL || static_cast<uint32_t>(f->valueLen) > got)
    f->valueLen = static_cast<int32_t>(got);
  return 0;
}

}  // namespace

int columnParameterValue(sql_qry* query, sql_qry_fld* f, bool old, ConvertedBlock** blocks,
                         ParameterValue& out) {
  const void* source = old ? f->databaseValue : (f->longValue != nullptr ? f->longValue : f->value);
  SQLLEN length = f->valueLen;
  out = {source, parameterLength(f->sqlType, length)};
  if (length < 0) {
    bool standIn = (query->conn->environment->flags & 0x400) != 0;
    out.data = standIn ? kNullStandIn : nullptr;
    return 0;
  }
  if (!old && f->longValue == nullptr && length > f->valueSize) {
    // Only the inline part is in the buffers: the whole value is loaded from the log first.
    if (loadWholeValue(query, f) != 0) return 1;
    source = f->longValue;
    out = {source, parameterLength(f->sqlType, f->valueLen)};
  }
  if (source == nullptr) return 0;
  if (f->libType == ZT_TYPE_DECIMAL) {
    std::string text = unpackDecimal(static_cast<const unsigned char*>(source),
                                     static_cast<size_t>(f->valueLen), decimalScale(f));
    uint32_t room = decimalPrecision(f) + 4;
    unsigned char* at = placeInBlocks(blocks, static_cast<uint32_t>(text.size() + 1), 1,
                                      room > kBlockRoom ? room : kBlockRoom);
    if (at == nullptr) return 1;
    std::memcpy(at, text.c_str(), text.size() + 1);
    out.data = at;
  } else if (f->libType == ZT_TYPE_DATETIME) {
    SQL_TIMESTAMP_STRUCT ts =
        timestampFromText(static_cast<const char*>(source), static_cast<size_t>(f->valueLen));
    unsigned char* at = placeInBlocks(blocks, sizeof ts, 4, kBlockRoom);
    if (at == nullptr) return 1;
    std::memcpy(at, &ts, sizeof ts);
    // A time parameter is the hour, minute and second part of the structure.
    out.data = f->sqlType == SQL_TIME ? at + 6 : at;
  }
  return 0;
}

void freeConvertedValues(ConvertedBlock* blocks) {
  while (blocks != nullptr) {
    ConvertedBlock* next = blocks->next;
    ramFree(blocks);
    blocks = next;
  }
}

size_t convertedBlockCount(const ConvertedBlock* blocks) {
  size_t count = 0;
  for (; blocks != nullptr; blocks = blocks->next) ++count;
  return count;
}
