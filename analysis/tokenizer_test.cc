#include "tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors.h"
#include "mecab_ipadic_tagger.h"
#include "test_dictionary.h"

namespace Lexana::Core {
namespace {

using Specialized::MeCabIpaDicNode;
using Specialized::MeCabIpaDicTagger;
using Testing::Utf8;

// One node of a lookup's list: surface, kind, node length, length with skipped space,
// and its first feature field.
struct Word {
  std::string surface;
  MeCabNodeStat stat;
  int32_t length;
  int32_t r_length;
  std::string pos;
  friend bool operator==(const Word&, const Word&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Word& w) {
    return out << "{" << w.surface << " stat " << static_cast<int>(w.stat) << " len " << w.length
               << "/" << w.r_length << " " << w.pos << "}";
  }
};

constexpr auto kKnown = MeCabNodeStat::Known;
constexpr auto kUnknown = MeCabNodeStat::Unknown;

// The list that the lookup at `pos` returned, head first (the node made last first).
std::vector<Word> ListAt(const MeCabLattice<MeCabIpaDicNode>& lattice, int32_t pos) {
  std::vector<Word> words;
  for (MeCabIpaDicNode* n = lattice.BeginNodeList[pos]; n != nullptr; n = n->BNext) {
    words.push_back({Utf8(n->Surface), n->Stat, n->NodeLength, n->RLength,
                     Utf8(n->GetFeatureAt(0)) + "/" + Utf8(n->GetFeatureAt(1))});
  }
  return words;
}

class TokenizerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tagger_ = Testing::CreateTagger(Testing::SmallSource()); }
  static void TearDownTestSuite() { tagger_.reset(); }

  static MeCabLattice<MeCabIpaDicNode> Lattice(std::u16string_view text,
                                               MeCabParam param = MeCabParam()) {
    return tagger_->ParseToLattice(text.data(), static_cast<int32_t>(text.size()), param);
  }

  static std::unique_ptr<MeCabIpaDicTagger> tagger_;
};

std::unique_ptr<MeCabIpaDicTagger> TokenizerTest::tagger_;

TEST_F(TokenizerTest, WordsAtTheStartOfATextInTheOrderOfTheList) {
  const std::string noun = "名詞/一般", verb = "動詞/自立", place = "名詞/固有名詞";
  const struct {
    std::u16string_view text;
    std::vector<Word> words;
  } cases[] = {
      // Only whitespace: no list.
      {u" \t\n\v", {}},
      // Skipped blanks count in RLength, not in the surface; KANJI makes no unknown
      // words beside dictionary words.
      {u" 東京", {{"東京", kKnown, 2, 3, place}, {"東", kKnown, 1, 2, noun}}},
      {u"東京都",
       {{"東京都", kKnown, 3, 3, place},
        {"東京", kKnown, 2, 2, place},
        {"東", kKnown, 1, 1, noun}}},
      // Carriage returns are no whitespace: one group word of DEFAULT.
      {u"\r\r\r", {{"\r\r\r", kUnknown, 3, 3, "記号/一般"}}},
      // KATAKANA asks for unknown words beside the dictionary word: the group word,
      // then length words of one and two characters.
      {u"テレビ",
       {{"テレ", kUnknown, 2, 2, noun},
        {"テ", kUnknown, 1, 1, noun},
        {"テレビ", kUnknown, 3, 3, noun},
        {"テレビ", kKnown, 3, 3, noun}}},
      // HIRAGANA without dictionary words: group word, then length words, each once for
      // each of the category's two tokens.
      {u"ぬぬぬ東",
       {{"ぬぬ", kUnknown, 2, 2, verb},
        {"ぬぬ", kUnknown, 2, 2, noun},
        {"ぬ", kUnknown, 1, 1, verb},
        {"ぬ", kUnknown, 1, 1, noun},
        {"ぬぬぬ", kUnknown, 3, 3, verb},
        {"ぬぬぬ", kUnknown, 3, 3, noun}}},
      // The second length step meets the group end: no word of two made twice.
      {u"ぬぬ東",
       {{"ぬ", kUnknown, 1, 1, verb},
        {"ぬ", kUnknown, 1, 1, noun},
        {"ぬぬ", kUnknown, 2, 2, verb},
        {"ぬぬ", kUnknown, 2, 2, noun}}},
      {u"ぬ東", {{"ぬ", kUnknown, 1, 1, verb}, {"ぬ", kUnknown, 1, 1, noun}}},
      // A KANJI without dictionary words at the end: one word for each KANJI token.
      {u"漢", {{"漢", kUnknown, 1, 1, "名詞/サ変接続"}, {"漢", kUnknown, 1, 1, noun}}},
      // A run of 26 letters is too long for a group word: a one-letter word.
      {u"xxxxxxxxxxxxxxxxxxxxxxxxxx", {{"x", kUnknown, 1, 1, place}}},
      {u"  \tx", {{"x", kUnknown, 1, 4, place}}},
  };
  for (const auto& c : cases) {
    auto lattice = Lattice(c.text);
    EXPECT_EQ(ListAt(lattice, 0), c.words) << Utf8(c.text);
  }
}

