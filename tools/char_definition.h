// The character categories of char.def and the char.bin compiled from them.
//
//   SourceFile source = SourceFile::Read(dir / "char.def");
//   CharDefinition chars = CharDefinition::Parse(source);
//   std::string bytes = chars.ToCharBin();
//
// char.def holds two kinds of lines, with comments from '#' to the end of a line:
//   NAME INVOKE GROUP LENGTH            a category (INVOKE and GROUP 0 or 1, LENGTH 0 to 15)
//   0xAAAA[..0xBBBB] CAT [CAT ...]      the categories of a range of UTF-16 code units
// A range's first category is its default type; its Type is the union of all the categories
// named, and its Length, Group and Invoke are the default category's. A later range line
// replaces what an earlier one gave a code unit; code units that no line names get DEFAULT,
// which must be declared. Not safe for concurrent use while parsing; read-only afterwards.
#ifndef TAVEL_TOOLS_CHAR_DEFINITION_H_
#define TAVEL_TOOLS_CHAR_DEFINITION_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "char_info.h"
#include "source_file.h"

namespace Lexana::Compiler {

struct CharCategory {
  std::string name;
  bool invoke = false;
  bool group = false;
  uint32_t length = 0;
};

class CharDefinition {
 public:
  static CharDefinition Parse(SourceFile& source);

  // In declaration order, which is the category index.
  const std::vector<CharCategory>& Categories() const { return categories_; }
  std::optional<uint32_t> FindCategory(std::string_view name) const;

  // The record of a code unit from U+0000 to U+FFFE.
  Core::CharInfo At(char16_t code) const { return map_[code]; }

  std::string ToCharBin() const;

 private:
  std::vector<CharCategory> categories_;
  std::vector<Core::CharInfo> map_;
};

}  // namespace Lexana::Compiler

#endif  // TAVEL_TOOLS_CHAR_DEFINITION_H_
