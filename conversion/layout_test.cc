#include "layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Velko {
namespace {

struct Word {
  std::u16string surface, reading;  // the pronunciation is the reading
};

// The layout of the divisions of the words; where the piece writer takes the same layout, it
// must write the same text.
std::u16string Write(const std::vector<Word>& words, To to, Mode mode,
                     RomajiSystem system = RomajiSystem::Hepburn, std::u16string_view open = u"(",
                     std::u16string_view close = u")") {
  std::vector<Division> divisions;
  for (const Word& word : words) {
    divisions.emplace_back(word.surface, word.reading, word.reading,
                           Utilities::GetTextType(word.surface), system);
  }
  std::u16string text = WriteDivisions(divisions, to, mode, open, close);
  if (PieceWriter::Writes(to, mode, system)) {
    PieceWriter writer(to, mode, system, open, close);
    for (const Word& word : words) writer.Word(word.surface, word.reading, word.reading);
    EXPECT_EQ(std::move(writer).Text(), text) << "written from the pieces";
  }
  return text;
}

std::u16string Ruby(std::u16string_view base, std::u16string_view reading,
                    std::u16string_view open = u"(", std::u16string_view close = u")") {
  return std::u16string(u"<ruby>") + std::u16string(base) + u"<rp>" + std::u16string(open) +
         u"</rp><rt>" + std::u16string(reading) + u"</rt><rp>" + std::u16string(close) +
         u"</rp></ruby>";
}

struct Case {
  To to;
  Mode mode;
  std::u16string expected;
};

void ExpectLayouts(const std::vector<Word>& words, const std::vector<Case>& cases,
                   RomajiSystem system = RomajiSystem::Hepburn) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "to " << static_cast<int>(c.to) << " mode " << static_cast<int>(c.mode));
    EXPECT_EQ(Write(words, c.to, c.mode, system), c.expected);
  }
}

TEST(LayoutTest, SmallTsuAcrossWordsInEveryLayout) {
  ExpectLayouts({{u"言っ", u"イッ"}, {u"て", u"テ"}},
                {
                    {To::Hiragana, Mode::Normal, u"いって"},
                    {To::Hiragana, Mode::Spaced, u"いっ て "},
                    {To::Hiragana, Mode::Okurigana, u"言(い)って"},
                    {To::Hiragana, Mode::Furigana, Ruby(u"言", u"い") + u"って"},
                    {To::Katakana, Mode::Normal, u"イッテ"},
                    {To::Katakana, Mode::Spaced, u"イッ テ "},
                    {To::Katakana, Mode::Okurigana, u"言(イ)って"},
                    {To::Katakana, Mode::Furigana, Ruby(u"言", u"イ") + u"って"},
                    {To::Romaji, Mode::Normal, u"itte"},
                    {To::Romaji, Mode::Spaced, u"itte "},
                    {To::Romaji, Mode::Okurigana, u"言(i)って"},
                    {To::Romaji, Mode::Furigana, Ruby(u"言", u"i") + u"っ" + Ruby(u"て", u"tte")},
                });
}

TEST(LayoutTest, OneMixedWordInEveryLayout) {
  ExpectLayouts({{u"食べる", u"タベル"}},
                {
                    {To::Hiragana, Mode::Normal, u"たべる"},
                    {To::Hiragana, Mode::Spaced, u"たべる "},
                    {To::Hiragana, Mode::Okurigana, u"食(た)べる"},
                    {To::Hiragana, Mode::Furigana, Ruby(u"食", u"た") + u"べる"},
                    {To::Katakana, Mode::Normal, u"タベル"},
                    {To::Katakana, Mode::Okurigana, u"食(タ)べる"},
                    {To::Romaji, Mode::Normal, u"taberu"},
                    {To::Romaji, Mode::Okurigana, u"食(ta)べる"},
                    {To::Romaji, Mode::Furigana,
                     Ruby(u"食", u"ta") + Ruby(u"べ", u"be") + Ruby(u"る", u"ru")},
                });
}

