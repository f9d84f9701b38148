/*
 * Checks the class tests at the edges of each range, GetTextType on texts with marks, fullwidth
 * forms and surrogate pairs, and both kana shifts, including the units they must leave unchanged.
 */
#include "utilities.h"

#include <gtest/gtest.h>

#include <string>

namespace Velko::Utilities {
namespace {

TEST(UtilitiesTest, ClassBoundaries) {
  struct Case {
    char16_t c;
    bool hiragana, katakana, kanji;
  };
  // Rows come mostly in pairs that put a code unit just inside and just outside a bound of a
  // range; the last two are surrogate halves, which match no class.
  const Case cases[] = {
      {0x303F, false, false, false}, {0x3040, true, false, false},  {0x3099, true, false, false},
      {0x309F, true, false, false},  {0x30A0, false, true, false},  {0x30FB, false, true, false},
      {0x30FC, false, true, false},  {0x30FF, false, true, false},  {0x3100, false, false, false},
      {0x31F0, false, false, false}, {0xFF66, false, false, false}, {0xFF9F, false, false, false},
      {0x3005, false, false, false}, {0x3006, false, false, false}, {0x3007, false, false, false},
      {0x33FF, false, false, false}, {0x3400, false, false, true},  {0x4DBF, false, false, true},
      {0x4DC0, false, false, false}, {0x4DFF, false, false, false}, {0x4E00, false, false, true},
      {0x9FCF, false, false, true},  {0x9FD0, false, false, false}, {0xF8FF, false, false, false},
      {0xF900, false, false, true},  {0xFAFF, false, false, true},  {0xFB00, false, false, false},
      {0xD842, false, false, false}, {0xDFB7, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "U+" << static_cast<int>(c.c));
    EXPECT_EQ(IsHiragana(c.c), c.hiragana);
    EXPECT_EQ(IsKatakana(c.c), c.katakana);
    EXPECT_EQ(IsKana(c.c), c.hiragana || c.katakana);
    EXPECT_EQ(IsKanji(c.c), c.kanji);
  }
}

// 𠮷 is stored as a surrogate pair, so it counts as nothing and 𠮷の is PureKana through の alone; ー
// lies in the Katakana block, so it counts as kana.
TEST(UtilitiesTest, GetTextType) {
  const std::pair<std::u16string, TextType> cases[] = {
      {u"", TextType::Others},
      {u"々", TextType::Others},
      {u"ＡＢＣ", TextType::Others},
      {u"１２", TextType::Others},
      {u"𠮷", TextType::Others},
      {u"時々", TextType::PureKanji},
      {u"１日", TextType::PureKanji},
      {u"ラーメン", TextType::PureKana},
      {u"ー", TextType::PureKana},
      {u"𠮷の", TextType::PureKana},
      {u"お茶", TextType::KanjiKanaMixed},
      {u"食べる", TextType::KanjiKanaMixed},
      {u"ＡＢＣ漢ＤかＥ", TextType::KanjiKanaMixed},
  };
  for (const auto& [text, type] : cases)
    EXPECT_EQ(GetTextType(text), type) << testing::PrintToString(text);
}

TEST(UtilitiesTest, Shifts) {
  struct Case {
    std::u16string text, hiragana, katakana;
  };
  // ヷ through ヺ and ・ーヽヾ lie above ヶ, so ToHiragana keeps them; ゔ lies inside ぁ..ゖ and becomes ヴ,
  // while ゝゞ゛゜ lie above ゖ and stay.
  const Case cases[] = {
      {u"", u"", u""},
      {u"ラーメン", u"らーめん", u"ラーメン"},
      {u"ヴヵヶ", u"ゔゕゖ", u"ヴヵヶ"},
      {u"ァヶ", u"ぁゖ", u"ァヶ"},
      {u"ヷヸヹヺ・ーヽヾ", u"ヷヸヹヺ・ーヽヾ", u"ヷヸヹヺ・ーヽヾ"},
      {u"ゔゝゞ゛゜ぁゖ", u"ゔゝゞ゛゜ぁゖ", u"ヴゝゞ゛゜ァヶ"},
      {u"漢字１ABC", u"漢字１ABC", u"漢字１ABC"},
      {u"たべるタベル", u"たべるたべる", u"タベルタベル"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToRawHiragana(c.text), c.hiragana);
    EXPECT_EQ(ToRawKatakana(c.text), c.katakana);
  }
  // The shifts are exact inverses on the two shifted ranges.
  for (char16_t c = 0x3041; c <= 0x3096; ++c) {
    // Over ぁ..ゖ each unit moves up by 0x60 into the Katakana block and back down again.
    std::u16string hiragana(1, c);
    EXPECT_EQ(ToRawHiragana(ToRawKatakana(hiragana)), hiragana);
    EXPECT_TRUE(IsKatakana(ToRawKatakana(hiragana)[0]));
  }
}

TEST(UtilitiesTest, HasKana) {
  EXPECT_FALSE(HasKana(u""));
  EXPECT_FALSE(HasKana(u"漢字ABC々"));
  // ー counts as kana while 々 does not.
  EXPECT_TRUE(HasKana(u"ー"));
  EXPECT_TRUE(HasKana(u"漢字ヶ"));
}

}  // namespace
}  // namespace Velko::Utilities
