// Typed conversions and mask compilation against C library baselines of similar work, in the
// same run: the ratios of the times are what matters.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "convert/convert.h"

namespace {

// Baseline: printing a timestamp whose fields are already known.
void BM_SnprintfTimestamp(benchmark::State& state) {
  char text[40];
  int day = 1;
  for (auto _ : state) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06d", 2026, 12, day % 28 + 1,
                  13, 45, 30, 0);
    benchmark::DoNotOptimize(text);
    ++day;
  }
}
BENCHMARK(BM_SnprintfTimestamp);

// Julian day with its fraction to timestamp text.
void BM_Bcvtodat(benchmark::State& state) {
  unsigned char text[27];
  double value = 2461031.573;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bcvtodat(text, reinterpret_cast<unsigned char*>(&value), 8, 7, 0, 0));
    value += 1.0;
  }
}
BENCHMARK(BM_Bcvtodat);

// Baseline: reading a decimal text into a double.
void BM_Strtod(benchmark::State& state) {
  const char* text = "12345678.91";
  for (auto _ : state) benchmark::DoNotOptimize(std::strtod(text, nullptr));
}
BENCHMARK(BM_Strtod);

// Packed decimal of precision 10, scale 2 to a double.
void BM_PackedToDouble(benchmark::State& state) {
  const unsigned char packed[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0x1C};
  double out = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bcvtof64(&out, packed, 6, 3, 10 | (2 << 16)));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PackedToDouble);

// Baseline: a strftime-style picture scan, as a mask compiler of similar length does.
void BM_StrftimeDate(benchmark::State& state) {
  char text[64];
  struct tm when = {};
  when.tm_year = 126;
  when.tm_mon = 11;
  when.tm_mday = 21;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::strftime(text, sizeof text, "%A, %B %d, %Y %H:%M:%S", &when));
  }
}
BENCHMARK(BM_StrftimeDate);

void BM_CompileDateMask(benchmark::State& state) {
  mask_info mask;
  const auto* text = reinterpret_cast<const unsigned char*>("Dddd, Mmmm dd, yyyy hh:mm:ss AM/PM");
  for (auto _ : state) benchmark::DoNotOptimize(bcvmskcp(&mask, text, 8, 26));
}
BENCHMARK(BM_CompileDateMask);

}  // namespace

BENCHMARK_MAIN();