TEST(LayoutTest, SmallTsuEdges) {
  // A small tsu at the end leaves nothing; one alone is no word in romaji.
  ExpectLayouts({{u"あっ", u"アッ"}}, {{To::Romaji, Mode::Normal, u"a"},
                                       {To::Romaji, Mode::Spaced, u"a"},
                                       {To::Hiragana, Mode::Normal, u"あっ"}});
  ExpectLayouts({{u"っ", u""}}, {{To::Romaji, Mode::Normal, u""},
                                 {To::Romaji, Mode::Furigana, u"っ"},
                                 {To::Hiragana, Mode::Spaced, u"っ "}});
  // The doubled letter is the next romaji's first unit as it is.
  ExpectLayouts({{u"まっ", u"マッ"}, {u"ちゃ", u"チャ"}}, {{To::Romaji, Mode::Normal, u"maccha"}});
  ExpectLayouts({{u"あっ", u"アッ"}, {u"あ", u"ア"}}, {{To::Romaji, Mode::Normal, u"aaa"}});
  // A word that ends in a small tsu does not use up a pending doubling.
  ExpectLayouts({{u"っ", u""}, {u"かっ", u"カッ"}, {u"た", u"タ"}},
                {{To::Romaji, Mode::Normal, u"katta"}, {To::Romaji, Mode::Spaced, u"katta "}});
  // In romaji furigana a kanji piece between the small tsu and the next kana leaves the flag.
  ExpectLayouts({{u"っ", u""}, {u"日", u"ヒ"}, {u"た", u"タ"}},
                {{To::Romaji, Mode::Furigana, u"っ" + Ruby(u"日", u"hi") + Ruby(u"た", u"tta")}});
}

// A pending doubling before an empty romaji waits for the next non-empty one.
TEST(LayoutTest, SmallTsuBeforeEmptyRomaji) {
  ExpectLayouts({{u"言っ", u"イッ"}, {u"漢", u""}, {u"て", u"テ"}},
                {
                    {To::Romaji, Mode::Normal, u"itte"},
                    {To::Romaji, Mode::Spaced, u"i tte "},
                    {To::Hiragana, Mode::Okurigana, u"言(い)っ漢()て"},
                    {To::Katakana, Mode::Normal, u"イッテ"},
                });
  ExpectLayouts({{u"言っ", u"イッ"}, {u"漢", u""}}, {{To::Romaji, Mode::Normal, u"i"}});
  // Passport romaji of a long-vowel mark is empty.
  ExpectLayouts({{u"っーか", u""}},
                {{To::Romaji, Mode::Furigana, u"っ" + Ruby(u"ー", u"") + Ruby(u"か", u"kka")}},
                RomajiSystem::Passport);
}

// A small tsu doubles only a Latin letter; before anything else it writes nothing and the
// doubling ends there.
TEST(LayoutTest, SmallTsuBeforeTextThatIsNoLetter) {
  const Word atsu = {u"あっ", u"アッ"};
  ExpectLayouts({atsu, {u"、", u"、"}, {u"て", u"テ"}},
                {
                    {To::Romaji, Mode::Normal, u"a,te"},
                    {To::Romaji, Mode::Spaced, u"a, te "},
                    {To::Romaji, Mode::Furigana,
                     Ruby(u"あ", u"a") + u"っ" + Ruby(u"、", u"、") + Ruby(u"て", u"te")},
                });
  ExpectLayouts({atsu, {u"３", u""}}, {{To::Romaji, Mode::Normal, u"a3"}});
  ExpectLayouts(
      {atsu, {u"ＡＢＣ", u""}},
      {{To::Romaji, Mode::Normal, u"aＡＢＣ"},
       {To::Romaji, Mode::Furigana, Ruby(u"あ", u"a") + u"っ" + Ruby(u"ＡＢＣ", u"ＡＢＣ")}});
  // Latin letters are doubled, those of other text and the long vowels with a mark too.
  ExpectLayouts({atsu, {u"OK", u""}}, {{To::Romaji, Mode::Normal, u"aOOK"}});
  ExpectLayouts({atsu, {u"アー", u"アー"}}, {{To::Romaji, Mode::Normal, u"aāā"}});
}