TEST_F(TokenizerTest, GroupWordsAreLimitedByMaxGroupingSize) {
  const std::u16string letters(26, u'x');
  auto lattice = Lattice(letters);
  // The lookup after the first letter makes the group word of the other 25.
  EXPECT_EQ(ListAt(lattice, 1),
            (std::vector<Word>{{std::string(25, 'x'), kUnknown, 25, 25, "名詞/固有名詞"}}));
  MeCabParam wider;
  wider.MaxGroupingSize = 25;
  EXPECT_EQ(ListAt(Lattice(letters, wider), 0)[0].length, 26);
  MeCabParam none;
  none.MaxGroupingSize = -1;
  EXPECT_EQ(ListAt(Lattice(u"xx", none), 0)[0].length, 1);
}

// Past the group limit the length of a run changes nothing: every position of a long run
// gets the words of a run of 26 (ALPHA has no length words, KATAKANA two).
TEST_F(TokenizerTest, ALongRunMakesTheWordsOfARunOf26) {
  for (char16_t c : {u'x', u'ヌ'}) {
    const std::u16string short_run(26, c);
    auto reference = Lattice(short_run);
    for (std::size_t length : {27u, 40u, 3000u}) {
      const std::u16string run(length, c);
      auto lattice = Lattice(run);
      for (std::size_t pos = 0; pos < length; ++pos) {
        std::size_t same = pos + 26 >= length ? pos + 26 - length : 0;
        ASSERT_EQ(ListAt(lattice, static_cast<int32_t>(pos)),
                  ListAt(reference, static_cast<int32_t>(same)))
            << Utf8(std::u16string(1, c)) << " x " << length << " at " << pos;
      }
    }
  }
}

TEST_F(TokenizerTest, ALookupReadsNoFurtherThan65535Units) {
  const std::u16string letters(70000, u'x');
  MeCabParam unlimited;
  unlimited.MaxGroupingSize = 1 << 30;
  auto lattice = Lattice(letters, unlimited);
  std::vector<Word> words = ListAt(lattice, 0);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].length, 65535);
  // The next lookup starts where that word ends and takes the rest.
  ASSERT_NE(lattice.BeginNodeList[65535], nullptr);
  EXPECT_EQ(lattice.BeginNodeList[65535]->NodeLength, 70000 - 65535);
}

// The cap counts from the word start, not from where the whitespace skip began: the words
// after a whitespace run of any length are found.
TEST_F(TokenizerTest, WordsAfterALongWhitespaceRunAreFound) {
  const struct {
    std::u16string text;
    std::vector<std::u16string> surfaces;
  } cases[] = {
      {u"a" + std::u16string(65535, u'\t') + u"東京", {u"a", u"東京"}},
      {std::u16string(65535, u'\n') + u"東京に住む", {u"東京", u"に", u"住む"}},
      {std::u16string(200000, u' ') + u"東京", {u"東京"}},
  };
  for (const auto& c : cases) {
    auto words = tagger_->Parse(c.text);
    std::vector<std::u16string> surfaces;
    for (auto& word : words) surfaces.emplace_back(word.Surface);
    EXPECT_EQ(surfaces, c.surfaces) << c.text.size();
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words[words.size() - 1].EPos, static_cast<int32_t>(c.text.size()));
  }
  // A run of letters after the whitespace is read for 65535 units from its first letter.
  MeCabParam unlimited;
  unlimited.MaxGroupingSize = 1 << 30;
  auto lattice = Lattice(std::u16string(10, u' ') + std::u16string(70000, u'x'), unlimited);
  std::vector<Word> words = ListAt(lattice, 0);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].length, 65535);
  EXPECT_EQ(words[0].r_length, 65545);
}

