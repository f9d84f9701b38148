// The longest lines a request can carry: one character class filling a body of the 1 MiB limit,
// converted by the conversion core on the shared workers as the service does, one line after
// another. Reports seconds per line, the peak memory of the process above where it started, and
// what stays resident after the lines (which must stay small: a worker must not keep its longest
// line's analysis).
#include <benchmark/benchmark.h>

#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core.h"
#include "thread_pool.h"

namespace {

// A field of /proc/self/status, in KiB.
double StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1));
  }
  return 0;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void Convert(std::vector<std::u16string>& lines) {
  std::promise<void> done;
  Velko::ThreadPool::Shared().Run([&] {
    Tavel::Core::Convert(lines, true, true, true);
    done.set_value();
  });
  done.get_future().get();
}

void BM_LongLine(benchmark::State& state, char16_t c, std::size_t units) {
  std::vector<std::u16string> warm = {u"漢字"};
  Convert(warm);
  const double before = StatusKiB("VmRSS");
  ResetPeak();
  for (auto _ : state) {
    std::vector<std::u16string> lines = {std::u16string(units, c)};
    Convert(lines);
  }
  state.counters["peak_MiB"] = (StatusKiB("VmHWM") - before) / 1024;
  state.counters["retained_MiB"] = (StatusKiB("VmRSS") - before) / 1024;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(units));
}

// Units of a `Text` that fills the limit with characters of `bytes` UTF-8 bytes.
constexpr std::size_t Units(std::size_t bytes) {
  return (1024 * 1024 - std::char_traits<char>::length(R"({"Text":""})")) / bytes;
}

// One line more than there are workers, so that memory kept per worker would show.
const bool registered = [] {
  const int lines = HardwareThreads() + 1;
  const struct {
    const char* name;
    char16_t character;
    std::size_t utf8_bytes;
  } classes[] = {{"latin", u'a', 1},          {"hiragana", u'あ', 3},
                 {"katakana", u'ア', 3},      {"kanji", u'漢', 3},
                 {"kanji_numeral", u'一', 3}, {"ideographic_space", u'\u3000', 3}};
  for (const auto& c : classes) {
    benchmark::RegisterBenchmark((std::string("BM_LongLine/") + c.name).c_str(), BM_LongLine,
                                 c.character, Units(c.utf8_bytes))
        ->Unit(benchmark::kSecond)
        ->UseRealTime()
        ->Iterations(lines);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
