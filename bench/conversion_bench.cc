// Conversion of each line of the benchmark corpus (hiragana, okurigana, Hepburn, "(" and ")",
// waiting at once for each result) next to the analysis alone of the same lines, and the
// analysis with the reading and pronunciation of every word read, as the conversion reads them.
// In MB/s of UTF-8 input, on one thread and on every hardware thread.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "bench_support.h"
#include "corpus.h"
#include "mecab_ipadic_tagger.h"
#include "velko_converter.h"

namespace {

Velko::VelkoConverter& Converter() {
  static Velko::VelkoConverter converter;
  return converter;
}

void SetThroughput(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(LoadCorpus().utf8_bytes * state.iterations()));
}

void BM_Analysis(benchmark::State& state) {
  auto& tagger = BuiltinTagger();
  for (auto _ : state) {
    for (const std::u16string& line : LoadCorpus().lines) {
      auto words = tagger.Parse(line);
      benchmark::DoNotOptimize(words.begin());
    }
  }
  SetThroughput(state);
}

void BM_AnalysisWithReadings(benchmark::State& state) {
  auto& tagger = BuiltinTagger();
  for (auto _ : state) {
    for (const std::u16string& line : LoadCorpus().lines) {
      for (auto& word : tagger.Parse(line)) {
        benchmark::DoNotOptimize(word.GetFeatureAt(7));
        benchmark::DoNotOptimize(word.GetFeatureAt(8));
      }
    }
  }
  SetThroughput(state);
}

void BM_Conversion(benchmark::State& state) {
  auto& converter = Converter();
  for (auto _ : state) {
    for (const std::u16string& line : LoadCorpus().lines) {
      benchmark::DoNotOptimize(converter
                                   .Convert(line, Velko::To::Hiragana, Velko::Mode::Okurigana,
                                            Velko::RomajiSystem::Hepburn, u"(", u")")
                                   .Get());
    }
  }
  SetThroughput(state);
}

BENCHMARK(BM_Analysis)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(HardwareThreads());
BENCHMARK(BM_AnalysisWithReadings)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(HardwareThreads());
BENCHMARK(BM_Conversion)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(HardwareThreads());

}  // namespace

int main(int argc, char** argv) {
  // Start-up (unpacking and mapping the dictionary) is not what is measured.
  LoadCorpus();
  BuiltinTagger();
  Converter();
  return RunBenchmarks(argc, argv);
}
