// Parameters at execution: binding each one to the statement, taking bound values from the
// caller's buffers, sending lists in pieces, and bringing returned values back.
#include <cstring>
#include <string>

#include "convert/convert.h"
#include "query/params.h"
#include "util/lock.h"
#include "util/memory.h"
#include "ztsql10/zt_format.h"

namespace params {

namespace {

// One fixed-width digit field of a date or time text: where it starts, how many characters it has,
// and the message raised when it is cut short or holds a non-digit.
struct FieldRule {
  size_t offset;
  size_t width;
  unsigned low;
  uint32_t message;
};
// The parts of "yyyy-mm-dd hh:mm:ss" with their message; the day is checked against its month.
constexpr FieldRule kDateRules[] = {{0, 4, 1, 3515}, {5, 2, 1, 3516}, {8, 2, 1, 3517}};
// Offsets count from the hour, so readTime must be given the text that starts after the date and
// its separator.
constexpr FieldRule kTimeRules[] = {{0, 2, 0, 3518}, {3, 2, 0, 3519}, {6, 2, 0, 3520}};
constexpr unsigned kTimeHigh[] = {23, 59, 59};

// Reads one field into out, which keeps its old value on failure. The text is bounded by length,
// not by a terminator: with 9 characters the day at offset 8 needs 10 and is refused.
[[nodiscard]] int readField(const char* text, size_t length, const FieldRule& rule, unsigned* out) {
  unsigned n = 0;
  if (rule.offset + rule.width > length) {
    addCatalogError(rule.message);
    return 1;
  }
  for (size_t i = rule.offset; i < rule.offset + rule.width; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      addCatalogError(rule.message);
      return 1;
    }
    n = n * 10 + static_cast<unsigned>(text[i] - '0');
  }
  *out = n;
  return 0;
}

// Fills the date part of ts after the checks have passed, so a refused date leaves ts as it was.
[[nodiscard]] int readDate(const char* text, size_t length, SQL_TIMESTAMP_STRUCT& ts) {
  unsigned parts[3] = {};
  for (size_t i = 0; i < 3; ++i) {
    if (readField(text, length, kDateRules[i], &parts[i]) != 0) return 1;
  }
  if (parts[1] < 1 || parts[1] > 12) {
    addCatalogError(ZT_MSG_INVALID_MONTH);
    return 1;
  }
  // Year 0 ends this test before daysInMonth is called, and the month is already known to be 1 to
  // 12. 2023-02-29 fails on the day and gets 3517.
  if (parts[0] < 1 || parts[2] < 1 ||
      parts[2] > static_cast<unsigned>(
                     daysInMonth(static_cast<int>(parts[0]), static_cast<int>(parts[1])))) {
    addCatalogError(parts[0] < 1 ? 3515 : 3517);
    return 1;
  }
  ts.year = static_cast<SQLSMALLINT>(parts[0]);
  ts.month = static_cast<SQLUSMALLINT>(parts[1]);
  ts.day = static_cast<SQLUSMALLINT>(parts[2]);
  return 0;
}

// "hh:mm:ss" with an optional fraction ".f" to ".fffffffff".
[[nodiscard]] int readTime(const char* text, size_t length, SQL_TIMESTAMP_STRUCT& ts) {
  unsigned parts[3] = {};
  for (size_t i = 0; i < 3; ++i) {
    if (readField(text, length, kTimeRules[i], &parts[i]) != 0) return 1;
    if (parts[i] > kTimeHigh[i]) {
      addCatalogError(kTimeRules[i].message);
      return 1;
    }
  }
  ts.hour = static_cast<SQLUSMALLINT>(parts[0]);
  ts.minute = static_cast<SQLUSMALLINT>(parts[1]);
  ts.second = static_cast<SQLUSMALLINT>(parts[2]);
  // Reading the seconds needed eight characters, so a length of exactly 8 means there is no
  // fraction.
  if (length <= 8) return 0;
  // 18 is eight characters, a point and nine digits. Nine digits are the nanoseconds of the ODBC
  // struct and keep the sum within 32 bits.
  if (text[8] != '.' || length > 18) {
    addCatalogError(ZT_MSG_INVALID_FRACTION);
    return 1;
  }
  uint32_t fraction = 0;
  size_t digits = 0;
  for (size_t i = 9; i < length; ++i, ++digits) {
    if (text[i] < '0' || text[i] > '9') {
      addCatalogError(ZT_MSG_INVALID_FRACTION);
      return 1;
    }
    fraction = fraction * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  // Scales the digits to nanoseconds: ".25" reads as 25 with two digits, and seven more
  // multiplications give 250000000.
  for (; digits < 9; ++digits) fraction *= 10;
  ts.fraction = fraction;
  return 0;
}

// Writes from the last digit backwards, padding with zeros and dropping digits beyond width: 7 in
// width 2 is "07". It adds no terminator, so the separators around the field survive.
void putNumber(char* at, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

// Takes the text up to length or its terminator, less trailing blanks, and sorts it by shape. A
// zero or negative length counts as empty text and fails. Parts the text does not give stay zero
// because out is cleared first, so a datetime given as "2024-03-05" is midnight of that day.
int parseDateTime(const char* text, int32_t length, uint16_t type, SQL_TIMESTAMP_STRUCT& out) {
  size_t n = length > 0 ? strnlen(text, static_cast<size_t>(length)) : 0;
  while (n > 0 && text[n - 1] == ' ') --n;
  out = SQL_TIMESTAMP_STRUCT{};
  // A colon at index 2 marks "hh:mm:ss"; in a date that place holds a digit of the year.
  bool timeAlone = n >= 3 && text[2] == ':';
  if (timeAlone) {
    if (type != ZT_TYPE_TIME) {
      addCatalogError(ZT_MSG_INVALID_YEAR);
      return 1;
    }
    return readTime(text, n, out);
  }
  // For a time type the date part is skipped unread: "2024-03-05 14:30:00" gives 14:30:00 with a
  // zero date. For a date type whatever follows the tenth character is ignored.
  if (type != ZT_TYPE_TIME && readDate(text, n, out) != 0) return 1;
  if (type == ZT_TYPE_DATE || n <= 10) {
    if (type != ZT_TYPE_TIME) return 0;
    addCatalogError(ZT_MSG_INVALID_HOUR);
    return 1;
  }
  if (text[10] != ' ' && text[10] != 'T') {
    addCatalogError(ZT_MSG_INVALID_HOUR);
    return 1;
  }
  return readTime(text + 11, n - 11, out);
}

// Writes 26 characters and a terminator, so out needs 27 bytes. The template supplies the
// separators, and for a time type also the zero date.
int32_t writeDateTime(const SQL_TIMESTAMP_STRUCT& ts, uint16_t type, char* out) {
  std::memcpy(out, "0000-00-00 00:00:00.000000", 27);
  if (type != ZT_TYPE_TIME) {
    putNumber(out, static_cast<unsigned>(ts.year) % 10000, 4);
    putNumber(out + 5, ts.month % 100u, 2);
    putNumber(out + 8, ts.day % 100u, 2);
  }
  putNumber(out + 11, ts.hour % 100u, 2);
  putNumber(out + 14, ts.minute % 100u, 2);
  putNumber(out + 17, ts.second % 100u, 2);
  // Nanoseconds are cut to microseconds, not rounded: 123456789 becomes 123456.
  putNumber(out + 20, (ts.fraction / 1000) % 1000000u, 6);
  return 26;
}

namespace {
bool dbmsIs(const cmg_capabilities* c, const char* name) {
  return c->dbmsName != nullptr && strcasestr(c->dbmsName, name) != nullptr;
}
}  // namespace

// Decides whether a date or time value travels as characters instead of a struct. Binding, taking
// the caller's value and bringing the result back ask this same question; a different answer in
// one of them would misread the buffer.
bool sentAsText(const cmg_capabilities* c, const sql_param& p) {
  if (p.ioType == ZT_PARAM_INPUT) return p.type == ZT_TYPE_DATETIME && dbmsIs(c, "sqlite");
  return isDateTime(p.type) && (dbmsIs(c, "mariadb") || dbmsIs(c, "mysql"));
}

// Writes the struct in node.data as full datetime text and replaces the indicator with the text's
// length, 26, or with null. It relies on node.length being set already.
void fillStampText(ParamValue& node) {
  SQL_TIMESTAMP_STRUCT ts;
  std::memcpy(&ts, node.data, sizeof ts);
  SQLLEN length = writeDateTime(ts, ZT_TYPE_DATETIME, node.stampText);
  node.indicator = node.length < 0 ? SQL_NULL_DATA : length;
}

}  // namespace params

namespace {

using namespace params;

// The driver reads this length for every parameter bound as null.
SQLLEN nullIndicator = SQL_NULL_DATA;

// The arguments of SQLBindParameter that depend on the value. The driver keeps the buffer and
// indicator addresses and reads them at execution, so what they point to must outlive the binding.
struct BindArgs {
  int16_t cType;
  int16_t sqlType;
  SQLULEN precision;
  int16_t scale;
  SQLPOINTER buffer;
  SQLLEN bufferLength;
  SQLLEN* indicator;
};

// Digits of the fraction, that is the characters beyond base: 26 over 20 gives 6. A shorter
// precision gives 0 instead of wrapping around.
int16_t dateScale(uint32_t precision, uint32_t base) {
  return static_cast<int16_t>(precision > base ? precision - base : 0);
}

// Precision and scale of a parameter bound without a value.
void nullShape(const cmg_capabilities* c, const sql_param& p, BindArgs& a) {
  a.buffer = nullptr;
  a.bufferLength = 0;
  a.indicator = &nullIndicator;
  switch (p.type) {
    case ZT_TYPE_DECIMAL:
      // The low 16 bits hold the precision and the next 8 the scale: 0x0002000A is 10 digits, 2 of
      // them after the point.
      a.precision = p.precision & 0xFFFF;
      a.scale = static_cast<int16_t>((p.precision >> 16) & 0xFF);
      return;
    case ZT_TYPE_DATETIME:
    case ZT_TYPE_DATE:
      a.precision = p.precision;
      a.scale = dateScale(p.precision, 20);
      return;
    case ZT_TYPE_TIME:
      a.precision = 8;
      return;
    default:
      break;
  }
  if (a.sqlType == SQL_VARCHAR) {
    a.precision = c->maxCharLength;
    if (p.precision > c->maxCharLength) a.sqlType = SQL_LONGVARCHAR;
  }
}

// A character or binary value: its declared driver type by its length.
void sizedShape(const cmg_capabilities* c, const sql_param& p, SQLLEN length, BindArgs& a) {
  SQLULEN maxChar = c->maxCharLength;
  // A null value has a negative length and is declared like an empty one.
  SQLULEN n = length > 0 ? static_cast<SQLULEN>(length) : 0;
  if (isCharacter(p.type)) {
    a.precision = maxChar;
    // Up to maxCharLength the declared size stays the same whatever the value's length. With a
    // limit of 8000, a value of 8000 keeps its type and one of 9000 becomes a long type of
    // precision 9000.
    if (n > maxChar) {
      a.sqlType = SQL_LONGVARCHAR;
      a.precision = n;
    }
  } else if (p.type == ZT_TYPE_BINARY) {
    bool charSized = (c->environment->flags & kEnvBinaryAsCharSize) != 0;
    a.precision = charSized ? maxChar : kDefaultLongPrecision;
    if (n > maxChar) {
      a.sqlType = SQL_LONGVARBINARY;
      a.precision = n;
    }
  }
}

// The value of a parameter as the driver takes it.
void valueShape(const cmg_capabilities* c, const sql_param& p, uint16_t number, ParamValue& node,
                BindArgs& a) {
  a.indicator = &node.indicator;
  // The defaults for a value kept in the node; the date, list and bound cases below replace some
  // of them.
  a.buffer = node.data;
  a.bufferLength = static_cast<SQLLEN>(node.size);
  switch (p.type) {
    case ZT_TYPE_DECIMAL:
      a.sqlType = SQL_NUMERIC;
      a.precision = p.precision & 0xFFFF;
      a.scale = static_cast<int16_t>((p.precision >> 16) & 0xFF);
      return;
    case ZT_TYPE_DATETIME:
    case ZT_TYPE_DATE:
    case ZT_TYPE_TIME:
      a.precision = p.type == ZT_TYPE_TIME ? 8 : p.precision + 1;
      a.scale = p.type == ZT_TYPE_TIME ? 0 : dateScale(p.precision, 19);
      // node.data holds a whole timestamp struct, so a time binds kTimeOffset bytes into it.
      a.buffer = static_cast<char*>(node.data) + (p.type == ZT_TYPE_TIME ? kTimeOffset : 0);
      // This comes after the struct settings because it overrides the C type and buffer set for
      // them.
      if (sentAsText(c, p)) {
        fillStampText(node);
        a.cType = SQL_C_CHAR;
        a.buffer = node.stampText;
        a.bufferLength = sizeof node.stampText;
      }
      return;
    default:
      break;
  }
  if (node.next != nullptr) {
    // Several values go as pieces of one value; the token is the parameter's number.
    SQLLEN total = 0;
    // Null and empty pieces add nothing, matching sendParameterPieces, which skips them.
    for (const ParamValue* v = &node; v != nullptr; v = v->next) {
      if (currentLength(p, *v) > 0) total += currentLength(p, *v);
    }
    // The macro turns the total into a negative code, 12 into -112, which makes execution answer
    // SQL_NEED_DATA instead of reading a buffer.
    node.indicator = SQL_LEN_DATA_AT_EXEC(total);
    // One is added so that parameter 0 does not yield a null token; sendParameterPieces subtracts
    // it again.
    a.buffer = reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(number) + 1);
    a.bufferLength = 0;
    sizedShape(c, p, total, a);
    if (a.precision == 0) a.precision = static_cast<SQLULEN>(total);
    return;
  }
  int32_t length = currentLength(p, node);
  if ((p.flags & PF_BOUND) != 0) {
    // The driver reads the caller's memory directly, without a copy, so that memory must stay
    // valid until the statement has run.
    a.buffer = node.callerData;
    node.indicator = length < 0 ? SQL_NULL_DATA : length;
  }
  sizedShape(c, p, length, a);
}

BindArgs bindArgs(const sql_qry* query, sql_param& p, uint16_t number) {
  const cmg_capabilities* c = query->conn;
  BindTypes types = bindTypesFor(p.type);
  BindArgs a{types.cType, types.sqlType, types.precision, 0, nullptr, 0, nullptr};
  if (a.sqlType == SQL_VARBINARY && (c->capabilityFlags2 & kCapLongBinary) != 0) {
    a.sqlType = SQL_LONGVARBINARY;
  }
  // A parameter without a node is still bound, as null, so that its marker has a binding.
  ParamValue* node = firstNode(p);
  if (node == nullptr) {
    nullShape(c, p, a);
  } else {
    valueShape(c, p, number, *node, a);
  }
  return a;
}

// Binds parameter `number`; the query lock is held. Returns the driver's answer.
SQLRETURN bindOne(sql_qry* query, uint16_t number) {
  sql_param& p = query->params[number];
  BindArgs a = bindArgs(query, p, number);
  // The index counts from 0 here and from 1 in ODBC.
  SQLRETURN rc =
      SQLBindParameter(query->hstmt, static_cast<SQLUSMALLINT>(number + 1), p.ioType, a.cType,
                       a.sqlType, a.precision, a.scale, a.buffer, a.bufferLength, a.indicator);
  // The flag goes only once the driver has accepted the binding; after a failure the next
  // bindParameters tries again.
  if (SQL_SUCCEEDED(rc)) p.flags &= ~PF_REBIND;
  return rc;
}

// The values are written into the statement: nothing stays bound, and every declared
// parameter binds again once values are bound instead.
[[nodiscard]] int unbindForText(sql_qry* query) {
  SQLRETURN rc;
  {
    KyLockGuard guard(query->lock);
    rc = SQLFreeStmt(query->hstmt, SQL_RESET_PARAMS);
    for (uint16_t i = 0; i < query->paramCount; ++i) {
      if (query->params[i].type != 0) query->params[i].flags |= PF_REBIND;
    }
  }
  return reportStatement(query, query->hstmt, rc) != 0 ? 1 : 0;
}

bool decimalFromText(const sql_param& p, const char* text, int32_t length, unsigned char* out,
                     int32_t* outLength) {
  mask_info mask;
  // The driver writes decimals with a period whatever the user's settings say.
  if (bcvmskcp(&mask, reinterpret_cast<const unsigned char*>("[US]"), ZT_TYPE_DECIMAL,
               static_cast<int32_t>(p.precision)) != 0) {
    return false;
  }
  int16_t rc =
      bcvchrto(out, outLength, reinterpret_cast<const unsigned char*>(text), length, &mask);
  // A warning counts as failure here, since the result replaces the driver's text.
  return rc == 0;
}

// A returned value of parameter `p` brought into the library's form.
void bringBack(sql_param& p, ParamValue& node, bool textBack) {
  bool bound = (p.flags & PF_BOUND) != 0;
  // The driver has stored the returned length or the null mark in the indicator.
  SQLLEN returned = node.indicator;
  if (returned == SQL_NULL_DATA) {
    node.length = -1;
  } else if (p.type == ZT_TYPE_DECIMAL) {
    unsigned char packed[64] = {};
    int32_t bytes = 0;
    // Other negative marks, such as an unknown total, are read as empty text.
    int32_t textLength = static_cast<int32_t>(returned < 0 ? 0 : returned);
    if (decimalFromText(p, static_cast<const char*>(node.data), textLength, packed, &bytes)) {
      // The packed form overwrites the driver's text in the same buffer, so a second call on this
      // node would read packed bytes as text.
      std::memcpy(node.data, packed, static_cast<size_t>(bytes));
      if (bound && node.callerData != nullptr) std::memcpy(node.callerData, packed, bytes);
      node.length = bytes;
    }
  } else if (isDateTime(p.type)) {
    SQL_TIMESTAMP_STRUCT ts;
    std::memcpy(&ts, node.data, sizeof ts);
    // A value that came back as text is read again (the text the driver gave is not kept).
    if (textBack && parseDateTime(node.stampText, static_cast<int32_t>(returned), p.type, ts)) {
      kyErrorClearLast();
    }
    char text[kDateTimeBuffer];
    node.length = writeDateTime(ts, p.type, text);
    // The text replaces the struct. The whole buffer is copied, so node.data and the caller's
    // buffer must each hold kDateTimeBuffer bytes.
    std::memcpy(node.data, text, sizeof text);
    if (bound && node.callerData != nullptr) std::memcpy(node.callerData, text, sizeof text);
  } else {
    node.length = static_cast<int32_t>(returned);
  }
  // The caller sees -1 for null.
  if (bound && node.callerLen != nullptr) *node.callerLen = node.length;
}

// The caller's value of a bound parameter in the driver's form.
[[nodiscard]] int takeBoundValue(sql_qry* query, uint16_t number, bool* rebind) {
  sql_param& p = query->params[number];
  ParamValue& node = *firstNode(p);
  int32_t length = currentLength(p, node);
  const cmg_capabilities* c = query->conn;
  // A negative length or a missing buffer means null; node.data is left alone.
  if (length < 0 || node.callerData == nullptr) {
    node.length = -1;
  } else if (p.type == ZT_TYPE_DECIMAL && p.ioType == ZT_PARAM_OUTPUT) {
    // An output-only decimal has nothing to send, so the caller's buffer is not read.
    node.length = 0;
  } else if (p.type == ZT_TYPE_DECIMAL) {
    std::string text;
    int16_t scale = static_cast<int16_t>((p.precision >> 16) & 0xFF);
    if (packedToText(query, node.callerData, length, scale, text) != 0) return 1;
    // Equality is refused too, because the terminator needs a byte: a node of 10 bytes takes 9
    // characters.
    if (text.size() >= node.size) {
      addCatalogError(ZT_MSG_DECIMAL_OVERFLOW);
      return 1;
    }
    std::memcpy(node.data, text.c_str(), text.size() + 1);
    node.length = static_cast<int32_t>(text.size());
  } else if (isDateTime(p.type)) {
    node.length = kTimestampBytes;
    // An output-only value sends this placeholder, and the caller's text is not parsed.
    SQL_TIMESTAMP_STRUCT ts = kReturnOnlyDate;
    if (p.ioType != ZT_PARAM_OUTPUT &&
        parseDateTime(static_cast<const char*>(node.callerData), length, p.type, ts) != 0) {
      return 1;
    }
    std::memcpy(node.data, &ts, sizeof ts);
  } else {
    // A changed length binds again: a driver may keep the length it saw when binding, and a
    // value that crosses the long-value limit is declared anew.
    *rebind |= length != node.length;
    node.length = length;
  }
  node.indicator = node.length < 0 ? SQL_NULL_DATA : node.length;
  // This must follow the indicator's assignment, which would otherwise put the struct's length
  // over the text's.
  if (sentAsText(c, p)) fillStampText(node);
  return 0;
}

}  // namespace

// Binds the declared parameters marked PF_REBIND and leaves the others as the driver has them.
// When values are written into the text, it removes the bindings instead.
int bindParameters(sql_qry* query) {
  if (query->paramCount == 0 || query->params == nullptr) return 0;
  if ((query->flags & qfSubstitute) != 0) return unbindForText(query);
  bool any = false;
  for (uint16_t i = 0; i < query->paramCount && !any; ++i) {
    any = query->params[i].type != 0 && (query->params[i].flags & PF_REBIND) != 0;
  }
  if (!any) return 0;
  SQLRETURN rc = SQL_SUCCESS;
  {
    KyLockGuard guard(query->lock);
    // The first failure ends the loop; parameters not reached keep PF_REBIND and are bound by the
    // next call.
    for (uint16_t i = 0; i < query->paramCount && SQL_SUCCEEDED(rc); ++i) {
      const sql_param& p = query->params[i];
      if (p.type != 0 && (p.flags & PF_REBIND) != 0) rc = bindOne(query, i);
    }
  }
  return reportStatement(query, query->hstmt, rc) != 0 ? 1 : 0;
}

// Refreshes the nodes from the caller's buffers before execution, since the caller may have
// changed them since binding. Parameters without caller buffers are skipped.
int prepareBoundValues(sql_qry* query) {
  if ((query->flags & qfSubstitute) != 0) return 0;
  bool rebind = false;
  for (uint16_t i = 0; i < query->paramCount; ++i) {
    sql_param& p = query->params[i];
    if ((p.flags & PF_BOUND) == 0 || firstNode(p) == nullptr) continue;
    bool again = false;
    if (takeBoundValue(query, i, &again) != 0) return 1;
    if (again) p.flags |= PF_REBIND;
    rebind |= again;
  }
  return rebind ? bindParameters(query) : 0;
}

// Takes over when execution has answered SQL_NEED_DATA. SQLParamData names the next parameter
// wanted, its pieces are put, and the following SQLParamData ends that value. The last such call
// runs the statement and its answer goes into rc, so a return of 0 does not mean that the
// statement succeeded.
int sendParameterPieces(sql_qry* query, SQLHDBC hdbc, SQLRETURN* rc) {
  while (*rc == SQL_NEED_DATA) {
    SQLPOINTER token = nullptr;
    SQLRETURN next = SQLParamData(query->hstmt, &token);
    if (next != SQL_NEED_DATA) {
      *rc = next;
      return 0;
    }
    auto number = reinterpret_cast<uintptr_t>(token);
    const sql_param* p =
        number >= 1 && number <= query->paramCount ? &query->params[number - 1] : nullptr;
    if (p == nullptr || firstNode(*p) == nullptr) {
      // A value the caller asked the driver to take at execution: the library has none.
      SQLCancel(query->hstmt);
      addCatalogError(ZT_MSG_PARAMETER_WITHOUT_VALUE);
      *rc = SQL_ERROR;
      return 1;
    }
    for (const ParamValue* v = firstNode(*p); v != nullptr; v = v->next) {
      int32_t length = currentLength(*p, *v);
      // Skipping keeps the bytes sent equal to the total announced in valueShape.
      if (length <= 0) continue;
      SQLRETURN put = SQLPutData(query->hstmt, const_cast<void*>(currentData(*p, *v)), length);
      // The error is recorded before the next ODBC call on this handle, which would replace its
      // diagnostics.
      if (!SQL_SUCCEEDED(put)) {
        (void)cmgSetDriverError(query->conn->environment, hdbc, query->hstmt, put);
        SQLRETURN after = SQLParamData(query->hstmt, &token);
        if (after != SQL_SUCCESS) {
          (void)cmgSetDriverError(query->conn->environment, hdbc, query->hstmt, after);
        }
        // Cancelling ends the wait for data; without it the handle would refuse to execute again.
        SQLCancel(query->hstmt);
        *rc = SQL_ERROR;
        return 1;
      }
    }
  }
  return 0;
}

void finishParameters(sql_qry* query, bool executed) {
  for (uint16_t i = 0; query->params != nullptr && i < query->paramCount; ++i) {
    sql_param& p = query->params[i];
    p.flags |= PF_SENT;
    ParamValue* node = firstNode(p);
    // Lists were sent from several buffers and have no single place for a returned value.
    if (!executed || p.ioType == ZT_PARAM_INPUT || node == nullptr || node->next != nullptr) {
      continue;
    }
    // Same-named parameters share the node: it is brought back once.
    bool first = true;
    // Twins have equal values pointers. If parameters 0 and 2 share a node, 0 brings it back and 2
    // finds it done.
    for (uint16_t j = 0; j < i; ++j) first &= query->params[j].values != p.values;
    if (first) bringBack(p, *node, sentAsText(query->conn, p));
  }
}

int askParameterValues(sql_qry* query) {
  (void)query;
  // No dialog runner can ask yet, which is the answer Cancel.
  addCatalogError(ZT_MSG_PARAMETERS_CANCELLED);
  return 1;
}
