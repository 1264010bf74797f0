// Statement parameters inside the query engine: the value nodes behind sql_param.values, and
// the steps of an execution that bind, send and bring back parameter values.
//
// What a parameter keeps:
//  1. `values` is null (unset, or null when PF_SET), a list of ParamValue nodes in the order the
//     values were given, or with PF_TEXT a text of the library's allocator.
//  2. Records with the same name (exact comparison) share one `values` pointer, one type and one
//     precision; the list or text is freed once, through the first record that holds it.
//  3. Every node's `indicator` is what the driver reads (length, SQL_NULL_DATA or the data at
//     execution length) and, for output parameters, writes; it lives as long as the node, so a
//     binding never points at a freed length.
//  4. PF_REBIND is set whenever a bound address or a declared driver type may have changed; the
//     bind step binds exactly those parameters and clears it.
// Lists and flags change under the query lock; declarations need none.
#ifndef ZTSQL_QUERY_PARAMS_H
#define ZTSQL_QUERY_PARAMS_H

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "query/query.h"
#include "ztsql10/zt_params.h"
#include "ztsql10/zt_sqltext.h"

// One value of a parameter.
struct ParamValue {
  void* callerData;    // bind mode: the caller's value buffer
  int32_t* callerLen;  // bind mode: the caller's length (negative: null)
  void* data;          // owned: the copied value, or the driver's form of types 3, 8, 111, 112
  int32_t length;      // bytes of the value in `data`; -1 null
  ParamValue* next;
  uint32_t size;       // bytes allocated at `data`
  SQLLEN indicator;    // the length the driver reads and writes
  char stampText[28];  // a timestamp sent as text (sentAsText)
};

namespace params {

// Size of the buffer that holds a date, time or timestamp in the driver's form.
constexpr uint32_t kDateTimeBuffer = 27;
// Bytes of an ODBC timestamp structure, and the offset of the time part in it.
constexpr int32_t kTimestampBytes = 16;
constexpr size_t kTimeOffset = 6;
constexpr uint32_t kDefaultLongPrecision = 65023;
constexpr uint16_t kNoParam = 0xFFFF;
// What an output-only date holds before the call: a valid date, since some drivers check the
// buffer even of a value that only comes back.
constexpr SQL_TIMESTAMP_STRUCT kReturnOnlyDate = {1, 1, 1, 0, 0, 0, 0};
// Environment flag: binary values are declared with the connection's longest character size.
constexpr uint16_t kEnvBinaryAsCharSize = 0x200;
// Connection flag: variable binary values are declared as long binary.
constexpr uint32_t kCapLongBinary = 0x00800000;

// The driver's C type, SQL type and default precision of a library type (0x7FFF for types the
// library cannot bind).
struct BindTypes {
  int16_t cType;
  int16_t sqlType;
  uint32_t precision;
};
BindTypes bindTypesFor(uint16_t type);

// Whether a timestamp of `p` goes to the driver as text: the SQLite driver keeps only the
// milliseconds of a timestamp structure, while its text is stored whole.
bool sentAsText(const cmg_capabilities* c, const sql_param& p);
// Writes the text of the timestamp structure in `node` into its stampText for sending.
void fillStampText(ParamValue& node);

bool isCharacter(uint16_t type);
bool isDateTime(uint16_t type);
bool sameName(const sql_param& a, const sql_param& b);
// The first node of a parameter that holds nodes; null for PF_TEXT and for no value.
ParamValue* firstNode(const sql_param& p);
// The length of a node's value as the caller sees it now (the caller's in bind mode).
int32_t currentLength(const sql_param& p, const ParamValue& node);
const void* currentData(const sql_param& p, const ParamValue& node);

// Frees a list of nodes.
void freeNodes(ParamValue* node);
// Frees the value (list or text) of `p` unless a twin of it keeps the same one, and leaves it
// null. Used by clear, by a new value, and by freeing the records.
void dropValue(sql_qry* query, uint16_t number);
// Copies the state of parameter `number` (flags, type, precision, values) to each record of
// the same name, keeping unsetParams in step. Call under the query lock.
void syncTwins(sql_qry* query, uint16_t number);
// Recomputes qfSubstitute: set while some parameter holds a text value.
void updateSubstitute(sql_qry* query);

// Reads the 26-character date and time text (or a prefix of it; a time alone as "hh:mm:ss")
// into a timestamp structure. 0, or 1 with the message of the first invalid part.
[[nodiscard]] int parseDateTime(const char* text, int32_t length, uint16_t type,
                                SQL_TIMESTAMP_STRUCT& out);
// Writes a timestamp structure of library type `type` as its text into `out` (27 bytes with
// the terminator); returns the text's length.
int32_t writeDateTime(const SQL_TIMESTAMP_STRUCT& ts, uint16_t type, char* out);
// The decimal text of a packed value of `bytes` bytes with `scale` into `out`; 0, or 1 with
// the conversion message.
[[nodiscard]] int packedToText(const sql_qry* query, const void* packed, int32_t bytes,
                               int16_t scale, std::string& out);

}  // namespace params

// ---- Execution steps (params_bind.cc) ------------------------------------------------------
// bindParameters and substituteParameters are declared in query/query.h.

// Before the statement runs: the values of bind-mode parameters are taken from the caller's
// buffers into the driver's forms. 0, or 1 with the message (nothing was sent).
[[nodiscard]] int prepareBoundValues(sql_qry* query);
// While the driver asks for data at execution (`*rc` SQL_NEED_DATA): sends each piece of the
// parameter it names. Runs under the query lock; `*rc` is the final result. 0, or 1 when a
// piece could not be sent (reported through `hdbc`).
[[nodiscard]] int sendParameterPieces(sql_qry* query, SQLHDBC hdbc, SQLRETURN* rc);
// After an execution, successful or not: every parameter is marked sent; after one that ran
// (`executed`) returned values are brought back into the library's forms (and into the
// caller's buffers in bind mode).
void finishParameters(sql_qry* query, bool executed);
// Asks the user for the parameters that lack a value. Until a dialog runner can ask, the
// answer is Cancel: 1 with message 4542.
[[nodiscard]] int askParameterValues(sql_qry* query);
// Frees `count` parameter records with their values and texts (each shared one once), and
// the array.
void freeParameterRecords(sql_param* records, uint16_t count);

#endif
