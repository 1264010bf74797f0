// sqlReadQueryFile over arbitrary file contents in every code page. The first byte picks the
// code page, whether a valid header goes in front and whether a run of bytes pushes the text
// across the reader's window; the rest is the file. A file that reads is saved again over
// itself, and when the save takes it, reading the new file must give the same statement,
// description and parameters.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "util/errors.h"
#include "ztsql10/ztsql10.h"

namespace {

constexpr uint16_t kCodePages[] = {kCodePageWestern, kCodePageJapanese, kCodePageUtf8};

std::string directory;

void removeFiles() {
  std::remove((directory + "/in.KYF").c_str());
  std::remove((directory + "/out.KYF").c_str());
  rmdir(directory.c_str());
}

struct Read {
  KyStatus status;
  std::string statement, description, parameters;
  uint16_t count = 0;
  uint32_t end = 0;
};

// The block's length by walking it: `count` items of a kind and four texts, then a 0.
size_t blockLength(const unsigned char* block, uint16_t count) {
  const unsigned char* at = block;
  for (uint16_t i = 0; i < count; ++i) {
    if (*at < 1 || *at > 9) abort();
    ++at;
    for (int text = 0; text < 4; ++text) at += std::strlen(reinterpret_cast<const char*>(at)) + 1;
  }
  if (*at != 0) abort();
  return static_cast<size_t>(at - block) + 1;
}

Read readFile(const std::string& path) {
  Read read;
  unsigned char *statement = nullptr, *description = nullptr, *parameters = nullptr;
  read.status = sqlReadQueryFile(reinterpret_cast<const unsigned char*>(path.c_str()), &statement,
                                 &description, &parameters, &read.count, &read.end);
  if (read.status == 0) {
    read.statement = reinterpret_cast<char*>(statement);
    read.description = reinterpret_cast<char*>(description);
    if (read.description.size() > 80) abort();
    if ((parameters != nullptr) != (read.count > 0)) abort();
    if (parameters != nullptr)
      read.parameters.assign(reinterpret_cast<char*>(parameters),
                             blockLength(parameters, read.count));
  } else if (statement != nullptr || description != nullptr || parameters != nullptr) {
    abort();
  }
  for (unsigned char* text : {statement, description, parameters})
    sqlFreeText(reinterpret_cast<char*>(text));
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zt_qf_fuzz_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) abort();
  directory = pattern;
  std::atexit(removeFiles);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const uint8_t where = data[1];
  std::string file(reinterpret_cast<const char*>(data + 2), size - 2);
  if (mode & 0x04) file.insert(std::min<size_t>(where * 4u, file.size()), 1000, 'w');
  if (mode & 0x08) file.insert(0, "KYT 5.0.4 for fuzz\r\n");
  (void)setCodePage(kCodePages[(mode & 0x03) % 3]);
  const std::string in = directory + "/in.KYF";
  FILE* out = std::fopen(in.c_str(), "wb");
  if (out == nullptr) abort();
  std::fwrite(file.data(), 1, file.size(), out);
  std::fclose(out);

  const Read first = readFile(in);
  if (first.status == 0) {
    if (first.end > file.size()) abort();
    const std::string saved = directory + "/out.KYF";
    uint32_t end = first.end;
    const auto* block =
        first.count > 0 ? reinterpret_cast<const unsigned char*>(first.parameters.data()) : nullptr;
    if (sqlWriteQueryFile(reinterpret_cast<const unsigned char*>(first.statement.c_str()),
                          reinterpret_cast<const unsigned char*>(in.c_str()), &end,
                          reinterpret_cast<const unsigned char*>(saved.c_str()),
                          reinterpret_cast<const unsigned char*>(first.description.c_str()),
                          block) == 0) {
      const Read second = readFile(saved);
      if (second.status != 0 || second.statement != first.statement ||
          second.description != first.description || second.parameters != first.parameters ||
          second.end != end)
        abort();
    }
  }
  mdsGetPerThreadData(0)->clearAll();
  return 0;
}
