#include "romaji.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "errors.h"
#include "romaji_table.h"

namespace Velko {
namespace {

using Utilities::ToRawRomaji;

struct BySystem {
  std::u16string text, nippon, passport, hepburn;
};

void ExpectBySystem(const BySystem& c) {
  SCOPED_TRACE(testing::PrintToString(c.text));
  EXPECT_EQ(ToRawRomaji(c.text, RomajiSystem::Nippon), c.nippon);
  EXPECT_EQ(ToRawRomaji(c.text, RomajiSystem::Passport), c.passport);
  EXPECT_EQ(ToRawRomaji(c.text, RomajiSystem::Hepburn), c.hepburn);
}

TEST(RomajiTest, ResultsBySystem) {
  const BySystem cases[] = {
      {u"こんや", u"kon'ya", u"konya", u"kon'ya"},
      {u"ぜんいん", u"zen'in", u"zenin", u"zen'in"},
      {u"しんぶん", u"sinbun", u"shimbun", u"shimbun"},
      {u"まっちゃ", u"mattya", u"matcha", u"matcha"},
      {u"がっこう", u"gakkou", u"gakkou", u"gakkou"},
      {u"ラーメン", u"râmen", u"ramen", u"rāmen"},
      {u"ティー", u"teî", u"tei", u"tī"},
      {u"ふぃるむ", u"hwirumu", u"fuirumu", u"firumu"},
      {u"ヴァイオリン", u"ヴaiorin", u"baiorin", u"vaiorin"},
      {u"ゔぁいおりん", u"ゔaiorin", u"baiorin", u"vaiorin"},
      {u"あっ", u"atsu", u"atsu", u"atsu"},
  };
  for (const BySystem& c : cases) ExpectBySystem(c);
}

TEST(RomajiTest, EdgeCases) {
  const BySystem cases[] = {
      {u"", u"", u"", u""},
      // One unit is looked up as a one-unit key only.
      {u"ゃ", u"ya", u"ya", u"ya"},
      {u"き", u"ki", u"ki", u"ki"},
      {u"キャ", u"kya", u"kya", u"kya"},
      // Syllabic n: at the start, before ん, before y-kana and small vowels, in katakana.
      {u"んあ", u"n'a", u"na", u"n'a"},
      {u"んんあ", u"nn'a", u"nna", u"nn'a"},
      {u"ンョ", u"n'yo", u"nyo", u"n'yo"},
      {u"かん", u"kan", u"kan", u"kan"},
      // Small tsu: "tsu" before a, e, x, a non-letter or another small tsu; doubling otherwise.
      {u"っあ", u"tsua", u"tsua", u"tsua"},
      {u"っい", u"ii", u"ii", u"ii"},
      {u"っえ", u"tsue", u"tsue", u"tsue"},
      {u"っっか", u"tsukka", u"tsukka", u"tsukka"},
      {u"ッ、", u"tsu,", u"tsu,", u"tsu,"},
      {u"っx", u"tsux", u"tsux", u"tsux"},
      {u"っち", u"tti", u"tchi", u"tchi"},
      {u"っぽ", u"ppo", u"ppo", u"ppo"},
      // Long-vowel marks.
      {u"ねーー", u"nêー", u"ne", u"nēー"},
      {u"ンー", u"nー", u"n", u"nー"},
      {u"ー", u"ー", u"", u"ー"},
      {u"あーいーうーえーおー", u"âîûêô", u"aiueo", u"āīūēō"},
      // Passport drops the mark before the scan, so the kana around it may pair up.
      {u"キーャ", u"kîya", u"kya", u"kīya"},
      // Kana written out are never merged into a long vowel.
      {u"おう", u"ou", u"ou", u"ou"},
      // The replacements act on Latin letters that passed through as well.
      {u"inbox soccer", u"inbox soccer", u"imbox sotcer", u"imbox sotcer"},
      {u"漢ゕＡ", u"漢ゕＡ", u"漢ゕＡ", u"漢ゕＡ"},
      // ゔ reads as ヴ, with a small vowel of either script.
      {u"漢ゔＡ", u"漢ゔＡ", u"漢bＡ", u"漢vuＡ"},
      {u"ゔょゔォ", u"ゔyoゔo", u"byobo", u"vyovo"},
      {u"’‘・“”「」", u"\"`\uFF65\"\"\"\"", u"\"`\uFF65\"\"\"\"", u"\"`\uFF65\"\"\"\""},
      {u"、。\u3000￥", u",. \\", u",. \\", u",. \\"},
      {u"０９！～＂", u"09!~＂", u"09!~＂", u"09!~＂"},
      // A kana and a small kana with no row of their own go one unit at a time.
      {u"きぇ", u"kye", u"kie", u"kye"},
      {u"ティ", u"tei", u"tei", u"ti"},
      {u"くゎくぁ", u"kwakua", u"kuwakua", u"kuwakwa"},
      {u"ヴ", u"ヴ", u"b", u"vu"},
      {u"ゐゑをぢづ", u"wiwewodidu", u"ieojizu", u"ieojizu"},
      {u"ヵヶゕゖ", u"kakeゕゖ", u"kakeゕゖ", u"kakeゕゖ"},
  };
  for (const BySystem& c : cases) ExpectBySystem(c);
}

TEST(RomajiTest, SystemOutsideTheThreeFailsOnNonEmptyText) {
  for (int32_t value : {-1, 3, 100}) {
    auto system = static_cast<RomajiSystem>(value);
    EXPECT_EQ(ToRawRomaji(u"", system), u"");
    EXPECT_THROW(ToRawRomaji(u"か", system), Lexana::KeyNotFoundError);
    EXPECT_THROW(ToRawRomaji(u"ABC", system), Lexana::KeyNotFoundError);
  }
}

TEST(RomajiTableTest, RowCountsAndKeys) {
  struct Case {
    const RomajiTable& table;
    std::size_t rows;
  };
  const Case cases[] = {{NipponTable(), 336}, {PassportTable(), 283}, {HepburnTable(), 357}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.table.Size(), c.rows);
    std::set<std::u16string> keys;
    for (const RomajiTable::Row& row : c.table.Rows()) {
      keys.insert(row.key);
      EXPECT_EQ(c.table.Find(row.key), row.value) << testing::PrintToString(row.key);
    }
    EXPECT_EQ(keys.size(), c.rows);
    for (std::u16string_view absent : {u"っ", u"ッ", u"ー", u"ゔ", u"ゕ", u"ゖ", u"ヷ", u"ヺ",
                                       u"ゝ", u"ヾ", u"Ａ", u"＂", u"－", u"ａ"}) {
      EXPECT_TRUE(c.table.Find(absent).empty()) << testing::PrintToString(absent);
    }
  }
}

TEST(RomajiTableTest, SampleRows) {
  struct Case {
    std::u16string key, nippon, passport, hepburn;  // empty: no row
  };
  const Case cases[] = {
      {u"あ", u"a", u"a", u"a"},         {u"ア", u"a", u"a", u"a"},
      {u"ぴょ", u"pyo", u"pyo", u"pyo"}, {u"ピョ", u"pyo", u"pyo", u"pyo"},
      {u"ヮ", u"wa", u"wa", u"wa"},      {u"ン", u"n", u"n", u"n"},
      {u"ヶ", u"ke", u"ke", u"ke"},      {u"ゖ", u"", u"", u""},
      {u"シ", u"si", u"shi", u"shi"},    {u"ヂャ", u"dya", u"ja", u"ja"},
      {u"ヲ", u"wo", u"o", u"o"},        {u"くゎ", u"kwa", u"", u""},
      {u"グァ", u"", u"", u"gwa"},       {u"うぇ", u"", u"", u"we"},
      {u"すぃ", u"swi", u"", u""},       {u"ツォ", u"two", u"", u"tso"},
      {u"でゅ", u"", u"", u"dyu"},       {u"フョ", u"hwyo", u"", u"fyo"},
      {u"ふょ", u"hwyo", u"", u"fyo"},   {u"ヴ", u"", u"b", u"vu"},
      {u"ヴョ", u"", u"", u"vyo"},       {u"ゔぁ", u"", u"", u""},
      {u"５", u"5", u"5", u"5"},         {u"｛", u"{", u"{", u"{"},
      {u"’", u"\"", u"\"", u"\""},       {u"・", u"\uFF65", u"\uFF65", u"\uFF65"},
      {u"\u3000", u" ", u" ", u" "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.key));
    EXPECT_EQ(NipponTable().Find(c.key), c.nippon);
    EXPECT_EQ(PassportTable().Find(c.key), c.passport);
    EXPECT_EQ(HepburnTable().Find(c.key), c.hepburn);
  }
}

