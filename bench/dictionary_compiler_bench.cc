// The dictionary compiler on the whole IPADIC source (the goal: a few seconds), its
// double-array builder alone, and the two searches on the trie it builds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dictionary_compiler.h"
#include "double_array.h"
#include "double_array_builder.h"
#include "lexicon.h"

namespace {

namespace fs = std::filesystem;
namespace Compiler = Lexana::Compiler;

// The distinct surfaces of the IPADIC source, in byte order.
const std::vector<std::string>& Keys() {
  // Built once per process on first call: every .csv file in the source directory adds its rows to
  // one lexicon, and the row keys are sorted so that std::unique, which only drops adjacent
  // repeats, leaves each surface once.
  static const std::vector<std::string> keys = [] {
    Compiler::Lexicon lexicon(65535, 65535, nullptr);
    for (const auto& entry : fs::directory_iterator(TAVEL_IPADIC_SOURCE_DIR)) {
      if (entry.path().extension() != ".csv") continue;
      Compiler::SourceFile source = Compiler::SourceFile::Read(entry.path());
      lexicon.AddRows(source);
    }
    std::vector<std::string> result;
    for (const auto& row : lexicon.Entries()) result.push_back(row.key);
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
  }();
  return keys;
}

std::vector<Lexana::Core::Format::DoubleArrayUnit> BuildTrie() {
  // The views point into the static key vector, which lives as long as the process, so they stay
  // valid while the trie is built.
  const std::vector<std::string_view> keys(Keys().begin(), Keys().end());
  std::vector<int32_t> values(keys.size());
  // Each key's value is its index shifted left by 8 with the low bit set, so values are distinct:
  // index 2 gives 2 << 8 | 1 = 513.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>(i << 8 | 1);
  return Compiler::BuildDoubleArray(keys, values);
}

void BM_CompileIpadic(benchmark::State& state) {
  // Each iteration writes to the same temporary directory, which is removed once after all
  // iterations.
  const fs::path output = fs::temp_directory_path() / "tavel_dictionary_compiler_bench";
  for (auto _ : state) Compiler::CompileDictionary(TAVEL_IPADIC_SOURCE_DIR, output);
  fs::remove_all(output);
}
// A fixed three iterations, since each one compiles the whole source.
BENCHMARK(BM_CompileIpadic)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildDoubleArray(benchmark::State& state) {
  // Reading the sources happens here, before the timed loop, so only the double-array build is
  // measured.
  Keys();
  for (auto _ : state) benchmark::DoNotOptimize(BuildTrie());
  state.counters["keys"] = static_cast<double>(Keys().size());
}
BENCHMARK(BM_BuildDoubleArray)->Unit(benchmark::kMillisecond);

// Every key once per iteration; items are keys.
void BM_ExactMatchSearch(benchmark::State& state) {
  const auto units = BuildTrie();
  Lexana::Core::DoubleArray trie;
  // Set takes a size in bytes, the unit count times the size of one unit.
  trie.Set(units.data(), static_cast<uint32_t>(units.size() * sizeof(units[0])));
  for (auto _ : state) {
    for (const std::string& key : Keys()) {
      benchmark::DoNotOptimize(trie.ExactMatchSearch(reinterpret_cast<const uint8_t*>(key.data()),
                                                     static_cast<int32_t>(key.size())));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Keys().size()));
}
BENCHMARK(BM_ExactMatchSearch)->Unit(benchmark::kMillisecond);

void BM_CommonPrefixSearch(benchmark::State& state) {
  const auto units = BuildTrie();
  Lexana::Core::DoubleArray trie;
  trie.Set(units.data(), static_cast<uint32_t>(units.size() * sizeof(units[0])));
  // The result buffer is reused across every search, and its capacity of 512 is passed with it.
  Lexana::Core::PrefixMatch results[512];
  for (auto _ : state) {
    for (const std::string& key : Keys()) {
      benchmark::DoNotOptimize(trie.CommonPrefixSearch(reinterpret_cast<const uint8_t*>(key.data()),
                                                       static_cast<int32_t>(key.size()), results,
                                                       512));
    }
  }
  // One item per key searched, so items per second is the lookup rate.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Keys().size()));
}
BENCHMARK(BM_CommonPrefixSearch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
