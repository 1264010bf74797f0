// The parameter setters: declaring a type, giving a value by copy or by the caller's buffers,
// null, direction, clearing and looking a name up, with the shared state of same-named markers.
#include "query/params.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "connect/connect.h"
#include "literal/literal.h"
#include "util/lock.h"
#include "util/memory.h"

namespace params {

namespace {

constexpr uint32_t kTimeSizeBase = 0x000B000A;

struct TypeRow {
  uint16_t type;
  BindTypes bind;
};
// Decimals travel to the driver as characters, which is why fillDecimal stores text rather than
// the packed bytes. A bit travels as a short, so fixedSize gives it 2 bytes like ZT_TYPE_SHORT.
constexpr TypeRow kBindTable[] = {
    {ZT_TYPE_CHAR, {SQL_C_CHAR, SQL_VARCHAR, kDefaultLongPrecision}},
    {ZT_TYPE_VARCHAR, {SQL_C_CHAR, SQL_VARCHAR, kDefaultLongPrecision}},
    {ZT_TYPE_DECIMAL, {SQL_C_CHAR, SQL_DECIMAL, 0}},
    {ZT_TYPE_LONG, {SQL_C_LONG, SQL_INTEGER, 10}},
    {ZT_TYPE_SHORT, {SQL_C_SHORT, SQL_SMALLINT, 5}},
    {ZT_TYPE_FLOAT, {SQL_C_FLOAT, SQL_REAL, 7}},
    {ZT_TYPE_DOUBLE, {SQL_C_DOUBLE, SQL_DOUBLE, 15}},
    {ZT_TYPE_DATETIME, {SQL_C_TIMESTAMP, SQL_TIMESTAMP, 0}},
    {ZT_TYPE_BINARY, {SQL_C_BINARY, SQL_VARBINARY, kDefaultLongPrecision}},
    {ZT_TYPE_BIT, {SQL_C_SHORT, SQL_BIT, 1}},
    {ZT_TYPE_DATE, {SQL_C_DATE, SQL_DATE, 10}},
    {ZT_TYPE_TIME, {SQL_C_TIME, SQL_TIME, 8}},
};

}  // namespace

// Searches the table row by row. A type without a row yields ZT_TYPE_UNKNOWN in all three members,
// so callers must test for it before handing the result to the driver.
BindTypes bindTypesFor(uint16_t type) {
  for (const TypeRow& row : kBindTable) {
    if (row.type == type) return row.bind;
  }
  return {ZT_TYPE_UNKNOWN, ZT_TYPE_UNKNOWN, ZT_TYPE_UNKNOWN};
}

bool isCharacter(uint16_t type) { return type == ZT_TYPE_CHAR || type == ZT_TYPE_VARCHAR; }
bool isDateTime(uint16_t type) {
  return type == ZT_TYPE_DATETIME || type == ZT_TYPE_DATE || type == ZT_TYPE_TIME;
}

// Unnamed markers never match, not even one another, so each keeps its own value and declaration.
// The comparison is case-sensitive.
bool sameName(const sql_param& a, const sql_param& b) {
  return a.name != nullptr && b.name != nullptr && std::strcmp(a.name, b.name) == 0;
}

// With PF_TEXT `values` points at plain text, and reading that as a node would be wrong, so the
// flag is tested before the cast.
ParamValue* firstNode(const sql_param& p) {
  if ((p.flags & PF_TEXT) != 0) return nullptr;
  return static_cast<ParamValue*>(p.values);
}

namespace {

// Bytes of the fixed-size value forms; 0 for the others.
int32_t fixedSize(uint16_t type) {
  switch (type) {
    case ZT_TYPE_LONG:
    case ZT_TYPE_FLOAT:
      return 4;
    case ZT_TYPE_SHORT:
    case ZT_TYPE_BIT:
      return 2;
    case ZT_TYPE_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

}  // namespace

// In bind mode the caller's length is read afresh on each call. A negative length means null even
// for fixed-size types, so it is tested before the fixed size. A long with *callerLen 100 still
// yields 4, while a character value yields 100. Without a length pointer a fixed-size type yields
// its size and other types yield 0.
int32_t currentLength(const sql_param& p, const ParamValue& node) {
  if ((p.flags & PF_BOUND) == 0) return node.length;
  if (node.callerLen == nullptr) return fixedSize(p.type);
  if (*node.callerLen < 0) return -1;
  int32_t fixed = fixedSize(p.type);
  return fixed != 0 ? fixed : *node.callerLen;
}

// In bind mode `node.data` may hold the driver's form of a decimal or date, so the caller's own
// buffer is returned instead. In copy mode the result is that stored form: text for a decimal, a
// timestamp structure for a date.
const void* currentData(const sql_param& p, const ParamValue& node) {
  return (p.flags & PF_BOUND) != 0 ? node.callerData : node.data;
}

// Frees each node with its `data`, reading `next` before the node goes. `callerData` and
// `callerLen` belong to the caller and are left alone. A null list is accepted.
void freeNodes(ParamValue* node) {
  while (node != nullptr) {
    ParamValue* next = node->next;
    ramFree(node->data);
    ramFree(node);
    node = next;
  }
}

namespace {

// PF_TEXT decides whether `values` is one block or a list, so this must run while the flag still
// describes the old value. Callers clear PF_TEXT only afterwards.
void freeValue(sql_param& p) {
  if ((p.flags & PF_TEXT) != 0) {
    ramFree(p.values);
  } else {
    freeNodes(static_cast<ParamValue*>(p.values));
  }
  p.values = nullptr;
}

}  // namespace

// Frees the value once and then nulls every record that held the same pointer, so no twin is left
// with a freed address. The pointer is kept in `shared` because freeValue nulls the record's own
// copy. Flags and unsetParams are untouched; the caller adjusts them and then calls syncTwins.
void dropValue(sql_qry* query, uint16_t number) {
  sql_param& p = query->params[number];
  void* shared = p.values;
  if (shared == nullptr) return;
  freeValue(p);
  for (uint16_t i = 0; i < query->paramCount; ++i) {
    if (query->params[i].values == shared) query->params[i].values = nullptr;
  }
}

void syncTwins(sql_qry* query, uint16_t number) {
  const sql_param& from = query->params[number];
  // Only these flags follow the value. A twin's other flags stay its own, and so does its ioType,
  // which setParamIOType spreads separately.
  constexpr uint16_t kShared = PF_SET | PF_BOUND | PF_DIRECT | PF_TEXT | PF_SENT;
  for (uint16_t i = 0; i < query->paramCount; ++i) {
    sql_param& twin = query->params[i];
    if (i == number || !sameName(from, twin)) continue;
    // unsetParams counts records, not names, so each twin that changes between set and unset moves
    // it by one. With three markers of one name unset, linkValue takes the count from 3 to 2 for
    // its own record and this loop takes it to 0.
    bool wasSet = (twin.flags & PF_SET) != 0;
    twin.flags =
        static_cast<uint16_t>((twin.flags & ~kShared) | (from.flags & kShared) | PF_REBIND);
    twin.type = from.type;
    twin.precision = from.precision;
    twin.values = from.values;
    twin.kind = from.kind;
    bool isSet = (twin.flags & PF_SET) != 0;
    if (wasSet && !isSet) ++query->unsetParams;
    if (!wasSet && isSet) --query->unsetParams;
  }
}

// Scans all parameters because another one may still hold text after this one has lost its own.
// Call it after PF_TEXT has been changed, or the old state is counted.
void updateSubstitute(sql_qry* query) {
  bool text = false;
  for (uint16_t i = 0; i < query->paramCount; ++i) {
    if ((query->params[i].flags & PF_TEXT) != 0) text = true;
  }
  if (text) {
    query->flags |= qfSubstitute;
  } else {
    query->flags &= ~qfSubstitute;
  }
}

int packedToText(const sql_qry* query, const void* packed, int32_t bytes, int16_t scale,
                 std::string& out) {
  SqlTextBuffer buffer;
  // A packed decimal has two digits per byte less one half-byte for the sign, so 5 bytes give 9
  // digits. With scale 2 `attr` becomes 9 + 0x20000. The scale is masked to 8 bits so that the
  // sign bits of a negative one do not spill over: -2 is stored as 0xFE.
  uint32_t digits = static_cast<uint32_t>(bytes > 0 ? bytes * 2 - 1 : 0);
  uint32_t attr = digits + (static_cast<uint32_t>(scale & 0xFF) << 16);
  LiteralDialect dialect = literalDialect(query->conn);
  if (writeLiteral(buffer, dialect, packed, ZT_TYPE_DECIMAL, bytes, attr, false) != 0) return 1;
  out.assign(buffer.start != nullptr ? buffer.start : "", buffer.used());
  return 0;
}

}  // namespace params

namespace {

using namespace params;

// Every setter first: the text parsed, the number in range.
[[nodiscard]] int readyParam(sql_qry* query, uint16_t number) {
  // Parsing comes first because it supplies the parameter records that the range check relies on.
  // Numbers start at 0, so with three parameters 0 to 2 are accepted and 3 is an error.
  if ((query->flags & qfParsed) == 0 && parseQuery(query) != 0) return 1;
  if (number >= query->paramCount || query->params == nullptr) {
    addCatalogError(ZT_MSG_PARAMETER_NUMBER) << number;
    return 1;
  }
  return 0;
}

// The declared size of a type from the caller's length (digits for decimals) and scale.
uint32_t declaredSize(const cmg_capabilities* c, uint16_t type, int32_t length, int16_t scale) {
  uint32_t n = length > 0 ? static_cast<uint32_t>(length) : 0;
  switch (type) {
    case ZT_TYPE_CHAR:
    case ZT_TYPE_VARCHAR:
      // A character size is never declared below the connection's longest character value. If that
      // is 2000, a first value of 10 bytes declares 2000, and later values up to 2000 bytes agree
      // with it.
      return std::max<uint32_t>(n, c->maxCharLength);
    case ZT_TYPE_DECIMAL:
      return n + (static_cast<uint32_t>(scale & 0xFF) << 16);
    case ZT_TYPE_DATETIME:
    case ZT_TYPE_DATE:
      // Date sizes are stored one less than the length given: 26 is kept as 25. `agrees` adds the
      // one back when it compares, so the two must change together.
      return n > 0 ? n - 1 : 0;
    case ZT_TYPE_TIME:
      return n + kTimeSizeBase;
    default:
      return 0;
  }
}

// Whether a repeated declaration agrees with the one that stands; a character size may grow
// (`grow`) once it is above the connection's longest character value.
bool agrees(const cmg_capabilities* c, sql_param& p, uint16_t type, int32_t length, int16_t scale,
            bool grow) {
  if (p.type != type) return false;
  uint32_t maxChar = c->maxCharLength;
  uint32_t n = length > 0 ? static_cast<uint32_t>(length) : 0;
  switch (type) {
    case ZT_TYPE_DECIMAL:
    case ZT_TYPE_TIME:
      return p.precision == declaredSize(c, type, length, scale);
    case ZT_TYPE_DATETIME:
    case ZT_TYPE_DATE:
      return n == p.precision + 1;
    case ZT_TYPE_CHAR:
    case ZT_TYPE_VARCHAR:
      // A parameter declared within the character limit cannot take a longer value later. With a
      // limit of 2000, a declaration of 2000 refuses 5000 bytes, while one of 5000 accepts 8000.
      if (n > maxChar && p.precision <= maxChar) return false;
      // This check also writes: with `grow` the larger size becomes the declaration, and `declare`
      // then copies it to the twins. Without `grow` a longer value agrees but the precision stays
      // as it was.
      if (grow && p.precision < n) p.precision = n;
      return true;
    default:
      return true;
  }
}

// Declares or checks the type of parameter `number`; *type 0 takes the declared one. The
// declaration goes to the same-named parameters too.
[[nodiscard]] int declare(sql_qry* query, uint16_t number, uint16_t* type, int32_t length,
                          int16_t scale, bool grow) {
  sql_param& p = query->params[number];
  // The type is written back through the pointer so that the caller goes on with the declared one.
  // With no type given and none declared there is nothing to work from, and the call fails before
  // changing anything.
  if (*type == 0) *type = p.type;
  if (*type == 0) {
    addCatalogError(ZT_MSG_PARAMETER_WITHOUT_TYPE) << number;
    return 1;
  }
  if (p.type == 0) {
    p.type = *type;
    p.precision = declaredSize(query->conn, *type, length, scale);
  } else if (!agrees(query->conn, p, *type, length, scale, grow)) {
    addCatalogError(ZT_MSG_PARAMETER_TYPE_CHANGED) << number;
    return 1;
  }
  for (uint16_t i = 0; i < query->paramCount; ++i) {
    if (i != number && sameName(p, query->params[i])) {
      query->params[i].type = p.type;
      query->params[i].precision = p.precision;
    }
  }
  return 0;
}

// The declaration as it stood, put back when a setter fails after declaring.
struct Declaration {
  uint16_t type;
  uint32_t precision;
};
// `declare` has already spread the new type and precision to all records of the name, so undoing
// it must reach them too. One saved copy is enough because twins share their declaration. A
// parameter that had no type before becomes undeclared again.
void restore(sql_qry* query, uint16_t number, const Declaration& d) {
  for (uint16_t i = 0; i < query->paramCount; ++i) {
    sql_param& p = query->params[i];
    if (i == number || sameName(query->params[number], p)) {
      p.type = d.type;
      p.precision = d.precision;
    }
  }
}

// Turns the bytes of a packed decimal into digits, so 5 becomes 9; other types keep their length.
// Null and empty lengths both become 0, so callers must look at the original length to tell them
// apart.
int32_t effectiveLength(uint16_t type, int32_t given) {
  if (given <= 0) return 0;
  return type == ZT_TYPE_DECIMAL ? 2 * given - 1 : given;
}

struct NewValue {
  bool copy;
  void* value;
  int32_t given;  // the caller's length now; negative: null
  int32_t n;      // effective length
  int16_t scale;
  uint32_t room;  // buffer size for values that may come back
};

[[nodiscard]] int fillDecimal(const sql_qry* query, const sql_param& p, const NewValue& v,
                              ParamValue& node) {
  int32_t digits = v.n;
  // Sizes the buffer for the text, with one byte more for the terminator. For 9 digits, scale 2
  // gives 9 + 3 = 12 and a buffer of 13. A negative scale adds places on the left: scale -2 gives
  // 9 + 2 + 3 = 14 and a buffer of 15.
  int32_t length = v.scale < 0 ? digits - v.scale + 3 : std::max<int32_t>(v.scale, digits) + 3;
  node.size = static_cast<uint32_t>(length) + 1;
  node.data = ramAllocZ(node.size);
  if (node.data == nullptr) return 1;
  // In bind mode and for output-only parameters the buffer is allocated but stays zeroed with
  // length 0, as there is no input value to convert now.
  if (!v.copy || p.ioType == ZT_PARAM_OUTPUT) return 0;
  if (v.given < 0 || v.value == nullptr) {
    node.length = -1;
    return 0;
  }
  std::string text;
  if (packedToText(query, v.value, v.given, v.scale, text) != 0) return 1;
  // Text as long as the buffer is refused too, since the last byte is kept for the terminating
  // zero.
  if (text.size() >= node.size) {
    addCatalogError(ZT_MSG_DECIMAL_OVERFLOW);
    return 1;
  }
  std::memcpy(node.data, text.data(), text.size());
  node.length = static_cast<int32_t>(text.size());
  return 0;
}

[[nodiscard]] int fillDateTime(const sql_param& p, uint16_t type, const NewValue& v,
                               ParamValue& node) {
  node.size = kDateTimeBuffer;
  node.data = ramAllocZ(node.size);
  if (node.data == nullptr) return 1;
  // The length is set before bind mode returns, so a bound date already has the structure's size
  // although its value is not read here. The buffer is larger than the structure, 27 bytes against
  // 16.
  node.length = kTimestampBytes;
  if (!v.copy) return 0;
  if (p.ioType == ZT_PARAM_OUTPUT) {
    const SQL_TIMESTAMP_STRUCT placeholder = kReturnOnlyDate;
    std::memcpy(node.data, &placeholder, sizeof placeholder);
    return 0;
  }
  if (v.given < 0 || v.value == nullptr) {
    node.length = -1;
    return 0;
  }
  SQL_TIMESTAMP_STRUCT ts{};
  if (parseDateTime(static_cast<const char*>(v.value), v.given, type, ts) != 0) return 1;
  std::memcpy(node.data, &ts, sizeof ts);
  return 0;
}

[[nodiscard]] int fillPlain(uint16_t type, const NewValue& v, ParamValue& node) {
  // A bound plain value gets no buffer of its own; `size` only records the room wanted for a
  // returned value, and `data` stays null.
  if (!v.copy) {
    node.size = v.room;
    return 0;
  }
  int32_t fixed = fixedSize(type);
  bool null = v.given < 0 || v.value == nullptr;
  uint32_t bytes = null ? 0 : static_cast<uint32_t>(fixed != 0 ? fixed : v.given);
  // At least one byte is allocated, so an empty value has a real address and length 0, while a
  // null has length -1. Fixed-size types ignore the given length unless it is negative: a double
  // always copies 8 bytes.
  node.size = std::max<uint32_t>({bytes, v.room, 1});
  node.data = ramAllocZ(node.size);
  if (node.data == nullptr) return 1;
  if (bytes != 0) std::memcpy(node.data, v.value, bytes);
  node.length = null ? -1 : static_cast<int32_t>(bytes);
  return 0;
}

// A new node for a value, or null with the message.
ParamValue* buildNode(const sql_qry* query, const sql_param& p, uint16_t type, const NewValue& v,
                      int32_t* callerLen) {
  auto* node = static_cast<ParamValue*>(ramAllocZ(sizeof(ParamValue)));
  if (node == nullptr) {
    addOutOfMemoryError();
    return nullptr;
  }
  if (!v.copy) {
    node->callerData = v.value;
    node->callerLen = callerLen;
  }
  int status;
  if (type == ZT_TYPE_DECIMAL) {
    status = fillDecimal(query, p, v, *node);
  } else if (isDateTime(type)) {
    status = fillDateTime(p, type, v, *node);
  } else {
    status = fillPlain(type, v, *node);
  }
  if (status == 0 && node->size != 0 && node->data == nullptr && v.copy) status = 1;
  if (status != 0) {
    // A fill step adds no message when its allocation fails. The out-of-memory message is
    // therefore added only if no error is recorded, so that a conversion error keeps its own
    // message.
    if (kyErrorCount() == 0) addOutOfMemoryError();
    freeNodes(node);
    return nullptr;
  }
  // The indicator starts out matching the stored length, with any negative length turned into the
  // driver's null mark.
  node->indicator = node->length < 0 ? SQL_NULL_DATA : node->length;
  return node;
}

// The room a value needs when it may come back from the driver.
uint32_t returnRoom(const cmg_capabilities* c, const sql_param& p, uint16_t type, int32_t n) {
  // An input value never comes back, so it needs no extra room. A character value longer than the
  // connection's limit gets none either and is allocated at its own size.
  if (p.ioType == ZT_PARAM_INPUT) return 0;
  if (isCharacter(type) && c->maxCharLength >= n) return c->maxCharLength;
  if (type == ZT_TYPE_BINARY) return kDefaultLongPrecision;
  return 0;
}

// A copied value of a plain type replaces the single value it follows in place when it fits:
// the bound addresses stay, so the parameter need not be bound again.
bool replaceInPlace(const cmg_capabilities* c, sql_param& p, uint16_t type, const NewValue& v) {
  ParamValue* node = firstNode(p);
  if (!v.copy || node == nullptr || node->next != nullptr || (p.flags & PF_BOUND) != 0 ||
      type == ZT_TYPE_DECIMAL || isDateTime(type) || node->data == nullptr) {
    return false;
  }
  int32_t fixed = fixedSize(type);
  // A null is not written over the old value; returning false makes the caller build a new node
  // for it.
  if (v.given < 0 || v.value == nullptr) return false;
  uint32_t bytes = static_cast<uint32_t>(fixed != 0 ? fixed : v.given);
  // A character or binary value that changes side of the long-value limit is declared anew.
  if (fixed == 0 &&
      (bytes > node->size || node->length < 0 ||
       (bytes > c->maxCharLength) != (static_cast<uint32_t>(node->length) > c->maxCharLength))) {
    return false;
  }
  std::memcpy(node->data, v.value, bytes);
  node->length = static_cast<int32_t>(bytes);
  node->indicator = node->length;
  return true;
}

// Takes ownership of `node`. With `append` the caller must have made sure that the parameter
// already holds a list, as the tail is followed without a null check.
void linkValue(sql_qry* query, uint16_t number, ParamValue* node, bool append, bool bound) {
  KyLockGuard guard(query->lock);
  sql_param& p = query->params[number];
  if (append) {
    auto* last = static_cast<ParamValue*>(p.values);
    while (last->next != nullptr) last = last->next;
    last->next = node;
  } else {
    // The old value goes before PF_TEXT is cleared, because that flag tells how to free it.
    // syncTwins comes last so that the twins receive the final pointer and flags.
    dropValue(query, number);
    p.values = node;
    p.flags &= ~(PF_SENT | PF_TEXT | PF_DIRECT);
  }
  if ((p.flags & PF_SET) == 0) {
    p.flags |= PF_SET;
    --query->unsetParams;
  }
  p.flags |= PF_REBIND;
  if (bound) {
    p.flags |= PF_BOUND;
  } else {
    p.flags &= ~PF_BOUND;
  }
  syncTwins(query, number);
}

[[nodiscard]] int bindSetParam(sql_qry* query, uint16_t number, uint16_t mode, void* value,
                               uint16_t type, int32_t* length, int16_t scale) {
  if (readyParam(query, number) != 0) return 1;
  sql_param& p = query->params[number];
  Declaration before{p.type, p.precision};
  uint16_t declared = type;
  if (declared == 0) declared = p.type;
  // Mode 0 copies the value now; any other mode keeps the caller's pointers. A missing length
  // counts as 0, which suits fixed-size types but means an empty value for character and binary
  // ones.
  NewValue v{mode == 0, value, length != nullptr ? *length : 0, 0, scale, 0};
  v.n = effectiveLength(declared, v.given);
  v.room = returnRoom(query->conn, p, declared, v.n);
  if (declare(query, number, &declared, v.n, scale, v.copy) != 0) return 1;
  bool listable = v.copy && (isCharacter(declared) || declared == ZT_TYPE_BINARY);
  // Copied character and binary values given before an execution build up one list: "ab" and then
  // "cd" leave two nodes. Once PF_SENT is set, the next value replaces the list instead. Other
  // types replace their value on each call.
  bool append = listable && firstNode(p) != nullptr && (p.flags & PF_SENT) == 0;
  // A copied piece cannot follow a bound buffer that has not been sent yet. The declaration was
  // already changed above, so it is put back before the error.
  if (append && (p.flags & PF_BOUND) != 0) {
    restore(query, number, before);
    addCatalogError(ZT_MSG_MULTIPLE_VALUE_BIND);
    return 1;
  }
  // Remembered here because linkValue clears PF_TEXT, and the query's substitute flag needs
  // recomputing only if a text was replaced.
  bool wasText = (p.flags & PF_TEXT) != 0;
  if (!append && !wasText && (p.flags & PF_SET) != 0 &&
      replaceInPlace(query->conn, p, declared, v)) {
    p.flags &= ~PF_SENT;
    syncTwins(query, number);
    return 0;
  }
  ParamValue* node = buildNode(query, p, declared, v, length);
  if (node == nullptr) {
    // The new node is complete before the old value is touched, so a failed conversion or
    // allocation leaves the earlier value in place and only the declaration has to be restored.
    restore(query, number, before);
    return 1;
  }
  linkValue(query, number, node, append, !v.copy);
  if (wasText) updateSubstitute(query);
  return 0;
}

[[nodiscard]] int initParam(sql_qry* query, uint16_t number, uint16_t type, int32_t length,
                            int16_t scale) {
  if (readyParam(query, number) != 0) return 1;
  // Asking for no particular type on a declared parameter succeeds without comparing length or
  // scale. On an undeclared one the call goes on to `declare`, which reports the missing type.
  if (type == 0 && query->params[number].type != 0) return 0;
  return declare(query, number, &type, effectiveLength(type, length), scale, false);
}

[[nodiscard]] int setParamNull(sql_qry* query, uint16_t number, uint16_t type, int32_t length,
                               int16_t scale) {
  if (readyParam(query, number) != 0) return 1;
  uint16_t declared = type != 0 ? type : query->params[number].type;
  if (declare(query, number, &declared, effectiveLength(declared, length), scale, false) != 0) {
    return 1;
  }
  sql_param& p = query->params[number];
  bool wasText = (p.flags & PF_TEXT) != 0;
  {
    KyLockGuard guard(query->lock);
    // No node is built for a null: PF_SET together with an empty `values` stands for it. That also
    // means a later copied value starts a new list.
    dropValue(query, number);
    p.flags &= ~(PF_BOUND | PF_TEXT | PF_DIRECT | PF_SENT);
    if ((p.flags & PF_SET) == 0) {
      p.flags |= PF_SET;
      --query->unsetParams;
    }
    // The null goes to the driver with the other bindings before the next execution.
    p.flags |= PF_REBIND;
    syncTwins(query, number);
  }
  if (wasText) updateSubstitute(query);
  return 0;
}

// Removes the value but keeps type and precision, so the next value must still agree with the
// earlier declaration. Clearing a parameter that is already unset does not count it twice.
[[nodiscard]] int clearParam(sql_qry* query, uint16_t number) {
  if (readyParam(query, number) != 0) return 1;
  sql_param& p = query->params[number];
  bool wasText = (p.flags & PF_TEXT) != 0;
  {
    KyLockGuard guard(query->lock);
    dropValue(query, number);
    if ((p.flags & PF_SET) != 0) {
      p.flags &= ~PF_SET;
      ++query->unsetParams;
    }
    p.flags &= ~(PF_BOUND | PF_TEXT | PF_DIRECT);
    p.flags |= PF_REBIND;
    syncTwins(query, number);
  }
  if (wasText) updateSubstitute(query);
  return 0;
}

// A copied character or binary value moves into a buffer that can take a returned value.
[[nodiscard]] int enlargeForReturn(sql_qry* query, sql_param& p) {
  ParamValue* node = firstNode(p);
  // A null without a node has nothing to enlarge, and a bound value comes back into the caller's
  // buffer. Values set after the direction changes get their room from returnRoom instead.
  if (node == nullptr || (p.flags & PF_BOUND) != 0) return 0;
  uint32_t room = 0;
  if (isCharacter(p.type)) room = query->conn->maxCharLength;
  if (p.type == ZT_TYPE_BINARY) room = kDefaultLongPrecision;
  if (room <= node->size) return 0;
  void* block = node->data;
  if (ramResizeZ(&block, room) != 0) return 1;
  node->data = block;
  node->size = room;
  return 0;
}

[[nodiscard]] int setParamIOType(sql_qry* query, uint16_t number, uint16_t ioType) {
  if (readyParam(query, number) != 0) return 1;
  sql_param& p = query->params[number];
  // Enlarging may move the data, so it comes before PF_REBIND is set below. Twins share the node
  // and need no enlarging of their own, but each record has its own binding and must be bound
  // again.
  if (p.ioType == ZT_PARAM_INPUT && ioType != ZT_PARAM_INPUT && enlargeForReturn(query, p) != 0) {
    return 1;
  }
  KyLockGuard guard(query->lock);
  for (uint16_t i = 0; i < query->paramCount; ++i) {
    sql_param& twin = query->params[i];
    if (i == number || sameName(p, twin)) {
      twin.ioType = ioType;
      twin.flags |= PF_REBIND;
    }
  }
  return 0;
}

[[nodiscard]] int paramNum(sql_qry* query, const char* name, uint16_t* number) {
  *number = kNoParam;
  if ((query->flags & qfParsed) == 0 && parseQuery(query) != 0) return 1;
  // Returns the first marker with the name. An unknown or null name is not an error: the call
  // succeeds and the number stays kNoParam.
  for (uint16_t i = 0; name != nullptr && i < query->paramCount; ++i) {
    const char* own = query->params[i].name;
    if (own != nullptr && std::strcmp(own, name) == 0) {
      *number = i;
      return 0;
    }
  }
  return 0;
}

// Binds one parameter through the driver with the caller's arguments, under the query lock.
[[nodiscard]] int directBind(sql_qry* query, uint16_t number, void* value, intptr_t* length,
                             uint32_t precision, int16_t scale, int16_t cType, int16_t sqlType) {
  SQLRETURN rc;
  {
    KyLockGuard guard(query->lock);
    // ODBC counts parameters from 1, while the library's records start at 0.
    rc = SQLSetParam(query->hstmt, static_cast<SQLUSMALLINT>(number + 1), cType, sqlType, precision,
                     scale, value, reinterpret_cast<SQLLEN*>(length));
  }
  return reportStatement(query, query->hstmt, rc) != 0 ? 1 : 0;
}

[[nodiscard]] int odbcBindParam(sql_qry* query, uint16_t number, void* value, intptr_t* length,
                                uint32_t precision, int16_t scale, int16_t cType, int16_t sqlType) {
  static_assert(sizeof(intptr_t) == sizeof(SQLLEN), "the driver's length is pointer-sized");
  if (readyParam(query, number) != 0) return 1;
  // Drops any value the library holds and leaves every record of the name unset, which the count
  // at the end relies on. If a later step fails, they stay unset.
  if (clearParam(query, number) != 0) return 1;
  // A new statement handle has no bindings, so the library's own parameters are bound to it before
  // the caller's binding is added.
  if (query->hstmt == nullptr) {
    if (allocateStatement(query, query->openStmtOptions) != 0) return 1;
    if (bindParameters(query) != 0) return 1;
  }
  for (uint16_t i = 0; i < query->paramCount; ++i) {
    if (i != number && !sameName(query->params[number], query->params[i])) continue;
    if (directBind(query, i, value, length, precision, scale, cType, sqlType) != 0) return 1;
  }
  KyLockGuard guard(query->lock);
  for (uint16_t i = 0; i < query->paramCount; ++i) {
    sql_param& p = query->params[i];
    if (i != number && !sameName(query->params[number], p)) continue;
    // The caller's driver types replace the library's declaration, so a later setter may declare
    // any type. Clearing PF_REBIND keeps the bind step from binding over the caller's buffers.
    p.precision = 0;
    p.type = 0;
    p.flags =
        static_cast<uint16_t>((p.flags & ~(PF_REBIND | PF_BOUND | PF_TEXT)) | PF_SET | PF_DIRECT);
    --query->unsetParams;
  }
  return 0;
}

}  // namespace

// Looks through the earlier records for the same pointer, so the first holder frees each shared
// block and later ones skip it. The pointers in freed records are only compared, never followed.
// Names are not shared: each record frees its own.
void freeParameterRecords(sql_param* records, uint16_t count) {
  for (uint16_t i = 0; records != nullptr && i < count; ++i) {
    sql_param& p = records[i];
    bool sharedValue = false, sharedPrompt = false, sharedDefault = false, sharedMask = false;
    for (uint16_t j = 0; j < i; ++j) {
      const sql_param& earlier = records[j];
      sharedValue |= p.values != nullptr && earlier.values == p.values;
      sharedPrompt |= p.prompt != nullptr && earlier.prompt == p.prompt;
      sharedDefault |= p.defaultText != nullptr && earlier.defaultText == p.defaultText;
      sharedMask |= p.maskText != nullptr && earlier.maskText == p.maskText;
    }
    ramFree(p.name);
    if (!sharedValue) {
      if ((p.flags & PF_TEXT) != 0) {
        ramFree(p.values);
      } else {
        freeNodes(static_cast<ParamValue*>(p.values));
      }
    }
    if (!sharedPrompt) ramFree(p.prompt);
    if (!sharedDefault) ramFree(p.defaultText);
    if (!sharedMask) ramFree(p.maskText);
  }
  ramFree(records);
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlInitParam(sql_qry* query, uint16_t number, uint16_t type,
                                            int32_t length, int16_t scale) {
  return guardedQueryCall(query, [&] { return initParam(query, number, type, length, scale); });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlSetParamNull(sql_qry* query, uint16_t number, uint16_t type,
                                               int32_t length, int16_t scale) {
  return guardedQueryCall(query, [&] { return setParamNull(query, number, type, length, scale); });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlBindSetParam(sql_qry* query, uint16_t number, uint16_t mode,
                                               void* value, uint16_t type, int32_t* length,
                                               int16_t scale) {
  return guardedQueryCall(
      query, [&] { return bindSetParam(query, number, mode, value, type, length, scale); });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlODBCBindParam(sql_qry* query, uint16_t number, void* value,
                                                intptr_t* length, uint32_t precision, int16_t scale,
                                                int16_t cType, int16_t sqlType) {
  return guardedQueryCall(query, [&] {
    return odbcBindParam(query, number, value, length, precision, scale, cType, sqlType);
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlSetParamIOType(sql_qry* query, uint16_t number, uint16_t ioType) {
  return guardedQueryCall(query, [&] { return setParamIOType(query, number, ioType); });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlClearParam(sql_qry* query, uint16_t number) {
  return guardedQueryCall(query, [&] { return clearParam(query, number); });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlParamNum(sql_qry* query, const char* name, uint16_t* number) {
  // The result goes through a local, so the caller may pass a null `number`, and a failed call
  // still stores kNoParam rather than leaving the variable unset.
  uint16_t found = kNoParam;
  KyStatus status = guardedQueryCall(query, [&] { return paramNum(query, name, &found); });
  if (number != nullptr) *number = found;
  return status;
}