// In romaji furigana a kana and the small kana and long-vowel marks after it in the same word
// are one ruby group, romanised as a whole by the divisions' system.
TEST(LayoutTest, RomajiFuriganaGroupsEachSyllable) {
  const struct {
    std::vector<Word> words;
    RomajiSystem system;
    std::u16string expected;
  } cases[] = {
      {{{u"ちょっと", u"チョット"}},
       RomajiSystem::Hepburn,
       Ruby(u"ちょ", u"cho") + u"っ" + Ruby(u"と", u"tto")},
      {{{u"ちょっと", u"チョット"}},
       RomajiSystem::Nippon,
       Ruby(u"ちょ", u"tyo") + u"っ" + Ruby(u"と", u"tto")},
      {{{u"まっ", u"マッ"}, {u"ちゃ", u"チャ"}},
       RomajiSystem::Hepburn,
       Ruby(u"ま", u"ma") + u"っ" + Ruby(u"ちゃ", u"ccha")},
      {{{u"シャツ", u"シャツ"}},
       RomajiSystem::Hepburn,
       Ruby(u"シャ", u"sha") + Ruby(u"ツ", u"tsu")},
      {{{u"ラーメン", u"ラーメン"}},
       RomajiSystem::Hepburn,
       Ruby(u"ラー", u"rā") + Ruby(u"メ", u"me") + Ruby(u"ン", u"n")},
      {{{u"ラーメン", u"ラーメン"}},
       RomajiSystem::Passport,
       Ruby(u"ラー", u"ra") + Ruby(u"メ", u"me") + Ruby(u"ン", u"n")},
      {{{u"ティーカップ", u"ティーカップ"}},
       RomajiSystem::Hepburn,
       Ruby(u"ティー", u"tī") + Ruby(u"カ", u"ka") + u"ッ" + Ruby(u"プ", u"ppu")},
      // Kana pieces of a mixed word group alike; a kanji piece ends a group.
      {{{u"お茶ょ", u"オチャョ"}},
       RomajiSystem::Hepburn,
       Ruby(u"お", u"o") + Ruby(u"茶", u"cha") + Ruby(u"ょ", u"yo")},
      // No group across words, nor after a unit that is no kana.
      {{{u"か", u"カ"}, {u"ー", u"ー"}},
       RomajiSystem::Hepburn,
       Ruby(u"か", u"ka") + Ruby(u"ー", u"ー")},
      {{{u"Ａー", u""}}, RomajiSystem::Hepburn, Ruby(u"Ａ", u"Ａ") + Ruby(u"ー", u"ー")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words[0].surface));
    EXPECT_EQ(Write(c.words, To::Romaji, Mode::Furigana, c.system), c.expected);
  }
}

// ヶ and ヵ stand for a syllable that only the word's reading gives: the plain and spaced
// layouts write it; the annotated layouts keep the surface as it is.
TEST(LayoutTest, SmallKeAndKaReadAsTheWordsReading) {
  ExpectLayouts(
      {{u"三", u"サン"}, {u"ヶ月", u"カゲツ"}},
      {
          {To::Hiragana, Mode::Normal, u"さんかげつ"},
          {To::Hiragana, Mode::Spaced, u"さん かげつ "},
          {To::Katakana, Mode::Normal, u"サンカゲツ"},
          {To::Romaji, Mode::Normal, u"sankagetsu"},
          {To::Hiragana, Mode::Okurigana, u"三(さん)ヶ月(げつ)"},
          {To::Katakana, Mode::Okurigana, u"三(サン)ヶ月(ゲツ)"},
          {To::Romaji, Mode::Okurigana, u"三(san)ヶ月(getsu)"},
          {To::Hiragana, Mode::Furigana, Ruby(u"三", u"さん") + u"ヶ" + Ruby(u"月", u"げつ")},
          {To::Romaji, Mode::Furigana,
           Ruby(u"三", u"san") + Ruby(u"ヶ", u"ka") + Ruby(u"月", u"getsu")},
      });
  ExpectLayouts({{u"ひばりヶ丘", u"ヒバリガオカ"}, {u"須ヶ", u"スガ"}, {u"ヵ", u"カ"}},
                {
                    {To::Hiragana, Mode::Normal, u"ひばりがおかすがか"},
                    {To::Hiragana, Mode::Okurigana, u"ひばりヶ丘(おか)須(す)ヶヵ"},
                });
}

