// `ky query`: one statement, its rows chosen by number through the row cache and printed
// through the columns' masks as a table or as CSV.
#include <strings.h>

#include <cctype>
#include <cstring>

#include "ky.h"

namespace ky {

namespace {

constexpr int32_t kFormattedSize = 4096;
constexpr uint32_t kReadStep = 4096;
constexpr uint16_t kEndOfData = ZT_MSG_END_OF_ROWS;

bool isNumber(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

// The 0-based column that `key` names (a 1-based number or a name, case ignored); -1 if none.
int findColumn(const sql_qry* q, const std::string& key) {
  if (isNumber(key)) {
    unsigned long n = std::stoul(key);
    return n >= 1 && n <= q->fieldCount ? static_cast<int>(n - 1) : -1;
  }
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    if (strcasecmp(columnName(q, i).c_str(), key.c_str()) == 0) return i;
  }
  return -1;
}

[[nodiscard]] bool setMask(sql_qry* q, uint16_t column, const std::string& mask) {
  std::vector<unsigned char> text(mask.begin(), mask.end());
  text.push_back('\0');
  return sqlMaskSet(q, column, text.data()) == 0;
}

std::string hexText(const unsigned char* bytes, int32_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(static_cast<size_t>(length) * 2);
  for (int32_t i = 0; i < length; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0xF]);
  }
  return text;
}

// The bytes of a character or binary value that stand in the buffers: the whole long value
// when the library keeps one, else what the inline buffer holds.
std::string rawBytes(const sql_qry_fld* f, bool hex) {
  const auto* bytes = static_cast<const unsigned char*>(f->value);
  int32_t length = f->valueLen;
  if (f->longValue != nullptr) {
    bytes = static_cast<const unsigned char*>(f->longValue);
  } else if (length < 0 || length > static_cast<int32_t>(f->valueSize)) {
    length = f->valueSize;
  }
  if (bytes == nullptr) return std::string();
  if (hex) return hexText(bytes, length);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

// Collects the chosen rows; false (messages printed) on a library failure.
bool collectRows(sql_qry* q, uint32_t first, uint32_t last, const Printer& printer,
                 std::vector<std::vector<std::optional<std::string>>>& rows) {
  size_t cutValues = 0;
  for (uint64_t row = first; row <= last; ++row) {
    bool failed = false;
    if (!fetchRow(q, static_cast<uint32_t>(row), failed)) {
      if (failed) {
        printer.reportErrors();
        return false;
      }
      break;
    }
    std::vector<std::optional<std::string>> cells;
    for (uint16_t i = 0; i < q->fieldCount; ++i) {
      bool cut = false;
      cells.push_back(cellText(q, i, &cut));
      if (cut) ++cutValues;
    }
    rows.push_back(std::move(cells));
  }
  if (cutValues > 0) {
    printer.err("warning: " + std::to_string(cutValues) +
                (cutValues == 1 ? " value was" : " values were") +
                " longer than the 255 bytes the library gave back, and shown cut");
  }
  return true;
}

// The rows --last asks for, once the end is known; false (messages printed) on failure.
bool lastRange(sql_qry* q, uint32_t count, const Printer& printer, uint32_t& first,
               uint32_t& last) {
  if (!readToEnd(q, kReadStep, [](uint32_t) {})) {
    printer.reportErrors();
    return false;
  }
  last = q->rowLimit;
  first = count >= last ? 1 : last - count + 1;
  return true;
}

}  // namespace

QueryPtr openQuery(Session& session, const std::string& sql, int32_t* rowsAffected, bool logging) {
  sql_qry* raw = nullptr;
  if (sqlOpen(session.connection(), nullptr, sql.c_str(), 0, 0, 0, &raw) != 0) {
    session.printer().reportErrors();
    return nullptr;
  }
  QueryPtr q(raw);
  (void)sqlLogOptions(q.get(), logging ? 3 : 1);
  int32_t affected = 0;
  if (sqlXExecute(q.get(), &affected) != 0) {
    session.printer().reportErrors();
    return nullptr;
  }
  Printer::discardErrors();
  if (rowsAffected != nullptr) *rowsAffected = affected;
  return q;
}

const char* defaultMask(const sql_qry_fld* f) {
  if ((f->flags & FLD_CLASS_BINARY) != 0) return nullptr;
  if ((f->flags & FLD_MONEY) != 0) return "GC";
  switch (f->libType) {
    case ZT_TYPE_DECIMAL:
    case ZT_TYPE_LONG:
    case ZT_TYPE_SHORT:
    case ZT_TYPE_FLOAT:
    case ZT_TYPE_DOUBLE:
    case ZT_TYPE_DATETIME:
      return "G";
    default:
      return nullptr;
  }
}

