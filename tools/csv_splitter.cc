/*
 * Splits one CSV line into field views, and writes fields back in a quote-aware form. Split reuses
 * two members across calls: unquoted fields point into the line and quoted ones into unquoted_.
 * Both the line and the splitter must therefore outlive the views until the next Split.
 */
#include "csv_splitter.h"

#include <algorithm>

namespace Lexana::Compiler {

const std::vector<std::string_view>& CsvSplitter::Split(const SourceFile& source,
                                                        std::string_view line) {
  fields_.clear();
  unquoted_.clear();
  // Views into unquoted_ must survive its growth: it never holds more than the line.
  unquoted_.reserve(line.size());
  std::size_t i = 0;
  while (true) {
    if (i < line.size() && line[i] == '"') {
      const std::size_t start = unquoted_.size();
      ++i;
      while (true) {
        if (i >= line.size()) {
          source.Fail("field " + std::to_string(fields_.size() + 1) + " has no closing quote");
        }
        if (line[i] == '"') {
          // A doubled quote adds one quote; any other quote closes the field. So in x,"a"" the
          // last pair resolves to a quote and the line ends unclosed.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            unquoted_.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        unquoted_.push_back(line[i++]);
      }
      // start was taken before any text was added, so the view covers exactly this field's
      // resolved text, empty for "".
      fields_.push_back(std::string_view(unquoted_).substr(start));
      if (i < line.size() && line[i] != ',') {
        source.Fail("text after the closing quote of field " + std::to_string(fields_.size()));
      }
    } else {
      // With no further comma, find gives npos and the field runs to the end of the line.
      const std::size_t comma = std::min(line.find(',', i), line.size());
      fields_.push_back(line.substr(i, comma - i));
      i = comma;
    }
    // A trailing comma loops once more with i at the end and yields an empty last field: "a,"
    // gives "a" and "".
    if (i >= line.size()) break;
    ++i;  // the comma
  }
  return fields_;
}

// A comma alone decides the enclosing quotes; each quote is doubled either way.
void AppendFeatureField(std::string& feature, std::string_view field) {
  const bool has_comma = field.find(',') != std::string_view::npos;
  if (has_comma) feature.push_back('"');
  for (const char c : field) {
    if (c == '"') feature.push_back('"');
    feature.push_back(c);
  }
  if (has_comma) feature.push_back('"');
}

}  // namespace Lexana::Compiler
