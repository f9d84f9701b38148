// The service's standard request, the 42 lines of lyrics-ja.txt joined with "\n": its JSON body
// read, its lines converted by the conversion core, its reply written, and the three together as
// the conversion route runs them after the network. In requests/s, on one thread and on every
// hardware thread.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core.h"
#include "corpus.h"
#include "encoding.h"
#include "json_contract.h"
#include "program.h"

namespace {

// The request body as the page would send it.
const std::string& LyricsRequest() {
  static const std::string body = [] {
    const std::string path = BenchDataPath("lyrics-ja.txt");
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << file.rdbuf();
    std::string lines = text.str();
    while (lines.ends_with('\n')) lines.pop_back();
    Tavel::Input input;
    input.Text = Lexana::Core::Encoding::Utf8().GetString(lines.data(), lines.size());
    return Tavel::WriteJson(input);
  }();
  return body;
}

const Tavel::Input& LyricsInput() {
  static const Tavel::Input input = *Tavel::ReadJson<Tavel::Input>(LyricsRequest());
  return input;
}

std::vector<std::u16string> LyricsLines() {
  std::vector<std::u16string> lines;
  std::u16string_view text = *LyricsInput().Text;
  for (std::size_t start = 0;;) {
    std::size_t end = text.find(u'\n', start);
    lines.emplace_back(text.substr(start, end - start));
    if (end == std::u16string_view::npos) return lines;
    start = end + 1;
  }
}

void BM_ReadRequest(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Tavel::ReadJson<Tavel::Input>(LyricsRequest()));
  state.SetItemsProcessed(state.iterations());
}

void BM_ConvertLines(benchmark::State& state) {
  const std::vector<std::u16string> lines = LyricsLines();
  for (auto _ : state) {
    std::vector<std::u16string> converted = lines;
    benchmark::DoNotOptimize(Tavel::Core::Convert(converted, true, true, true));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_WriteReply(benchmark::State& state) {
  const Tavel::Output reply = Tavel::Program::HandleConvert(LyricsInput());
  for (auto _ : state) benchmark::DoNotOptimize(Tavel::WriteJson(reply));
  state.SetItemsProcessed(state.iterations());
}

void BM_Request(benchmark::State& state) {
  for (auto _ : state) {
    std::optional<Tavel::Input> input = Tavel::ReadJson<Tavel::Input>(LyricsRequest());
    benchmark::DoNotOptimize(Tavel::WriteJson(Tavel::Program::HandleConvert(*input)));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ReadRequest);
BENCHMARK(BM_ConvertLines)->Threads(1)->Threads(HardwareThreads())->UseRealTime();
BENCHMARK(BM_WriteReply);
BENCHMARK(BM_Request)->Threads(1)->Threads(HardwareThreads())->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
