// Small parsers shared by the readers of the dictionary source.
#ifndef TAVEL_TOOLS_TEXT_FIELDS_H_
#define TAVEL_TOOLS_TEXT_FIELDS_H_

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace Lexana::Compiler {

// The whole of `text` as an integer in `base` within [low, high], or none.
inline std::optional<int64_t> ParseInteger(std::string_view text, int64_t low, int64_t high,
                                           int base = 10) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// `line` without what follows '#', split at blanks and tabs into `words`, which is reused so
// that a long file costs no allocation per line.
inline void SplitWords(std::string_view line, std::vector<std::string_view>& words) {
  line = line.substr(0, line.find('#'));
  words.clear();
  std::size_t i = 0;
  while (true) {
    i = line.find_first_not_of(" \t", i);
    if (i == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(" \t", i), line.size());
    words.push_back(line.substr(i, end - i));
    i = end;
  }
}

}  // namespace Lexana::Compiler

#endif  // TAVEL_TOOLS_TEXT_FIELDS_H_
