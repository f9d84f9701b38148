#include "division.h"

#include <gtest/gtest.h>

#include <string>

#include "errors.h"

namespace Velko {
namespace {

// The pieces as the okurigana layout shows them: a kanji piece with its hiragana reading in
// brackets, any other piece as its segment.
std::u16string Render(const Division& division) {
  std::u16string text;
  for (const JapaneseElement& piece : division) {
    text += piece.Segment;
    if (piece.Kind == TextType::PureKanji) text += u"(" + piece.HiraganaReading + u")";
  }
  return text;
}

std::u16string Segments(const Division& division) {
  std::u16string text;
  for (const JapaneseElement& piece : division) text += piece.Segment;
  return text;
}

Division Make(std::u16string_view surface, std::u16string_view reading,
              std::u16string_view pronunciation) {
  return Division(surface, reading, pronunciation, Utilities::GetTextType(surface),
                  RomajiSystem::Hepburn);
}

TEST(DivisionTest, AlignsMixedWords) {
  struct Case {
    std::u16string surface, reading, expected;
  };
  const Case cases[] = {
      {u"食べる", u"タベル", u"食(た)べる"},
      {u"お茶", u"オチャ", u"お茶(ちゃ)"},
      {u"申し込み書", u"モウシコミショ", u"申(もう)し込(こ)み書(しょ)"},
      {u"見積もり書", u"ミツモリショ", u"見積(みつ)もり書(しょ)"},
      {u"聞き手", u"キキテ", u"聞(き)き手(て)"},
      {u"乗り換え案内", u"ノリカエアンナイ", u"乗(の)り換(か)え案内(あんない)"},
      {u"一ヶ月", u"イッカゲツ", u"一ヶ月(いっかげつ)"},
      {u"付ケ加エル", u"ツケクワエル", u"付ケ加(つけくわ)エル"},
      {u"気持ち良い", u"キモチヨイ", u"気持(きも)ち良(よ)い"},
      {u"言い過ぎ", u"イイスギ", u"言(い)い過(す)ぎ"},
      {u"生まれ変わる", u"ウマレカワル", u"生(う)まれ変(か)わる"},
      {u"取り締まり役", u"トリシマリヤク", u"取(と)り締(し)まり役(やく)"},
      {u"照る照る坊主", u"テルテルボウズ", u"照(て)る照(て)る坊主(ぼうず)"},
      {u"手りゅう弾", u"テリュウダン", u"手(て)りゅう弾(だん)"},
      // An anchor the reading lacks: the middle part stays whole.
      {u"漢の字", u"カンジ", u"漢の字(かんじ)"},
      {u"小・中学生", u"ショウチュウガクセイ", u"小・中学生(しょうちゅうがくせい)"},
      {u"お漢の字よ", u"オカンジヨ", u"お漢の字(かんじ)よ"},
      // Neither kanji nor kana inside the middle part: it belongs to the kanji run.
      {u"人々の手", u"ヒトビトノテ", u"人々(ひとびと)の手(て)"},
      {u"１つ目", u"ヒトツメ", u"１(ひと)つ目(め)"},
      // The last kanji run may be left with nothing.
      {u"手のひら葉", u"テノヒラ", u"手(て)のひら葉()"},
      // No reading (a word the dictionary does not know): kana around the kanji cannot be
      // stripped, so the word is one piece.
      {u"お茶", u"", u"お茶()"},
      {u"食べる", u"", u"食べる()"},
      {u"漢の字", u"", u"漢の字()"},
      {u"お茶", u"オ", u"お茶()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.surface));
    Division division = Make(c.surface, c.reading, c.reading);
    EXPECT_EQ(Render(division), c.expected);
    EXPECT_EQ(Segments(division), c.surface);
  }
}

TEST(DivisionTest, PiecesOfEachWordType) {
  struct Case {
    std::u16string surface, reading, pronunciation;
    // Per piece: segment, hiragana reading, hiragana pronunciation, kind.
    std::vector<std::tuple<std::u16string, std::u16string, std::u16string, TextType>> pieces;
  };
  const Case cases[] = {
      {u"漢字", u"カンジ", u"カンジ", {{u"漢字", u"かんじ", u"かんじ", TextType::PureKanji}}},
      {u"漢字", u"", u"", {{u"漢字", u"", u"", TextType::PureKanji}}},
      {u"は", u"ハ", u"ワ", {{u"は", u"は", u"わ", TextType::PureKana}}},
      // The reading of a kana word is its surface; a pronunciation that does not line up is
      // replaced by the surface too.
      {u"ネコ",
       u"イヌ",
       u"",
       {{u"ネ", u"ね", u"ね", TextType::PureKana}, {u"コ", u"こ", u"こ", TextType::PureKana}}},
      {u"ヶ", u"", u"", {{u"ヶ", u"ゖ", u"ゖ", TextType::PureKana}}},
      // ヶ and ヵ read as the word's reading gives them, where it lines up.
      {u"ヶ", u"ガ", u"", {{u"ヶ", u"が", u"が", TextType::PureKana}}},
      {u"ヵ", u"カ", u"カ", {{u"ヵ", u"か", u"か", TextType::PureKana}}},
      {u"ヶ月",
       u"カゲツ",
       u"カゲツ",
       {{u"ヶ", u"か", u"か", TextType::PureKana}, {u"月", u"げつ", u"げつ", TextType::PureKanji}}},
      {u"須ヶ",
       u"スガ",
       u"スガ",
       {{u"須", u"す", u"す", TextType::PureKanji}, {u"ヶ", u"が", u"が", TextType::PureKana}}},
      {u"、", u"、", u"、", {{u"、", u"、", u"、", TextType::Others}}},
      {u"ＡＢＣ",
       u"",
       u"エービーシー",
       {{u"ＡＢＣ", u"ＡＢＣ", u"エービーシー", TextType::Others}}},
      // Leading kana take the pronunciation unit by unit; the middle part is cut at the
      // reading's positions.
      {u"お父さん",
       u"オトウサン",
       u"オトーサン",
       {{u"お", u"お", u"お", TextType::PureKana},
        {u"父", u"とう", u"とー", TextType::PureKanji},
        {u"さ", u"さ", u"さ", TextType::PureKana},
        {u"ん", u"ん", u"ん", TextType::PureKana}}},
      // A pronunciation shorter than the reading is cut as far as it goes.
      {u"お父さん",
       u"オトウサン",
       u"",
       {{u"お", u"お", u"", TextType::PureKana},
        {u"父", u"とう", u"", TextType::PureKanji},
        {u"さ", u"さ", u"さ", TextType::PureKana},
        {u"ん", u"ん", u"ん", TextType::PureKana}}},
      {u"見積もり書",
       u"ミツモリショ",
       u"ミツ",
       {{u"見積", u"みつ", u"みつ", TextType::PureKanji},
        {u"も", u"も", u"も", TextType::PureKana},
        {u"り", u"り", u"り", TextType::PureKana},
        {u"書", u"しょ", u"", TextType::PureKanji}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.surface));
    Division division = Make(c.surface, c.reading, c.pronunciation);
    ASSERT_EQ(division.size(), c.pieces.size());
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      const auto& [segment, reading, pronunciation, kind] = c.pieces[i];
      EXPECT_EQ(division[i].Segment, segment);
      EXPECT_EQ(division[i].HiraganaReading, reading);
      EXPECT_EQ(division[i].HiraganaPronunciation, pronunciation);
      EXPECT_EQ(division[i].Kind, kind);
    }
  }
}

TEST(DivisionTest, ReadingForms) {
  Division word = Make(u"食べる", u"タベル", u"タベル");
  EXPECT_EQ(word.HiraReading(), u"たべる");
  EXPECT_EQ(word[0].KatakanaReading, u"タ");
  EXPECT_EQ(word[0].RomajiReading, u"ta");
  EXPECT_EQ(word[1].KatakanaReading, u"ベ");
  EXPECT_EQ(word[1].RomajiPronunciation, u"be");

  Division nippon(u"詩", u"シ", u"シ", TextType::PureKanji, RomajiSystem::Nippon);
  EXPECT_EQ(nippon[0].RomajiReading, u"si");
  EXPECT_EQ(nippon[0].RomajiPronunciation, u"si");

  // A piece of neither kanji nor kana is the same in every script.
  Division sign = Make(u"、", u"、", u"、");
  EXPECT_EQ(sign[0].RomajiReading, u"、");
  EXPECT_EQ(sign[0].KatakanaReading, u"、");
}

TEST(DivisionTest, EndsWithSokuon) {
  const std::pair<std::u16string, bool> cases[] = {
      {u"言っ", true}, {u"っ", true}, {u"ッ", true}, {u"言う", false}, {u"ｯ", false}};
  for (const auto& [surface, expected] : cases) {
    EXPECT_EQ(Make(surface, u"", u"").EndsWithSokuon(), expected)
        << testing::PrintToString(surface);
  }
}

TEST(DivisionTest, Failures) {
  EXPECT_THROW(Division(u"", u"", u"", TextType::Others, RomajiSystem::Hepburn),
               Lexana::InvalidOperationError);
  try {
    Division(u"漢", u"カン", u"カン", static_cast<TextType>(7), RomajiSystem::Hepburn);
    FAIL() << "no failure";
  } catch (const Lexana::ArgumentOutOfRangeError& error) {
    EXPECT_EQ(error.ParamName(), "type");
    EXPECT_NE(std::string(error.what()).find('7'), std::string::npos);
  }
  auto bad_system = static_cast<RomajiSystem>(3);
  EXPECT_THROW(Division(u"漢", u"カン", u"", TextType::PureKanji, bad_system),
               Lexana::KeyNotFoundError);
  EXPECT_THROW(Division(u"漢", u"", u"カン", TextType::PureKanji, bad_system),
               Lexana::KeyNotFoundError);
  // Nothing to romanise: no lookup, no failure.
  EXPECT_NO_THROW(Division(u"漢", u"", u"", TextType::PureKanji, bad_system));
  EXPECT_NO_THROW(Division(u"ＡＢＣ", u"", u"エー", TextType::Others, bad_system));
}

TEST(DivisionTest, RemoveAt) {
  Division division = Make(u"言っ", u"イッ", u"イッ");
  ASSERT_EQ(division.size(), 2u);
  EXPECT_THROW(division.RemoveAt(2), Lexana::ArgumentOutOfRangeError);
  division.RemoveAt(1);
  EXPECT_EQ(division.HiraReading(), u"い");
  division.RemoveAt(0);
  EXPECT_TRUE(division.empty());
  EXPECT_EQ(division.HiraReading(), u"");
}

TEST(DivisionTest, IsAlignmentKana) {
  EXPECT_TRUE(IsAlignmentKana(u'の'));
  EXPECT_TRUE(IsAlignmentKana(u'ー'));
  EXPECT_TRUE(IsAlignmentKana(u'ヵ'));
  EXPECT_FALSE(IsAlignmentKana(u'ヶ'));
  EXPECT_FALSE(IsAlignmentKana(u'ケ'));
  EXPECT_FALSE(IsAlignmentKana(u'漢'));
  EXPECT_FALSE(IsAlignmentKana(u'々'));
}

}  // namespace
}  // namespace Velko