TEST_F(TokenizerTest, NodeIdsFollowTheOrderOfCreation) {
  auto lattice = Lattice(u"テレビ");
  EXPECT_EQ(lattice.BosNode->Id, 0u);
  EXPECT_EQ(lattice.EosNode->Id, 1u);
  // The list runs from the node made last to the first one.
  std::vector<uint32_t> ids;
  for (auto* n = lattice.BeginNodeList[0]; n != nullptr; n = n->BNext) ids.push_back(n->Id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{5, 4, 3, 2}));
  // A new parse numbers from 0 again.
  EXPECT_EQ(Lattice(u"テレビ").BeginNodeList[0]->Id, 5u);
}

TEST_F(TokenizerTest, ATextHoldingUFFFFFailsToParse) {
  for (std::u16string_view text : {u"\uFFFF", u"東京\uFFFF", u"  \uFFFF"}) {
    EXPECT_THROW(tagger_->Parse(text), OutOfRangeError) << Utf8(text);
  }
  EXPECT_EQ(tagger_->Parse(u"\uFFFE").size(), 1u);
}

TEST_F(TokenizerTest, LookupsAfterASurrogatePairFindTheSameWords) {
  auto plain = Lattice(u"東京に");
  auto after_pair = Lattice(u"\U0001F600東京に");
  auto after_lone = Lattice(u"\xDC00東京に");
  EXPECT_EQ(ListAt(after_pair, 2), ListAt(plain, 0));
  EXPECT_EQ(ListAt(after_pair, 4), ListAt(plain, 2));
  EXPECT_EQ(ListAt(after_lone, 1), ListAt(plain, 0));
  // The pair itself is one DEFAULT group word; the lone surrogate one of its own.
  EXPECT_EQ(ListAt(after_pair, 0),
            (std::vector<Word>{{"\U0001F600", kUnknown, 2, 2, "記号/一般"}}));
  EXPECT_EQ(after_lone.BeginNodeList[0]->Surface, u"\xDC00");
}

// A dictionary in another encoding than UTF-8: its keys and the text are encoded alike
// and surfaces and features decoded back.
TEST(TokenizerEncodingTest, AnAsciiDictionaryFindsItsWords) {
  Testing::ScratchDirectory dir;
  Testing::DictionarySource source = Testing::SmallSource();
  source.words_csv = "abc,2,2,100,N,x,*,*,*,*,abc,ABC,ABC\n";
  Testing::CompileDictionary(source, dir.Path());
  std::string sys_dic = Testing::ReadFile(dir.File("sys.dic"));
  std::fill_n(sys_dic.begin() + 40, 32, '\0');
  std::copy_n("us-ascii", 8, sys_dic.begin() + 40);
  Testing::WriteFile(dir.File("sys.dic"), sys_dic);
  auto tagger = MeCabIpaDicTagger::Create(dir.Path());
  EXPECT_EQ(tagger->GetViterbi().GetTokenizer().Encoding()->CodePage(), 20127);

  // The pair and the kanji encode as one '?' each: the word after them still lines up.
  auto words = tagger->Parse(u"\U0001F600\u6771 abc");
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[2].Surface, u"abc");
  EXPECT_EQ(words[2].BPos, 3);
  EXPECT_EQ(words[2].RLength, 4);
  EXPECT_EQ(words[2].GetFeatureAt(7), u"ABC");
  // The unknown-word features are UTF-8 bytes read as ASCII.
  EXPECT_EQ(words[1].Surface, u"\u6771");
  EXPECT_EQ(words[1].GetFeatureAt(0), u"??????");
}

