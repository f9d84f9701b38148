// Conversion of each line of the benchmark corpus (hiragana, okurigana, Hepburn, "(" and ")",
// waiting at once for each result) next to the analysis alone of the same lines, in MB/s of
// UTF-8 input, on one thread and on all hardware threads.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "encoding.h"
#include "mecab_ipadic_tagger.h"
#include "velko_converter.h"

namespace {

struct Corpus {
  std::vector<std::u16string> lines;
  std::size_t utf8_bytes = 0;
};

const Corpus& LoadCorpus() {
  static const Corpus corpus = [] {
    Corpus loaded;
    std::ifstream file(TAVEL_BENCH_DIR "/corpus-ja.txt");
    if (!file) throw std::runtime_error("cannot read " TAVEL_BENCH_DIR "/corpus-ja.txt");
    for (std::string line; std::getline(file, line);) {
      loaded.utf8_bytes += line.size();
      loaded.lines.push_back(Lexana::Core::Encoding::Utf8().GetString(line.data(), line.size()));
    }
    return loaded;
  }();
  return corpus;
}

Velko::VelkoConverter& Converter() {
  static Velko::VelkoConverter converter;
  return converter;
}

Lexana::Specialized::MeCabIpaDicTagger& Tagger() {
  static std::unique_ptr<Lexana::Specialized::MeCabIpaDicTagger> tagger =
      Lexana::Specialized::MeCabIpaDicTagger::Create();
  return *tagger;
}

void BM_Analysis(benchmark::State& state) {
  const Corpus& corpus = LoadCorpus();
  auto& tagger = Tagger();
  for (auto _ : state) {
    for (const std::u16string& line : corpus.lines) {
      auto words = tagger.Parse(line);
      for (auto& word : words) benchmark::DoNotOptimize(word.GetFeatureAt(8));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.utf8_bytes));
}

void BM_Conversion(benchmark::State& state) {
  const Corpus& corpus = LoadCorpus();
  auto& converter = Converter();
  for (auto _ : state) {
    for (const std::u16string& line : corpus.lines) {
      benchmark::DoNotOptimize(converter
                                   .Convert(line, Velko::To::Hiragana, Velko::Mode::Okurigana,
                                            Velko::RomajiSystem::Hepburn, u"(", u")")
                                   .Get());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.utf8_bytes));
}

int HardwareThreads() {
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

BENCHMARK(BM_Analysis)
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

BENCHMARK_MAIN();
