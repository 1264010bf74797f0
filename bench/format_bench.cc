// Formatting and reading speed against the C library in the same run: bcvtochr "#,##0.00"
// against snprintf("%.2f"), two masks in turn against two formats in turn, a timestamp mask
// against strftime, and bcvchrto of grouped numbers against strtod of the bare digits. Each
// pair runs over the same 10,000,000 values; the ratios are printed at the end (goals: at most
// 1.0, 1.0, 1.0 and 1.5).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "ztsql10/zt_format.h"

namespace {

// Times the library's mask-driven formatting and reading against snprintf, strftime and strtod.
// The inputs are static sets built on first use from fixed seeds, so both sides of a pair meet the
// same values in the same order. Masks are compiled before the timed loop, which then only picks
// an input and makes the call. The reporter stores the processor time of each run as it is
// reported, and main prints the ratios once all runs are over.
constexpr size_t kValues = 10000000;
// Must stay a power of two, because the loops wrap their index with & (kDistinct - 1): index 65536
// & 0xFFFF returns to entry 0. The 10,000,000 calls pass over the set about 152.6 times.
constexpr size_t kDistinct = 1 << 16;

const std::vector<double>& doubles() {
  static const std::vector<double> values = [] {
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> d(-10000000, 10000000);
    std::vector<double> v(kDistinct);
    for (double& x : v) x = d(random);
    return v;
  }();
  return values;
}

// One moment in two forms, the text that bcvtochr reads and the fields that strftime takes, so
// that each side finds its input ready inside the loop.
struct Stamp {
  std::string text;
  std::tm fields;
};

const std::vector<Stamp>& stamps() {
  static const std::vector<Stamp> values = [] {
    std::mt19937 random(7);
    std::vector<Stamp> v(kDistinct);
    for (Stamp& s : v) {
      s.fields = std::tm{};
      // The two 1900s cancel and leave 0 to 199. As tm_year counts from 1900, the years run from
      // 1900 to 2099.
      s.fields.tm_year = 1900 + random() % 200 - 1900;
      s.fields.tm_mon = random() % 12;
      // Stopping at 28 keeps the day valid in every month, February included.
      s.fields.tm_mday = 1 + random() % 28;
      s.fields.tm_hour = random() % 24;
      s.fields.tm_min = random() % 60;
      s.fields.tm_sec = random() % 60;
      char text[32];
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &s.fields);
      s.text = text;
    }
    return v;
  }();
  return values;
}

// The first call fills both vectors in one pass over doubles(), so entry i of either one is the
// same number, with or without separators. Later calls find them filled and only choose between
// them.
const std::vector<std::string>& grouped(bool separators) {
  static std::vector<std::string> with, without;
  if (with.empty()) {
    char text[64];
    for (double d : doubles()) {
      std::snprintf(text, sizeof text, "%.2f", d);
      without.push_back(text);
      std::string g;
      std::string s = text;
      size_t start = s[0] == '-' ? 1 : 0;
      size_t point = s.find('.');
      for (size_t i = 0; i < s.size(); ++i) {
        // A comma goes before a digit whose distance to the point is a multiple of 3. In
        // "-1234567.89" the point is at index 8, so indexes 2 and 5 get one, giving
        // "-1,234,567.89". Requiring i > start keeps "-123.45" from turning into "-,123.45".
        if (i > start && i < point && (point - i) % 3 == 0) g += ',';
        g += s[i];
      }
      with.push_back(g);
    }
  }
  return separators ? with : without;
}

mask_info compiled(const char* text, uint16_t type, int32_t attr) {
  // The static initializer runs bcvinit once, ahead of the first bcvmskcp, and the comma operator
  // drops its result.
  static bool loaded = (bcvinit(), true);
  (void)loaded;
  mask_info mask{};
  // A mask that fails to compile ends the program, since timing calls with it would give a
  // meaningless ratio.
  if (bcvmskcp(&mask, reinterpret_cast<const unsigned char*>(text), type, attr) != 0) std::abort();
  return mask;
}

void BM_bcvtochr_fixed(benchmark::State& state) {
  mask_info mask = compiled("#,##0.00", 7, 0);
  const std::vector<double>& v = doubles();
  unsigned char out[64];
  int32_t length = 0;
  size_t i = 0;
  for (auto _ : state) {
    const double& d = v[i++ & (kDistinct - 1)];
    benchmark::DoNotOptimize(
        bcvtochr(out, &length, reinterpret_cast<const unsigned char*>(&d), sizeof d, &mask));
    benchmark::DoNotOptimize(out);
  }
}

void BM_snprintf_fixed(benchmark::State& state) {
  const std::vector<double>& v = doubles();
  char out[64];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(out, sizeof out, "%.2f", v[i++ & (kDistinct - 1)]));
    benchmark::DoNotOptimize(out);
  }
}

