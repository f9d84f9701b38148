/*
 * Checks how CharInfo packs its fields, when two records share a category, and the text forms of
 * CharInfo and Token.
 */
#include "char_info.h"

#include <gtest/gtest.h>

#include "token.h"

namespace Lexana::Core {
namespace {

TEST(CharInfoTest, FieldsKindAndTextForm) {
  const CharInfo space = CharInfo::Make(2, 1, 0, true, false);
  const CharInfo kanji_numeral = CharInfo::Make(260, 8, 0, true, true);
  const CharInfo kanji = CharInfo::Make(4, 2, 2, false, false);
  const CharInfo ideographic_space = CharInfo::Make(8, 3, 0, true, true);
  EXPECT_EQ(space.ToString(), "[Type:2][DefaultType:1][Length:0][Group:True][Invoke:False]");
  EXPECT_EQ(kanji_numeral.ToString(),
            "[Type:260][DefaultType:8][Length:0][Group:True][Invoke:True]");
  // Type 260 is 256 + 4, so it shares the bit 4 with the plain kanji record.
  EXPECT_TRUE(kanji_numeral.IsKindOf(kanji));
  // Types 2 and 8 have no bit in common.
  EXPECT_FALSE(space.IsKindOf(ideographic_space));
  // With every bit set, each field reads back at its maximum: 18, 8 and 4 bits give 262143, 255
  // and 15.
  EXPECT_EQ(CharInfo(0xFFFFFFFFu).ToString(),
            "[Type:262143][DefaultType:255][Length:15][Group:True][Invoke:True]");
}

TEST(TokenTest, TextForm) {
  const Token token{1285, 1284, 38, -283, 123456, 4294967295u};
  EXPECT_EQ(token.ToString(),
            "[LcAttr:1285][RcAttr:1284][PosId:38][WCost:-283][Feature:123456]"
            "[Compound:4294967295]");
}

}  // namespace
}  // namespace Lexana::Core
