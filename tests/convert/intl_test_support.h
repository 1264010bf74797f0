// Test helpers of the conversion suites: a settings file of our own for the international
// settings, and the calling thread's error list.
#ifndef ZTSQL_TESTS_CONVERT_INTL_TEST_SUPPORT_H
#define ZTSQL_TESTS_CONVERT_INTL_TEST_SUPPORT_H

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "convert/intl_source.h"
#include "ztsql10/zt_base.h"

// Writes `body` as the settings file, points ZTSQL_WININI at it and loads the settings from
// scratch. The file is removed again at the end of the scope.
class ScopedIntlFile {
 public:
  explicit ScopedIntlFile(const std::string& body) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir ? dir : "/tmp") + "/zt_intl_" +
            std::to_string(getpid()) + "_" + std::to_string(++counter_) + ".ini";
    std::ofstream(path_) << body;
    setenv("ZTSQL_WININI", path_.c_str(), 1);
    resetIntlSettings();
    kyErrorClearAll();
    (void)bcvinit();
  }
  ~ScopedIntlFile() {
    std::remove(path_.c_str());
    unsetenv("ZTSQL_WININI");
  }
  ScopedIntlFile(const ScopedIntlFile&) = delete;
  ScopedIntlFile& operator=(const ScopedIntlFile&) = delete;

 private:
  static inline int counter_ = 0;
  std::string path_;
};

// The text of the newest error, "" when the list is empty.
inline std::string lastErrorText() {
  const uint32_t count = kyErrorCount();
  KyErrorInfo info{};
  if (count == 0 || kyErrorGet(count - 1, &info) != 0 || info.text == nullptr) return "";
  return info.text;
}

#endif
