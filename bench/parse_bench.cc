// sqlParse against a full PostgreSQL grammar parser (pg_query_parse) on the same real-world
// SELECT statements, the ones both accept. Usage: parse_bench [corpus-directory] [benchmark
// flags]; the directory holds *.sql files, one statement each (default: the shared corpus).
// Prints bytes per second of each and the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/sqltext/dialects.h"
#include "platform/platform.h"
#include "util/errors.h"
#include "util/memory.h"
#include "ztsql10/zt_sqltext.h"

#if defined(ZTSQL_HAVE_PG_QUERY)
#include <pg_query.h>
#endif

namespace {

// Compares two SQL parsers over statements held in memory. main loads the corpus first, and
// loading runs each statement through the parsers, so the timed loops see only text that parses.
// corpus and corpusBytes are filled there and afterwards only read. Each timed loop reports its
// bytes, the benchmark library turns them into a rate, and the reporter collects the rates by
// benchmark name to print the ratio once the runs are over.
std::vector<std::string> corpus;
size_t corpusBytes = 0;

// The PostgreSQL profile of the parser tests, as a logon fills it.
cmg_capabilities& profile() {
  // Built on the first call and kept, so the cost of making the dialect falls in the corpus load
  // and not in a timed loop.
  static auto dialect = test_dialects::makeDialect(test_dialects::Kind::kPostgres);
  return dialect->connection;
}

bool ourParse(const std::string& statement) {
  parsed_sql* parse = nullptr;
  unsigned char* converted = nullptr;
  KyStatus status = sqlParse(
      &profile(), &parse, reinterpret_cast<const unsigned char*>(statement.c_str()), &converted, 0);
  if (status == 0) {
    sqlParseFree(parse);
    ramFree(converted);
  }
  // Done after refused statements too, so what one parse leaves in the per-thread data does not
  // pile up over the iterations.
  mdsGetPerThreadData(0)->clearAll();
  return status == 0;
}

#if defined(ZTSQL_HAVE_PG_QUERY)
bool theirParse(const std::string& statement) {
  PgQueryParseResult result = pg_query_parse(statement.c_str());
  // Read before the result is freed, because the error belongs to the result.
  const bool ok = result.error == nullptr;
  pg_query_free_parse_result(result);
  return ok;
}
#endif

void loadCorpus(const std::string& directory) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().extension() == ".sql" && entry.path().filename() != "schema.sql")
      files.push_back(entry.path());
  }
  // directory_iterator gives no fixed order; sorting makes each run parse the statements in the
  // same sequence.
  std::sort(files.begin(), files.end());
  size_t refused = 0;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bool both = ourParse(text);
#if defined(ZTSQL_HAVE_PG_QUERY)
    both = both && theirParse(text);
#endif
    if (!both) {
      ++refused;
      continue;
    }
    // Counted before the move, which leaves text without a dependable size.
    corpusBytes += text.size();
    corpus.push_back(std::move(text));
  }
  std::printf("corpus %s: %zu statements accepted by both (%zu bytes), %zu left out\n",
              directory.c_str(), corpus.size(), corpusBytes, refused);
}

void BM_sqlParse(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& statement : corpus) benchmark::DoNotOptimize(ourParse(statement));
  }
  // Ten iterations over a 50,000 byte corpus report 500,000 bytes; the library divides by the time
  // and stores the bytes_per_second counter that RatioReporter looks up.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpusBytes));
}
BENCHMARK(BM_sqlParse)->Unit(benchmark::kMillisecond);

#if defined(ZTSQL_HAVE_PG_QUERY)
void BM_pg_query_parse(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& statement : corpus) benchmark::DoNotOptimize(theirParse(statement));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpusBytes));
}
BENCHMARK(BM_pg_query_parse)->Unit(benchmark::kMillisecond);
#endif

// Prints the usual table, then the speed ratio of the two parsers.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates_[run.benchmark_name()] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, rate] : rates_)
      std::printf("%-24s %10.1f MB/s\n", name.c_str(), rate / 1e6);
    // With repetitions the means are compared.
    auto rate = [&](const std::string& name) {
      auto mean = rates_.find(name + "_mean");
      if (mean != rates_.end()) return mean->second;
      auto plain = rates_.find(name);
      // 0.0 stands for a benchmark that was filtered out or not built in; the check below then
      // prints no ratio.
      return plain != rates_.end() ? plain->second : 0.0;
    };
    const double ours = rate("BM_sqlParse");
    const double theirs = rate("BM_pg_query_parse");
    if (ours > 0 && theirs > 0) {
      std::printf("ratio sqlParse / pg_query_parse: %.2f (goal: at least 5)\n", ours / theirs);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string directory = "/work/shared/corpus/job";
  if (argc > 1 && argv[1][0] != '-') {
    directory = argv[1];
    // Removes the directory so that the library sees only its flags: with "dir --flag", argv[1]
    // becomes "--flag" and argc drops from 3 to 2.
    for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    --argc;
  }
  // Must come before loadCorpus, which already parses.
  setCodePage(kCodePageUtf8);
  loadCorpus(directory);
  if (corpus.empty()) {
    std::fprintf(stderr, "no statement of %s was accepted by both parsers\n", directory.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
