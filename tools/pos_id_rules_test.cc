/*
 * Tests first-match lookup over patterns with wildcards, and the one error message for any line
 * that is not a pattern plus an id in range.
 */
#include "pos_id_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error_message.h"

namespace Lexana::Compiler {
namespace {

PosIdRules Parse(std::string text) {
  SourceFile source("pos-id.def", std::move(text));
  return PosIdRules::Parse(source);
}

TEST(PosIdRulesTest, FirstMatchingRuleGivesTheId) {
  const PosIdRules rules = Parse(
      "名詞,固有名詞,人名,一般 42\n"
      "名詞,固有名詞,*,* 41\n"
      "名詞,*,*,* 38\n"
      "記号,一般,*,* 4\n");
  // In the second case the first rule fails because 姓 differs from 一般, so 名詞,固有名詞,*,* matches and
  // gives 41.
  const struct {
    std::vector<std::string_view> features;
    std::optional<uint16_t> id;
  } cases[] = {
      {{"名詞", "固有名詞", "人名", "一般", "*", "*", "山田"}, 42},
      {{"名詞", "固有名詞", "人名", "姓"}, 41},
      {{"名詞", "一般", "*", "*"}, 38},
      {{"記号", "一般", "*", "*", "*", "*", "*"}, 4},
      {{"記号", "句点", "*", "*"}, std::nullopt},
      {{"名詞", "一般", "*"}, std::nullopt},  // fewer fields than the pattern
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rules.Find(c.features), c.id) << c.features[0] << "," << c.features[1];
  }
}

TEST(PosIdRulesTest, RefusesMalformedLines) {
  // The id is missing, is past 65535, or is followed by a third word.
  for (const std::string text : {"名詞,*,*,*\n", "名詞,*,*,* 65536\n", "名詞 1 2\n"}) {
    EXPECT_EQ(InvalidDataMessage([&] { Parse(text); }),
              "pos-id.def:1: expected \"PATTERN ID\" with an id from 0 to 65535");
  }
}

}  // namespace
}  // namespace Lexana::Compiler
