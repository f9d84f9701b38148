// Parse of each line of the benchmark corpus with the built-in dictionary, one call per
// line: on one thread, and on every hardware thread sharing one tagger. Reports MB/s of
// UTF-8 input, characters (UTF-16 units) per second and lines per second.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.h"
#include "corpus.h"
#include "mecab_ipadic_tagger.h"

namespace {

// Each thread parses the whole corpus once per iteration.
void BM_Parse(benchmark::State& state) {
  const Corpus& corpus = LoadCorpus();
  auto& tagger = BuiltinTagger();
  std::size_t words = 0;
  for (auto _ : state) {
    for (const std::u16string& line : corpus.lines) {
      auto result = tagger.Parse(line);
      words += result.size();
      benchmark::DoNotOptimize(result.begin());
    }
  }
  benchmark::DoNotOptimize(words);
  const auto iterations = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(corpus.utf8_bytes * state.iterations()));
  state.counters["chars"] = benchmark::Counter(static_cast<double>(corpus.units) * iterations,
                                               benchmark::Counter::kIsRate);
  state.counters["lines"] = benchmark::Counter(
      static_cast<double>(corpus.lines.size()) * iterations, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(HardwareThreads());

}  // namespace

int main(int argc, char** argv) {
  // Start-up (unpacking and mapping) is not what is measured.
  LoadCorpus();
  BuiltinTagger();
  return RunBenchmarks(argc, argv);
}
