// sqlParse and sqlParseFree: the C records of a parse tree.
#include <cstring>
#include <new>

#include "frame/frame.h"
#include "parser/parse_internal.h"

namespace {

// Parameter arrays are allocated in multiples of this many records.
constexpr size_t kParamStep = 10;

// Copies by length, so nul bytes inside the text survive, and adds a closing nul. The caller owns
// the block; null means the allocation failed, while an empty text gives a block of one byte.
char* copyBytes(std::string_view text) {
  auto* copy = static_cast<char*>(ramAlloc(text.size() + 1));
  if (copy != nullptr) {
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
  }
  return copy;
}

// Null stands for an empty list as well as for a failed allocation, so build calls this only when
// there are markers.
sql_param* buildParams(const std::vector<detail::ParamMarker>& markers) {
  if (markers.empty()) return nullptr;
  // Rounds up to a full step: 10 markers give (10 + 9) / 10 * 10 = 10 records, 11 give 20.
  const size_t room = (markers.size() + kParamStep - 1) / kParamStep * kParamStep;
  // The zeroed block leaves name null for plain markers and for the spare records at the end.
  auto* params = static_cast<sql_param*>(ramAllocZ(room * sizeof(sql_param)));
  if (params == nullptr) return nullptr;
  for (size_t i = 0; i < markers.size(); ++i) {
    params[i].flags = markers[i].flags;
    params[i].ioType = 1;  // SQL_PARAM_INPUT
    if (markers[i].name.empty()) continue;
    params[i].name = copyBytes(markers[i].name);
    if (params[i].name == nullptr) {
      // Record i got no name, so only the names before it are released, then the array itself.
      for (size_t j = 0; j < i; ++j) ramFree(params[j].name);
      ramFree(params);
      return nullptr;
    }
  }
  return params;
}

}  // namespace

namespace detail {

parsed_sql* StatementParser::build(unsigned char** converted) {
  // Both counts are stored as uint16_t, where 65536 would wrap to 0.
  if (items_.size() > 0xFFFF || params_.size() > 0xFFFF) return nullptr;
  // The record itself has room for one item, so three entries need space for two more. The minimum
  // of 1 keeps count - 1 from wrapping when the list is empty.
  const size_t count = std::max<size_t>(items_.size(), 1);
  auto* parse =
      static_cast<parsed_sql*>(ramAllocZ(sizeof(parsed_sql) + (count - 1) * sizeof(parsed_item)));
  if (parse == nullptr) return nullptr;
  parse->parseFlags = parseFlags_;
  parse->selectCount = static_cast<uint16_t>(items_.size());
  parse->paramCount = static_cast<uint16_t>(params_.size());
  std::copy(items_.begin(), items_.end(), parse->items);
  // texts and fields are paired by position, so a change to one list needs the same change in the
  // other. aliasNames_ has a nul after each name; with the one copyBytes adds, the copy ends in an
  // empty string: A, nul, B, nul, nul.
  const std::string* texts[] = {&aliasNames_,
                                &fromText_,
                                &clauses_[kWhereSlot].text,
                                &clauses_[kGroupBySlot].text,
                                &clauses_[kHavingSlot].text,
                                &clauses_[kTailSlot].text,
                                &clauses_[kOrderBySlot].text,
                                &clauses_[kComputeSlot].text,
                                &clauses_[kOptionsSlot].text,
                                &clauses_[kForUpdateSlot].text};
  char** fields[] = {&parse->aliasNames,   &parse->fromText,    &parse->whereText,
                     &parse->groupByText,  &parse->havingText,  &parse->tailText,
                     &parse->orderByText,  &parse->computeText, &parse->optionsText,
                     &parse->forUpdateText};
  bool failed = false;
  // Fields not reached after a failure stay null from the zeroed block. A clause without text,
  // other than FOR UPDATE, yields an empty string and not null.
  for (size_t i = 0; i < std::size(fields) && !failed; ++i) {
    // A statement without FOR UPDATE has no such text: an empty one is a bare FOR UPDATE.
    if (fields[i] == &parse->forUpdateText && !clauses_[kForUpdateSlot].stored) continue;
    *fields[i] = copyBytes(*texts[i]);
    failed = *fields[i] == nullptr;
  }
  if (!failed && !params_.empty()) {
    parse->params = buildParams(params_);
    failed = parse->params == nullptr;
  }
  // cutAt_ is npos until a cut is set, and substr then takes the whole text.
  const std::string_view statement = std::string_view(scanner_.text()).substr(0, cutAt_);
  auto* text = failed ? nullptr : reinterpret_cast<unsigned char*>(copyBytes(statement));
  // All failures after the first allocation meet here, and *converted is written only once
  // everything has succeeded.
  if (text == nullptr) {
    sqlParseFree(parse);
    return nullptr;
  }
  *converted = text;
  return parse;
}

}  // namespace detail

// Also takes the half-filled record of a failed build. The items lie in the same block as the
// record and go with it; the converted statement is a separate block that the caller still owns.
ZT_EXTERN_C ZT_EXPORT void sqlParseFree(parsed_sql* parse) {
  if (parse == nullptr) return;
  char* texts[] = {parse->aliasNames,  parse->fromText,     parse->whereText,   parse->groupByText,
                   parse->havingText,  parse->tailText,     parse->orderByText, parse->computeText,
                   parse->optionsText, parse->forUpdateText};
  for (char* text : texts) ramFree(text);
  // build sets paramCount before it allocates the array, so a failed build can leave a nonzero
  // count with no array behind it.
  if (parse->params != nullptr) {
    for (uint16_t i = 0; i < parse->paramCount; ++i) ramFree(parse->params[i].name);
    ramFree(parse->params);
  }
  ramFree(parse);
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlParse(cmg_capabilities* connection, parsed_sql** result,
                                        const unsigned char* statement, unsigned char** converted,
                                        unsigned short /*reserved*/) {
  // Cleared before the arguments are checked, so that the caller finds null in both after a
  // failure.
  if (result != nullptr) *result = nullptr;
  if (converted != nullptr) *converted = nullptr;
  if (result == nullptr || converted == nullptr || connection == nullptr) {
    addUtilityError(kUtlBadArgument, "sqlParse: a null connection or result pointer");
    return 1;
  }
  EnvironmentGate gate(connection->environment);
  if (gate.refused()) return 1;
  try {
    // A null statement is read as an empty text, for which run reports that there is no statement.
    const char* text = statement != nullptr ? reinterpret_cast<const char*>(statement) : "";
    detail::StatementParser parser(connection, text);
    // Noted so that a failed run which added no message of its own can be recognised below and
    // reported as lack of memory.
    const size_t errors = mdsGetPerThreadData(0)->count();
    if (parser.run() != 0) {
      // a text change of the scanner failed: memory ran out
      if (mdsGetPerThreadData(0)->count() == errors) addOutOfMemoryError();
      return 1;
    }
    *result = parser.build(converted);
    if (*result == nullptr) {
      addOutOfMemoryError();
      return 1;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler must come first. Catching here keeps
    // these exceptions from crossing the C interface.
    addOutOfMemoryError();
  } catch (const std::exception& failure) {
    addUtilityError(kUtlBadArgument, failure.what());
  }
  return 1;
}