// The passes after the scan look only for what the scan copied through; that holds while no
// value could form their patterns by itself.
TEST(RomajiTableTest, ValuesFormNoPatternOfTheLaterPasses) {
  for (const RomajiTable* table : {&NipponTable(), &PassportTable(), &HepburnTable()}) {
    for (const RomajiTable::Row& row : table->Rows()) {
      SCOPED_TRACE(testing::PrintToString(row.key));
      EXPECT_EQ(row.value.find_first_of(u"っッー"), std::u16string::npos);
      for (std::u16string_view pattern : {u"cc", u"nm", u"nb", u"np"}) {
        EXPECT_EQ(row.value.find(pattern), std::u16string::npos);
      }
      EXPECT_NE(row.value.back(), u'c');
    }
  }
}

TEST(RomajiTableTest, RefusesBrokenRows) {
  using Rows = std::vector<RomajiTable::Row>;
  EXPECT_THROW(RomajiTable(Rows{{u"か", u"ka"}, {u"か", u"ca"}}), std::invalid_argument);
  EXPECT_THROW(RomajiTable(Rows{{u"きゃ", u"kya"}, {u"きゃ", u"kya"}}), std::invalid_argument);
  EXPECT_THROW(RomajiTable(Rows{{u"Ａ", u"a"}, {u"Ａ", u"a"}}), std::invalid_argument);
  EXPECT_THROW(RomajiTable(Rows{{u"", u"a"}}), std::invalid_argument);
  EXPECT_THROW(RomajiTable(Rows{{u"きゃぁ", u"kya"}}), std::invalid_argument);
  EXPECT_THROW(RomajiTable(Rows{{u"か", u""}}), std::invalid_argument);
  RomajiTable table(Rows{{u"ＡＢ", u"ab"}, {u"Ａ", u"a"}, {u"か", u"ka"}});
  EXPECT_EQ(table.FindPair(u'Ａ', u'Ｂ'), u"ab");
  EXPECT_EQ(table.FindOne(u'Ａ'), u"a");
  EXPECT_TRUE(table.FindOne(u'Ｂ').empty());
}

}  // namespace
}  // namespace Velko
