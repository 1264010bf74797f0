// The row cache's temporary file against plain pread/pwrite of the same records: 1,000,000
// records of 20 to 300 bytes are written one after the other, then read back in random order.
// The run prints the time of each and their ratio (temporary file / plain calls).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "util/util.h"

namespace {

// Stores and reads back the same generated records through KyTmpFile and through direct file
// calls. One pair of benchmarks times writing plus reading in shuffled order; the other writes
// beforehand and times only reading in the written order. All four take sizes, contents and read
// order from a single Workload, so each side does the same work. The reporter keeps each run's
// time under its full name and divides the two of a pair at the end.
constexpr size_t kRecords = 1000000;

struct Workload {
  std::vector<uint32_t> sizes;
  std::vector<uint32_t> readOrder;
  std::string bytes;  // one source buffer, records are slices of it
  Workload() {
    // A fixed seed repeats the same sequence of random numbers in every run.
    std::mt19937 random(2026);
    sizes.resize(kRecords);
    // The remainder is 0 to 280, so sizes run from 20 to 300 bytes.
    for (uint32_t& size : sizes) size = 20 + random() % 281;
    readOrder.resize(kRecords);
    std::iota(readOrder.begin(), readOrder.end(), 0u);
    // Shuffling the numbers 0 to kRecords - 1 means every record is read exactly once, unlike
    // drawing random numbers.
    std::shuffle(readOrder.begin(), readOrder.end(), random);
    bytes.resize(4096);
    for (char& c : bytes) c = static_cast<char>(random());
  }
  // The start is at most 2999 and a record at most 300 bytes, so a slice ends by byte 3299 of the
  // 4096. Slices overlap, which saves holding all the records in memory.
  const char* source(size_t record) const { return bytes.data() + record % 3000; }
};

const Workload& workload() {
  // Built on the first call, which the benchmarks make ahead of their timed loop.
  static const Workload load;
  return load;
}

int openScratch() {
  const char* dir = getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/ztbenchXXXXXX";
  // mkstemp writes the final name over the X characters, so it needs the string's own writable
  // buffer.
  const int fd = mkstemp(name.data());
  // With the name gone, the open descriptor alone keeps the file; the space is freed when it
  // closes, even if the run is cut short.
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

using Clock = std::chrono::steady_clock;

// Adds the write and read phases of one iteration to the run's counters (milliseconds, averaged
// over the iterations).
void addPhases(benchmark::State& state, Clock::time_point start, Clock::time_point written) {
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  const double iterations = static_cast<double>(state.max_iterations);
  // Each iteration adds its share: writes of 900, 960 and 930 ms over three iterations add 300,
  // 320 and 310, giving 930. A counter not yet present starts at 0.
  state.counters["write_ms"] = state.counters["write_ms"].value + ms(written - start) / iterations;
  // The read phase ends at the moment of this call, so callers make it right after their reading
  // is done.
  state.counters["read_ms"] =
      state.counters["read_ms"].value + ms(Clock::now() - written) / iterations;
}

void plainCalls(benchmark::State& state) {
  const Workload& load = workload();
  std::vector<uint64_t> offsets(kRecords);
  std::vector<char> buffer(512);
  for (auto _ : state) {
    const int fd = openScratch();
    if (fd < 0) {
      state.SkipWithError("cannot create a scratch file");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    uint64_t end = 0;
    for (size_t i = 0; i < kRecords; ++i) {
      // Records lie end to end: sizes 20, 300 and 50 give offsets 0, 20 and 320. The read phase
      // needs these to find a record again.
      offsets[i] = end;
      if (pwrite(fd, load.source(i), load.sizes[i], static_cast<off_t>(end)) < 0) {
        state.SkipWithError("pwrite failed");
      }
      end += load.sizes[i];
    }
    const auto written = std::chrono::steady_clock::now();
    uint64_t sum = 0;
    for (uint32_t record : load.readOrder) {
      if (pread(fd, buffer.data(), load.sizes[record], static_cast<off_t>(offsets[record])) < 0) {
        state.SkipWithError("pread failed");
      }
      // Using a byte of each record, together with DoNotOptimize below, keeps the compiler from
      // treating the data as unused.
      sum += static_cast<unsigned char>(buffer[0]);
    }
    benchmark::DoNotOptimize(sum);
    close(fd);
    addPhases(state, start, written);
  }
}

void temporaryFile(benchmark::State& state) {
  const Workload& load = workload();
  std::vector<uint32_t> positions(kRecords);
  // 512 bytes hold the largest record of 300.
  std::vector<char> buffer(512);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // A new file for each iteration, created after the clock starts and destroyed when the
    // iteration ends.
    KyTmpFile file;
    for (size_t i = 0; i < kRecords; ++i) {
      // Space is asked for first; the position it stores is what tmpWrite and later tmpRead are
      // given for this record.
      if (file.tmpFindSpace(load.sizes[i], &positions[i]) != 0 ||
          file.tmpWrite(positions[i], load.source(i), load.sizes[i]) != 0) {
        state.SkipWithError("temporary file write failed");
        return;
      }
    }
    const auto written = std::chrono::steady_clock::now();
    uint64_t sum = 0;
    for (uint32_t record : load.readOrder) {
      if (file.tmpRead(positions[record], buffer.data(), load.sizes[record]) != 0) {
        state.SkipWithError("temporary file read failed");
        return;
      }
      sum += static_cast<unsigned char>(buffer[0]);
    }
    benchmark::DoNotOptimize(sum);
    addPhases(state, start, written);
  }
}

// Reading the records back in the order they were written, as a query is read row by row.
void plainSequential(benchmark::State& state) {
  const Workload& load = workload();
  const int fd = openScratch();
  std::vector<uint64_t> offsets(kRecords);
  uint64_t end = 0;
  // Writing happens before the timed loop, so only the reads are measured.
  for (size_t i = 0; i < kRecords; ++i) {
    offsets[i] = end;
    if (pwrite(fd, load.source(i), load.sizes[i], static_cast<off_t>(end)) < 0) return;
    end += load.sizes[i];
  }
  std::vector<char> buffer(512);
  for (auto _ : state) {
    uint64_t sum = 0;
    for (size_t i = 0; i < kRecords; ++i) {
      if (pread(fd, buffer.data(), load.sizes[i], static_cast<off_t>(offsets[i])) < 0) return;
      sum += static_cast<unsigned char>(buffer[0]);
    }
    benchmark::DoNotOptimize(sum);
  }
  close(fd);
}

void temporaryFileSequential(benchmark::State& state) {
  const Workload& load = workload();
  // Declared outside the loop because every iteration reads the records written once below.
  KyTmpFile file;
  std::vector<uint32_t> positions(kRecords);
  for (size_t i = 0; i < kRecords; ++i) {
    if (file.tmpFindSpace(load.sizes[i], &positions[i]) != 0 ||
        file.tmpWrite(positions[i], load.source(i), load.sizes[i]) != 0) {
      return;
    }
  }
  std::vector<char> buffer(512);
  for (auto _ : state) {
    uint64_t sum = 0;
    for (size_t i = 0; i < kRecords; ++i) {
      if (file.tmpRead(positions[i], buffer.data(), load.sizes[i]) != 0) return;
      sum += static_cast<unsigned char>(buffer[0]);
    }
    benchmark::DoNotOptimize(sum);
  }
}

// The name given here and the iteration count together form the name that RatioReporter looks up,
// ending in "/iterations:3". Changing either means changing kPairs too.
BENCHMARK(plainCalls)
    ->Name("WriteThenRandomRead/pread_pwrite")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(temporaryFile)
    ->Name("WriteThenRandomRead/KyTmpFile")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(plainSequential)
    ->Name("SequentialRead/pread")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(temporaryFileSequential)
    ->Name("SequentialRead/KyTmpFile")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Prints the usual table and, at the end, the temporary file's time over the plain calls'.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The adjusted time is per iteration and in the benchmark's unit; all four use milliseconds,
    // so the unit cancels out in the ratio.
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const char* const kPairs[][2] = {
        {"WriteThenRandomRead/KyTmpFile/iterations:3",
         "WriteThenRandomRead/pread_pwrite/iterations:3"},
        {"SequentialRead/KyTmpFile/iterations:3", "SequentialRead/pread/iterations:3"},
    };
    for (const auto& pair : kPairs) {
      const auto ours = times_.find(pair[0]);
      const auto plain = times_.find(pair[1]);
      // A pair is skipped when a filter left out either side or the plain time is 0. Otherwise 150
      // ms against 200 ms prints 0.750.
      if (ours != times_.end() && plain != times_.end() && plain->second > 0) {
        std::printf("ratio %s / %s: %.3f (below 1 is faster)\n", pair[0], pair[1],
                    ours->second / plain->second);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // Runs the benchmarks and then calls the reporter's Finalize, which prints the ratios.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
