// The part-of-speech ids of pos-id.def.
//
//   SourceFile source = SourceFile::Read(dir / "pos-id.def");
//   PosIdRules rules = PosIdRules::Parse(source);
//   std::optional<uint16_t> id = rules.Find(features);  // features: the fields after the fourth
//
// Each line is "PATTERN ID": PATTERN is comma-separated fields, each either '*', which matches
// any field, or a text that the feature field at its position must equal; ID is 0 to 65535.
// The first rule whose pattern matches the leading feature fields gives the id. Read-only after
// parsing, so safe for concurrent Find calls.
#ifndef TAVEL_TOOLS_POS_ID_RULES_H_
#define TAVEL_TOOLS_POS_ID_RULES_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "source_file.h"

namespace Lexana::Compiler {

class PosIdRules {
 public:
  static PosIdRules Parse(SourceFile& source);

  std::optional<uint16_t> Find(std::span<const std::string_view> features) const;

 private:
  struct Rule {
    std::vector<std::string> pattern;
    uint16_t id;
  };
  std::vector<Rule> rules_;
};

}  // namespace Lexana::Compiler

#endif  // TAVEL_TOOLS_POS_ID_RULES_H_
