#include "core.h"

#include <malloc.h>

#include <bitset>
#include <chrono>
#include <memory>
#include <string>

#include "heap_trimmer.h"
#include "line_whitespace.h"
#include "retrying_once.h"
#include "velko_converter.h"

namespace Tavel {
namespace {

// A table maps each key to one value: a repeated key would be a mistake in the table.
constexpr bool KeysAreDistinct(std::span<const FixPair> table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    for (std::size_t j = i + 1; j < table.size(); ++j) {
      if (table[i].From == table[j].From) return false;
    }
  }
  return true;
}

static_assert(KeysAreDistinct(Core::PrefixFixes));
static_assert(KeysAreDistinct(Core::PostfixFixes));
static_assert(KeysAreDistinct(Core::LyricFixes));

}  // namespace

Velko::VelkoConverter& Core::Converter() {
  // Never destroyed: the converter lives as long as the process. A failed build is tried again
  // a second later at the soonest, so that a passing cause does not fail every later request.
  static RetryingOnce<Velko::VelkoConverter>& converter =
      *new RetryingOnce<Velko::VelkoConverter>(std::chrono::seconds(1));
  return converter.Get([] { return std::make_unique<Velko::VelkoConverter>(); });
}

int32_t Core::Convert(std::vector<std::u16string>& lines, bool prefix, bool postfix, bool lyric,
                      const CancellationToken& cancel) {
  // What a burst of conversions freed goes back to the system once they are over.
  HeapTrimmer::Work work(HeapTrimmer::Process());
  Velko::VelkoConverter& converter = Converter();
  int32_t total = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (cancel.IsCancellationRequested()) {
      throw OperationCanceledError("The conversion was abandoned after " + std::to_string(k) +
                                   " of " + std::to_string(lines.size()) + " lines.");
    }
    std::u16string buffer = lines[k];
    const bool long_line = buffer.size() >= kLongLineUnits;
    if (prefix) Fix(buffer, PrefixFixes);
    std::u16string hidden = HideWhitespace(buffer);
    std::u16string converted =
        converter
            .Convert(std::move(buffer), Velko::To::Hiragana, Velko::Mode::Okurigana,
                     Velko::RomajiSystem::Hepburn, u"(", u")")
            .Get();
    RestoreWhitespace(converted, hidden);
    if (postfix) Fix(converted, PostfixFixes);
    if (lyric) Fix(converted, LyricFixes);
    lines[k] = std::move(converted);
    // The analysis takes up to about 200 bytes a unit; glibc keeps what a thread freed in its
    // arena, so without a trim every worker would hold its longest line's worth for good.
    if (long_line) malloc_trim(0);
    total += CountSubString(lines[k], u"()");
  }
  return total;
}

void Core::Fix(std::u16string& buffer, std::span<const FixPair> table) {
  // Most keys begin with a unit the buffer does not hold: a key is searched for only where the
  // buffer, or a value put into it, holds its first unit (by the unit's low bits).
  std::bitset<4096> present;
  auto note = [&present](std::u16string_view text) {
    for (char16_t c : text) present.set(c & 4095);
  };
  note(buffer);
  std::u16string result;
  for (const FixPair& pair : table) {
    if (!pair.From.empty() && !present.test(pair.From.front() & 4095)) continue;
    std::size_t hit = buffer.find(pair.From);
    if (hit == std::u16string::npos) continue;
    result.clear();
    std::size_t start = 0;
    for (; hit != std::u16string::npos; hit = buffer.find(pair.From, start)) {
      result.append(buffer, start, hit - start);
      result += pair.To;
      start = hit + pair.From.size();
    }
    result.append(buffer, start);
    buffer.swap(result);
    note(pair.To);
  }
}

int32_t Core::CountSubString(std::u16string_view text, std::u16string_view sub) {
  if (text.empty() || sub.empty()) return 0;
  int32_t count = 0;
  for (std::size_t hit = text.find(sub); hit != std::u16string_view::npos;
       hit = text.find(sub, hit + sub.size())) {
    ++count;
  }
  return count;
}

}  // namespace Tavel
