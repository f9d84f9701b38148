/*
 * Parses pos-id.def into an ordered list of comma-split patterns, each with an id. Find returns
 * the id of the first pattern whose fields each equal the feature field at that position or are
 * '*'.
 */
#include "pos_id_rules.h"

#include <algorithm>

#include "text_fields.h"

namespace Lexana::Compiler {

PosIdRules PosIdRules::Parse(SourceFile& source) {
  PosIdRules result;
  std::string_view line;
  std::vector<std::string_view> words;
  while (source.NextLine(line)) {
    SplitWords(line, words);
    if (words.empty()) continue;
    const auto id = words.size() == 2 ? ParseInteger(words[1], 0, 65535) : std::nullopt;
    if (!id) source.Fail("expected \"PATTERN ID\" with an id from 0 to 65535");
    Rule rule{{}, static_cast<uint16_t>(*id)};
    std::string_view pattern = words[0];
    while (true) {
      // Splitting keeps empty fields, so "a,,b" gives three fields with an empty one in the
      // middle.
      const std::size_t comma = std::min(pattern.find(','), pattern.size());
      rule.pattern.emplace_back(pattern.substr(0, comma));
      if (comma == pattern.size()) break;
      pattern.remove_prefix(comma + 1);
    }
    result.rules_.push_back(std::move(rule));
  }
  return result;
}

std::optional<uint16_t> PosIdRules::Find(std::span<const std::string_view> features) const {
  for (const Rule& rule : rules_) {
    // A pattern longer than the features cannot match; feature fields past the pattern's end are
    // ignored.
    if (rule.pattern.size() > features.size()) continue;
    bool matches = true;
    for (std::size_t i = 0; matches && i < rule.pattern.size(); ++i) {
      matches = rule.pattern[i] == "*" || rule.pattern[i] == features[i];
    }
    if (matches) return rule.id;
  }
  return std::nullopt;
}

}  // namespace Lexana::Compiler
