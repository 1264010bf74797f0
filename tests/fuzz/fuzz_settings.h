// The settings every conversion fuzz target runs under: Japanese designators of several bytes,
// twelve-hour times that print them, and a narrow long-date picture, so that first letters,
// case mapping of double-byte text and the general pictures of [US] masks are all reached.
// Each input also picks the code page (UTF-8 or 932) from the top bit of its first byte.
#ifndef ZTSQL_TESTS_FUZZ_FUZZ_SETTINGS_H
#define ZTSQL_TESTS_FUZZ_FUZZ_SETTINGS_H

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "convert/intl_source.h"
#include "platform/platform.h"
#include "ztsql10/zt_format.h"

inline void useFuzzSettings() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr && *dir ? dir : "/tmp") + "/zt_fuzz_intl_" +
                     std::to_string(getpid()) + ".ini";
  std::ofstream(path) << "[Intl]\ns1159=\xE5\x8D\x88\xE5\x89\x8D\ns2359=\xE5\x8D\x88\xE5\xBE\x8C\n"
                         "iTime=0\nsShortDate=yyyy/MM/dd\nsLongDate=yyyy-MM-dd\n"
                         "sCurrency=\xC2\xA5\niCurrDigits=0\n";
  setenv("ZTSQL_WININI", path.c_str(), 1);
  resetIntlSettings();
  (void)bcvinit();
  std::remove(path.c_str());
}

inline void pickFuzzCodePage(uint8_t byte) {
  setCodePage((byte & 0x80) != 0 ? kCodePageJapanese : kCodePageUtf8);
}

#endif
