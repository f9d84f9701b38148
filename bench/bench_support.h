// What the benchmark programs share: the thread count of their many-thread runs, the built-in
// tagger they measure, and the run of the registered benchmarks.
//
//   BENCHMARK(BM_Parse)->Threads(1)->Threads(HardwareThreads());
//   int main(int argc, char** argv) {
//     BuiltinTagger();   // start-up is not what is measured
//     return RunBenchmarks(argc, argv);
//   }
//
// BuiltinTagger() is safe to call from any thread; the tagger is created on first use.
#ifndef TAVEL_BENCH_BENCH_SUPPORT_H_
#define TAVEL_BENCH_BENCH_SUPPORT_H_

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "mecab_ipadic_tagger.h"

inline int HardwareThreads() {
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

inline Lexana::Specialized::MeCabIpaDicTagger& BuiltinTagger() {
  static const std::unique_ptr<Lexana::Specialized::MeCabIpaDicTagger> tagger =
      Lexana::Specialized::MeCabIpaDicTagger::Create();
  return *tagger;
}

inline int RunBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

#endif  // TAVEL_BENCH_BENCH_SUPPORT_H_
