// Splits the rows of the dictionary's CSV sources into fields:
//
//   CsvSplitter splitter;
//   while (source.NextLine(line)) {
//     const std::vector<std::string_view>& fields = splitter.Split(source, line);
//     ...  // the fields stay valid until the next Split
//   }
//
// Fields are separated by commas. A field that starts with a double quote is quoted: it may hold
// commas, a doubled quote inside it stands for one quote, and only a comma or the end of the line
// may follow its closing quote. A quote inside an unquoted field is an ordinary character.
// Not safe for concurrent use.
#ifndef TAVEL_TOOLS_CSV_SPLITTER_H_
#define TAVEL_TOOLS_CSV_SPLITTER_H_

#include <string>
#include <string_view>
#include <vector>

#include "source_file.h"

namespace Lexana::Compiler {

class CsvSplitter {
 public:
  // A malformed quoted field fails through `source`, naming its current line.
  const std::vector<std::string_view>& Split(const SourceFile& source, std::string_view line);

 private:
  std::vector<std::string_view> fields_;
  std::string unquoted_;  // the text of quoted fields, their quotes resolved
};

// Appends `field` to a feature string so that the analyser's quote-aware splitting gives the
// field back: as it is when it holds no comma and no quote; with each quote doubled when it
// holds quotes but no comma; else enclosed in quotes with each inner quote doubled.
void AppendFeatureField(std::string& feature, std::string_view field);

}  // namespace Lexana::Compiler

#endif  // TAVEL_TOOLS_CSV_SPLITTER_H_
