// Text operations of the utility layer. Texts are 8-bit in the current code page
// (platform/platform.h); every scan steps by whole characters and never splits a lead byte
// from its trail bytes.
#ifndef ZTSQL_UTIL_TEXT_H
#define ZTSQL_UTIL_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ztsql10/zt_base.h"

// Byte comparison; negative, 0 (equal) or positive. Null sorts before every text.
int strCompare(const char* a, const char* b);
// The same ignoring case (code-page case mapping of single-byte characters).
int strCompareCi(const char* a, const char* b);
// Comparison under the user's collation (the locale's LC_COLLATE), for sorting values as the
// user expects; texts that collate equal but differ in bytes compare by bytes, so only equal
// texts give 0. Embedded NULs are allowed.
int strCompareIntl(std::string_view a, std::string_view b);

// The first (last) occurrence of `what` in `text` starting on a character boundary, or null.
// An empty `what` is found at the start (at the end).
const char* strFind(const char* text, const char* what);
const char* strFindReverse(const char* text, const char* what);

// Length of `text` without its trailing blanks (spaces).
size_t strRightTrim(const char* text);
size_t strRightTrim(const char* text, size_t length);

// Copies at most size - 1 bytes of `source` into `dest` and terminates it, never splitting a
// character; returns the bytes copied. A size of 0 copies nothing.
size_t strCopy(char* dest, const char* source, size_t size);

// SQL LIKE matching: `anyRun` matches any run of characters (also none), `oneChar` exactly one
// character, and `escape` (0 for none) makes the character after it literal; an escape at the
// very end of the pattern stands for itself. With `exactCase` false, letters match
// regardless of case. Returns nonzero on a match. A null pattern matches everything; a null
// text is the empty text.
int strLike(const char* text, const char* pattern, char anyRun = '%', char oneChar = '_',
            char escape = 0, bool exactCase = true);
int strLike(std::string_view text, std::string_view pattern, char anyRun, char oneChar, char escape,
            bool exactCase);

// A letter of the current code page?
bool kyIsAlpha(unsigned char byte);

// Three-way comparison of doubles: -1, 0 or 1. NaN equals NaN and sorts before every number.
int floatCompare(double a, double b);

// Decimal text to number: leading and trailing blanks are allowed, then an optional sign
// ('-' only for signed types) and digits. Returns 0, or 1 for text that is not such a number
// or does not fit; `value` is then unchanged. Nothing is added to the error list: a caller
// that treats this as a failure reports it.
[[nodiscard]] KyStatus convert(std::string_view text, int16_t& value);
[[nodiscard]] KyStatus convert(std::string_view text, uint16_t& value);
[[nodiscard]] KyStatus convert(std::string_view text, int32_t& value);
[[nodiscard]] KyStatus convert(std::string_view text, uint32_t& value);
[[nodiscard]] KyStatus convert(std::string_view text, int64_t& value);
// Decimal text with an optional fraction and exponent ("-12.5e3") to a double.
[[nodiscard]] KyStatus convert(std::string_view text, double& value);
// Number to decimal text in `buffer` (terminated); returns its length, or 0 when the buffer is
// too small (the buffer then holds "").
size_t convert(int64_t value, char* buffer, size_t size);
size_t convert(uint64_t value, char* buffer, size_t size);
inline size_t convert(int32_t value, char* buffer, size_t size) {
  return convert(int64_t{value}, buffer, size);
}
inline size_t convert(uint32_t value, char* buffer, size_t size) {
  return convert(uint64_t{value}, buffer, size);
}
// A double with `decimals` digits after the point (0 to 30), rounded to the nearest.
size_t convert(double value, int decimals, char* buffer, size_t size);

// buttoken options.
constexpr uint16_t kTokenWord = 0x0002;        // the next word
constexpr uint16_t kTokenKeepBlanks = 0x2000;  // with kTokenWord: up to "(" or line end
constexpr uint16_t kTokenToParen = kTokenWord | kTokenKeepBlanks;

// Reads the next token of `text` into `token` (size bytes, terminated, never splitting a
// character; a longer token is cut but still passed over). Leading blanks are skipped.
// kTokenWord: a word ends at a blank, a line end or one of the separators ( ) , ; = and a
// separator where the scan stands is a word of its own. kTokenToParen: the token runs up to the
// next "(" or line end, inner and trailing blanks kept. Returns where the scan stops (just after
// the token), or null when no token is left (token "").
const char* buttoken(const char* text, char* token, size_t size, uint16_t option);

// Copies `source` with its NUL to `dest` and returns the address of the copy's NUL.
char* BUTSTCPY(char* dest, const char* source);
// Moves `count` bytes, the areas may overlap; returns dest.
void* BUTMMCPD(void* dest, const void* source, size_t count);

#endif
