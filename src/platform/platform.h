// The platform stand-ins: the process's ANSI code page with its lead bytes and case mapping,
// module loading, OEM text conversion and the check for the host query tool.
//
// The code page is one process-wide value chosen on first use (ZTSQL_CODEPAGE, else 65001
// when the user's locale uses UTF-8, else 1252). setCodePage may change it, but only while no
// other thread reads text (start-up or tests).
#ifndef ZTSQL_PLATFORM_PLATFORM_H
#define ZTSQL_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr uint16_t kCodePageWestern = 1252;
constexpr uint16_t kCodePageJapanese = 932;
constexpr uint16_t kCodePageUtf8 = 65001;

uint16_t currentCodePage();
// The double-byte blank (0x81 0x40) of the Japanese code page at `at` of `text`; false in every
// other code page, which has no such character.
bool isDoubleByteBlank(std::string_view text, size_t at);
// Makes `codePage` current; false (and no change) for a code page other than the three above.
bool setCodePage(uint16_t codePage);

// True when `byte` starts a character of more than one byte in the current code page (932:
// a double-byte lead byte; 65001: the first byte of a multi-byte sequence).
bool isLeadByte(unsigned char byte);
// Bytes of the character at `text`, 1 to 4, never past the first `available` bytes and never
// past a NUL: a lead byte whose trail bytes are missing or invalid counts as one byte. 0 only
// when `available` is 0.
size_t charLength(const char* text, size_t available);
// The character after the one at `text` in a NUL-terminated text; `text` itself at its NUL.
const char* nextChar(const char* text);
// The start of the character that ends right before `position`, scanning from `start`.
const char* previousChar(const char* start, const char* position);
// The byte length of the longest prefix of `text` (length bytes) that fits `limit` bytes and
// does not split a character.
size_t fitChars(const char* text, size_t length, size_t limit);

// Case mapping of single-byte characters of the current code page (a lead or trail byte is
// returned unchanged).
unsigned char upperByte(unsigned char byte);
unsigned char lowerByte(unsigned char byte);
// Upper- or lower-cases a text in place, `length` bytes, character by character. Characters
// whose mapping has another byte length (a few in UTF-8) stay as they are.
void upperText(char* text, size_t length);
void lowerText(char* text, size_t length);
// Case-mapped copies.
std::string upperCopy(std::string_view text);
std::string lowerCopy(std::string_view text);
// A letter of the current code page: the single-byte letters, and the lead byte of any
// multi-byte character (932, 65001), which is taken as a letter of another script.
bool isLetterByte(unsigned char byte);

// Text from the OEM code page 437 into the current code page. Bytes that have no counterpart
// become '?'.
std::string oemToAnsi(std::string_view text);

// Modules: a module named NAME is the file libNAME.so, found on the library search path. The
// name may not hold a '/', so that a configured name cannot point the loader at another path.
std::string moduleFileName(std::string_view name);
// The loaded module or null; `error` (may be null) receives the loader's reason.
void* loadModule(std::string_view name, std::string* error);
void* moduleSymbol(void* module, const char* symbol);
void freeModule(void* module);

// True when the running program or a loaded module is named "ky" or "KY.EXE", ignoring case.
bool hostToolLoaded();
// The test behind hostToolLoaded: is `path`'s last component one of those names?
bool isHostToolName(std::string_view path);

#endif
