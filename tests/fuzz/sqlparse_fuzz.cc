// sqlParse over arbitrary bytes for every dialect profile and code page. The first byte picks
// the profile and the code page, the rest is the statement. A parse that succeeds must give
// entries inside the converted text and one parameter record per marker it reports.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "../sqltext/dialects.h"
#include "platform/platform.h"
#include "util/errors.h"
#include "util/memory.h"

namespace {

constexpr test_dialects::Kind kKinds[] = {
    test_dialects::Kind::kSqlite,    test_dialects::Kind::kPostgres,
    test_dialects::Kind::kMaria,     test_dialects::Kind::kUpperOuter,
    test_dialects::Kind::kUpperPlus, test_dialects::Kind::kUpperNoAlias,
    test_dialects::Kind::kFileBased};
constexpr uint16_t kCodePages[] = {kCodePageUtf8, kCodePageJapanese, kCodePageWestern};
constexpr size_t kKindCount = sizeof kKinds / sizeof kKinds[0];

test_dialects::Dialect& dialect(size_t index, bool listParameters) {
  static std::unique_ptr<test_dialects::Dialect> dialects[kKindCount * 2];
  auto& slot = dialects[index * 2 + (listParameters ? 1 : 0)];
  if (!slot) {
    slot = test_dialects::makeDialect(kKinds[index]);
    if (listParameters) slot->environment.flags |= CMG_FLAG_MULTIPLE_VALUE_PARAMETERS;
  }
  return *slot;
}

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  setCodePage(kCodePages[(selector / kKindCount) % 3]);
  test_dialects::Dialect& d = dialect(selector % kKindCount, (selector & 0x80) != 0);
  std::string statement(reinterpret_cast<const char*>(data + 1), size - 1);
  statement.resize(std::strlen(statement.c_str()));  // the statement is a C text
  parsed_sql* parse = nullptr;
  unsigned char* converted = nullptr;
  KyStatus status =
      sqlParse(&d.connection, &parse, reinterpret_cast<const unsigned char*>(statement.c_str()),
               &converted, 0);
  if (status != 0) {
    check(parse == nullptr && converted == nullptr);
    check(KyErrorKeeper::getLastErrorNumber() != 0);
  } else {
    const size_t length = std::strlen(reinterpret_cast<char*>(converted));
    check(parse->selectCount >= 1);
    for (uint16_t i = 0; i < parse->selectCount; ++i) {
      check(static_cast<size_t>(parse->items[i].offset) + parse->items[i].length <= length);
    }
    check((parse->paramCount == 0) == (parse->params == nullptr));
    for (uint16_t i = 0; i < parse->paramCount; ++i) {
      check(parse->params[i].ioType == 1);
      check((parse->params[i].flags & ~MULTI_VALUE) == PF_SENT);
    }
    sqlParseFree(parse);
    ramFree(converted);
  }
  mdsGetPerThreadData(0)->clearAll();
  return 0;
}