TEST(LayoutTest, RomajiOfWordsIsHepburnWhateverTheSystem) {
  ExpectLayouts({{u"詩", u"シ"}},
                {{To::Romaji, Mode::Normal, u"shi"},
                 {To::Romaji, Mode::Okurigana, u"詩(si)"},
                 {To::Romaji, Mode::Furigana, Ruby(u"詩", u"si")}},
                RomajiSystem::Nippon);
}

TEST(LayoutTest, WordsOfNeitherKanjiNorKana) {
  std::vector<Word> words = {{u"ＡＢＣ", u""}, {u"、", u"、"}};
  ExpectLayouts(words,
                {
                    {To::Hiragana, Mode::Normal, u"ＡＢＣ、"},
                    {To::Katakana, Mode::Spaced, u"ＡＢＣ 、 "},
                    {To::Hiragana, Mode::Okurigana, u"ＡＢＣ、"},
                    {To::Romaji, Mode::Normal, u"ＡＢＣ,"},
                    {To::Romaji, Mode::Furigana, Ruby(u"ＡＢＣ", u"ＡＢＣ") + Ruby(u"、", u"、")},
                });
}

TEST(LayoutTest, KatakanaKeepsSurfaceKanaAndDictionaryReading) {
  // Plain katakana shifts the hiragana reading; the annotated layouts show the dictionary's.
  ExpectLayouts({{u"お茶", u"オチャ"}, {u"ぱーてぃー", u""}},
                {{To::Katakana, Mode::Normal, u"オチャパーティー"},
                 {To::Katakana, Mode::Okurigana, u"お茶(チャ)ぱーてぃー"}});
}

TEST(LayoutTest, Delimiters) {
  std::vector<Word> words = {{u"食べる", u"タベル"}, {u"漢", u""}};
  EXPECT_EQ(Write(words, To::Hiragana, Mode::Okurigana, RomajiSystem::Hepburn, u"", u""),
            u"食たべる漢");
  EXPECT_EQ(Write(words, To::Hiragana, Mode::Okurigana, RomajiSystem::Hepburn, u"[[", u"]]"),
            u"食[[た]]べる漢[[]]");
  EXPECT_EQ(Write(words, To::Hiragana, Mode::Furigana, RomajiSystem::Hepburn, u"", u""),
            Ruby(u"食", u"た", u"", u"") + u"べる" + Ruby(u"漢", u"", u"", u""));
}

// Delimiters of a megabyte around a long text without kanji: the output is the text alone, and
// nothing near the product of the two lengths is asked of the allocator.
TEST(LayoutTest, LongDelimitersAroundATextWithoutKanji) {
  std::u16string text(1'000'000, u'Ａ');
  std::u16string delimiter(1'000'000, u'|');
  for (Mode mode : {Mode::Okurigana, Mode::Furigana}) {
    EXPECT_EQ(Write({{text, u""}}, To::Hiragana, mode, RomajiSystem::Hepburn, delimiter, delimiter),
              text);
  }
}

TEST(LayoutTest, NothingForAScriptOrLayoutOutsideTheirMembers) {
  std::vector<Word> words = {{u"食べる", u"タベル"}};
  for (int32_t value : {-1, 3, 4}) {
    EXPECT_EQ(Write(words, static_cast<To>(value), Mode::Okurigana), u"");
  }
  for (int32_t value : {-1, 4}) {
    for (To to : {To::Hiragana, To::Katakana, To::Romaji}) {
      EXPECT_EQ(Write(words, to, static_cast<Mode>(value)), u"");
    }
  }
  for (To to : {To::Hiragana, To::Katakana, To::Romaji}) {
    for (Mode mode : {Mode::Normal, Mode::Spaced, Mode::Okurigana, Mode::Furigana}) {
      EXPECT_EQ(Write({}, to, mode), u"");
    }
  }
}

}  // namespace
}  // namespace Velko