// Words holding characters outside the Basic Multilingual Plane: each surface takes both units
// of every pair, also when a longer word of the same start follows.
TEST(TokenizerSurfaceTest, WordsWithSurrogatePairsHaveWholeSurfaces) {
  Testing::ScratchDirectory dir;
  Testing::DictionarySource source = Testing::SmallSource();
  source.words_csv =
      "\U00020BB7,2,2,100,名詞,一般,*,*,*,*,*,ヨシ,ヨシ\n"
      "\U00020BB7野,2,2,100,名詞,一般,*,*,*,*,*,ヨシノ,ヨシノ\n"
      "\U00020BB7野\U00020BB7,2,2,100,名詞,一般,*,*,*,*,*,ヨシノヨシ,ヨシノヨシ\n"
      "野\U00020BB7,2,2,100,名詞,一般,*,*,*,*,*,ノヨシ,ノヨシ\n";
  Testing::CompileDictionary(source, dir.Path());
  auto tagger = MeCabIpaDicTagger::Create(dir.Path());
  const std::u16string text = u"\U00020BB7野\U00020BB7野\U00020BB7";
  auto lattice =
      tagger->ParseToLattice(text.data(), static_cast<int32_t>(text.size()), MeCabParam());
  std::vector<std::u16string> at_start;
  for (auto* n = lattice.BeginNodeList[0]; n != nullptr; n = n->BNext) {
    if (n->Stat == kKnown) at_start.emplace_back(n->Surface);
  }
  EXPECT_EQ(at_start, (std::vector<std::u16string>{u"\U00020BB7野\U00020BB7", u"\U00020BB7野",
                                                   u"\U00020BB7"}));
  std::vector<std::u16string> at_second;
  for (auto* n = lattice.BeginNodeList[2]; n != nullptr; n = n->BNext) {
    if (n->Stat == kKnown) at_second.emplace_back(n->Surface);
  }
  EXPECT_EQ(at_second, (std::vector<std::u16string>{u"野\U00020BB7"}));
}

// A user dictionary beside the system dictionary: keys y, yy, ... of 600 letters, and
// 東京 again.
class TwoDictionariesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Testing::DictionarySource source = Testing::SmallSource();
    Testing::CompileDictionary(source, dir_.Path());
    source.words_csv = "東京,2,2,900,名詞,固有名詞,地域,一般,*,*,東京,トーキョー,トーキョー\n";
    for (int n = 1; n <= 600; ++n) {
      source.words_csv += std::string(n, 'y') + ",2,2,100,名詞,一般,*,*,*,*,y,ワイ,ワイ\n";
    }
    Testing::CompileDictionary(source, user_.Path());
    std::string user = Testing::ReadFile(user_.File("sys.dic"));
    Testing::PutU32(user, 8, Format::kUserDictionary);
    Testing::WriteFile(user_.File("user.dic"), user);
    tagger_ = MeCabIpaDicTagger::Create(
        dir_.Path(), std::vector<std::optional<std::string>>{user_.File("user.dic")});
  }

  Testing::ScratchDirectory dir_, user_;
  std::unique_ptr<MeCabIpaDicTagger> tagger_;
};

TEST_F(TwoDictionariesTest, UserWordsComeFirstInTheList) {
  std::u16string text = u"東京";
  auto lattice = tagger_->ParseToLattice(text.data(), 2, MeCabParam());
  std::vector<std::string> readings;
  for (auto* n = lattice.BeginNodeList[0]; n != nullptr; n = n->BNext) {
    readings.push_back(Utf8(n->GetFeatureAt(7)));
  }
  EXPECT_EQ(readings, (std::vector<std::string>{"トーキョー", "トウキョウ", "ヒガシ"}));
}

TEST_F(TwoDictionariesTest, OnlyThe512ShortestMatchesBecomeWords) {
  const std::u16string text(600, u'y');
  auto lattice = tagger_->ParseToLattice(text.data(), 600, MeCabParam());
  int32_t known = 0, longest = 0;
  for (auto* n = lattice.BeginNodeList[0]; n != nullptr; n = n->BNext) {
    if (n->Stat != kKnown) continue;
    ++known;
    longest = std::max(longest, n->NodeLength);
  }
  EXPECT_EQ(known, Tokenizer::kPrefixMatchLimit);
  EXPECT_EQ(longest, 512);
}

}  // namespace
}  // namespace Lexana::Core