bool applyMasks(sql_qry* q, const std::vector<MaskOption>& masks, const Printer& printer) {
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    const char* mask = defaultMask(q->fields[i]);
    if (mask != nullptr && q->fields[i]->mask == nullptr && !setMask(q, i, mask)) {
      printer.reportErrors();
      return false;
    }
  }
  for (const MaskOption& option : masks) {
    int column = findColumn(q, option.column);
    if (column < 0) {
      printer.err("--mask names no column of the result: '" + option.column + "'");
      return false;
    }
    if (!setMask(q, static_cast<uint16_t>(column), option.mask)) {
      printer.reportErrors();
      return false;
    }
  }
  return true;
}

std::string columnName(const sql_qry* q, uint16_t i) {
  const sql_qry_fld* f = q->fields[i];
  if (f->alias != nullptr && f->alias[0] != '\0') return f->alias;
  if (f->name != nullptr && f->name[0] != '\0') return f->name;
  return "column" + std::to_string(i + 1);
}

std::optional<std::string> cellText(const sql_qry* q, uint16_t i, bool* cut) {
  const sql_qry_fld* f = q->fields[i];
  if (f->valueLen < 0 && f->valueLen != -4) return std::nullopt;
  if (cut != nullptr) {
    *cut = f->longValue == nullptr &&
           (f->valueLen == -4 || f->valueLen > static_cast<int32_t>(f->valueSize));
  }
  auto* mask = static_cast<mask_info*>(f->mask);
  bool binary = (f->flags & FLD_CLASS_BINARY) != 0;
  if (mask == nullptr || binary) return rawBytes(f, binary);
  std::string out(kFormattedSize, '\0');
  int32_t length = 0;
  int16_t rc = bcvtochrn(reinterpret_cast<unsigned char*>(out.data()), kFormattedSize, &length,
                         static_cast<const unsigned char*>(f->value), f->valueLen, mask);
  if (rc == -1) return std::nullopt;
  if (rc != 0) {
    kyErrorClearLast();
    return "(error " + std::to_string(rc) + ")";
  }
  out.resize(static_cast<size_t>(length));
  return out;
}

bool fetchRow(sql_qry* q, uint32_t row, bool& failed) {
  failed = false;
  if (sqlXFetch(q, row) != 0) {
    // Read forward only, a row past the end is the library's end-of-data message.
    if (kyErrorLastNumber() == kEndOfData && endKnown(q)) {
      kyErrorClearAll();
      return false;
    }
    failed = true;
    return false;
  }
  return q->curRow == row;
}

bool endKnown(const sql_qry* q) { return (q->flags & qfEndSeen) != 0 || q->rowLimit != UINT32_MAX; }

uint32_t rowsKnown(const sql_qry* q) {
  uint32_t count = 0;
  if (sqlNumRowsRead(q, &count) != 0) {
    kyErrorClearAll();
    return q->highRow;
  }
  return count;
}

bool printRows(sql_qry* q, uint32_t first, uint32_t last, OutputFormat format,
               const Printer& printer) {
  std::vector<std::string> header;
  for (uint16_t i = 0; i < q->fieldCount; ++i) header.push_back(columnName(q, i));
  std::vector<std::vector<std::optional<std::string>>> rows;
  if (!collectRows(q, first, last, printer, rows)) return false;
  if (format == OutputFormat::kCsv) {
    printer.out(renderCsv(header, rows));
  } else {
    printer.out(renderTable(header, rows));
    printer.line("(" + std::to_string(rows.size()) + (rows.size() == 1 ? " row)" : " rows)"));
  }
  return true;
}

int runQuery(const QueryOptions& options) {
  Printer printer;
  Session session(printer);
  if (!session.start() || !session.logon(options.dsn, options.connect)) return 1;
  int32_t affected = 0;
  // Rows chosen from the start are read forward, without the row log, so long values stay
  // whole; --last goes back from the end and so needs the log.
  QueryPtr q = openQuery(session, options.sql, &affected, options.lastCount.has_value());
  if (q == nullptr) return 1;
  if (q->fieldCount == 0) {
    printer.line(std::to_string(affected) + (affected == 1 ? " row" : " rows") + " affected.");
    return 0;
  }
  if (!applyMasks(q.get(), options.masks, printer)) return 1;
  AbortOnInterrupt guard;  // Ctrl-C stops a long read with the library's message
  uint32_t first = options.firstRow;
  uint32_t last = options.lastRow;
  if (options.lastCount && !lastRange(q.get(), *options.lastCount, printer, first, last)) {
    return 1;
  }
  return printRows(q.get(), first, last, options.format, printer) ? 0 : 1;
}

}  // namespace ky