// A report row formats each value through its own column's mask, so masks alternate from one
// call to the next: two number masks taken in turn against the two matching formats in turn.
void BM_bcvtochr_two_masks(benchmark::State& state) {
  mask_info masks[2] = {compiled("#,##0.00", 7, 0), compiled("0.0000", 7, 0)};
  const std::vector<double>& v = doubles();
  unsigned char out[64];
  int32_t length = 0;
  size_t i = 0;
  for (auto _ : state) {
    const double& d = v[i & (kDistinct - 1)];
    // The increment belongs to this line, so value and mask are chosen by the same i: even entries
    // take masks[0], odd ones masks[1]. As kDistinct is even, an entry meets the same mask on
    // every pass.
    mask_info* mask = &masks[i++ & 1];
    benchmark::DoNotOptimize(
        bcvtochr(out, &length, reinterpret_cast<const unsigned char*>(&d), sizeof d, mask));
    benchmark::DoNotOptimize(out);
  }
}

void BM_snprintf_two_formats(benchmark::State& state) {
  const char* formats[2] = {"%.2f", "%.4f"};
  const std::vector<double>& v = doubles();
  char out[64];
  size_t i = 0;
  for (auto _ : state) {
    const double d = v[i & (kDistinct - 1)];
    // Uses the same parity rule as the two-mask loop, so a given entry is printed with two
    // decimals on both sides or with four on both sides.
    benchmark::DoNotOptimize(std::snprintf(out, sizeof out, formats[i++ & 1], d));
    benchmark::DoNotOptimize(out);
  }
}

void BM_bcvtochr_timestamp(benchmark::State& state) {
  mask_info mask = compiled("YYYY-MM-DD HH:MM:SS", 8, 25);
  const std::vector<Stamp>& v = stamps();
  unsigned char out[64];
  int32_t length = 0;
  size_t i = 0;
  for (auto _ : state) {
    const std::string& s = v[i++ & (kDistinct - 1)].text;
    benchmark::DoNotOptimize(bcvtochr(out, &length,
                                      reinterpret_cast<const unsigned char*>(s.data()),
                                      static_cast<int32_t>(s.size()), &mask));
    benchmark::DoNotOptimize(out);
  }
}

void BM_strftime_timestamp(benchmark::State& state) {
  const std::vector<Stamp>& v = stamps();
  char out[64];
  size_t i = 0;
  for (auto _ : state) {
    const std::tm& t = v[i++ & (kDistinct - 1)].fields;
    benchmark::DoNotOptimize(std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &t));
    benchmark::DoNotOptimize(out);
  }
}

void BM_bcvchrto_grouped(benchmark::State& state) {
  mask_info mask = compiled("#,##0.00", 7, 0);
  const std::vector<std::string>& v = grouped(true);
  double out = 0;
  int32_t length = 0;
  size_t i = 0;
  for (auto _ : state) {
    const std::string& s = v[i++ & (kDistinct - 1)];
    benchmark::DoNotOptimize(bcvchrto(reinterpret_cast<unsigned char*>(&out), &length,
                                      reinterpret_cast<const unsigned char*>(s.data()),
                                      static_cast<int32_t>(s.size()), &mask));
    benchmark::DoNotOptimize(out);
  }
}

void BM_strtod_plain(benchmark::State& state) {
  const std::vector<std::string>& v = grouped(false);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::strtod(v[i++ & (kDistinct - 1)].c_str(), nullptr));
  }
}

// The fixed iteration count makes both sides of a pair do equal work instead of letting the
// framework choose a count for each.
BENCHMARK(BM_bcvtochr_fixed)->Iterations(kValues);
BENCHMARK(BM_snprintf_fixed)->Iterations(kValues);
BENCHMARK(BM_bcvtochr_two_masks)->Iterations(kValues);
BENCHMARK(BM_snprintf_two_formats)->Iterations(kValues);
BENCHMARK(BM_bcvtochr_timestamp)->Iterations(kValues);
BENCHMARK(BM_strftime_timestamp)->Iterations(kValues);
BENCHMARK(BM_bcvchrto_grouped)->Iterations(kValues);
BENCHMARK(BM_strtod_plain)->Iterations(kValues);

// Keeps each run's time per value so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      std::string name = run.benchmark_name();
      // The framework appends the iteration count to the name after a slash, so the cut turns
      // "BM_strtod_plain/iterations:10000000" back into the plain name that printRatios looks up.
      times_[name.substr(0, name.find('/'))] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatios() const {
    const char* pairs[][3] = {
        {"BM_bcvtochr_fixed", "BM_snprintf_fixed", "1.0"},
        {"BM_bcvtochr_two_masks", "BM_snprintf_two_formats", "1.0"},
        {"BM_bcvtochr_timestamp", "BM_strftime_timestamp", "1.0"},
        {"BM_bcvchrto_grouped", "BM_strtod_plain", "1.5"},
    };
    for (const auto& p : pairs) {
      auto a = times_.find(p[0]);
      auto b = times_.find(p[1]);
      // A pair is left out when one side did not run, for example under a benchmark filter, or
      // when its divisor is zero.
      if (a == times_.end() || b == times_.end() || b->second == 0) continue;
      std::printf("ratio %s / %s = %.2f (goal at most %s)\n", p[0], p[1], a->second / b->second,
                  p[2]);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Has to follow the run, because ReportRuns fills the times while the benchmarks execute.
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
