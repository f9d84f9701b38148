#include "best_path_search.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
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

// Every field of a node that a parse sets, in one line.
std::string Describe(const MeCabIpaDicNode& node) {
  char pointers[64];
  std::snprintf(pointers, sizeof pointers, " feature %p encoding %p",
                static_cast<const void*>(node.FeatureData),
                static_cast<const void*>(node.Encoding));
  return Utf8(node.ToString()) + " length " + std::to_string(node.NodeLength) + "/" +
         std::to_string(node.RLength) + " wcost " + std::to_string(node.WCost) + pointers +
         (node.LPath == nullptr && node.RPath == nullptr ? "" : " paths");
}

// The ids of a list of nodes, from `head` along `next`.
template <class Next>
std::vector<uint32_t> Ids(const MeCabIpaDicNode* head, Next next) {
  std::vector<uint32_t> ids;
  for (const MeCabIpaDicNode* n = head; n != nullptr; n = next(*n)) ids.push_back(n->Id);
  return ids;
}

// The best path of the search over compact candidates (Parse) must be the one of the search
// over full nodes (the lattice of level 0), field for field, with BOS and EOS; and following the
// links of its words must show the same lattice (unless `links` is false).
void ExpectSamePath(const MeCabIpaDicTagger& tagger, std::u16string_view text, bool links = true) {
  const auto length = static_cast<int32_t>(text.size());
  const MeCabLattice<MeCabIpaDicNode> full =
      tagger.ParseToLattice(text.data(), length, MeCabParam());
  const MeCabParseResult<MeCabIpaDicNode> compact = tagger.Parse(text);
  ASSERT_EQ(compact.size(), full.BestResult.size()) << Utf8(text);
  std::vector<std::string> described;
  if (!compact.empty()) {
    const MeCabIpaDicNode* prev = compact[0].Prev;
    EXPECT_EQ(Describe(*prev), Describe(*full.BosNode)) << Utf8(text);
    EXPECT_EQ(prev->Prev, nullptr) << Utf8(text);
    for (std::size_t i = 0; i < compact.size(); ++i) {
      described.push_back(Describe(compact[i]));
      ASSERT_EQ(described.back(), Describe(*full.BestResult[i])) << Utf8(text) << " word " << i;
      ASSERT_EQ(compact[i].Prev, prev) << Utf8(text) << " word " << i;
      ASSERT_EQ(prev->Next, &compact[i]) << Utf8(text) << " word " << i;
      prev = &compact[i];
    }
    const MeCabIpaDicNode* eos = prev->Next;
    EXPECT_EQ(Describe(*eos), Describe(*full.EosNode)) << Utf8(text);
    EXPECT_EQ(eos->Prev, prev) << Utf8(text);
    EXPECT_EQ(eos->Next, nullptr) << Utf8(text);
  }
  if (!links) return;

  // The links off the path, which make the rest of the lattice on the first read.
  auto b_next = [](const MeCabIpaDicNode& n) -> const MeCabIpaDicNode* { return n.BNext; };
  auto e_next = [](const MeCabIpaDicNode& n) -> const MeCabIpaDicNode* { return n.ENext; };
  for (std::size_t i = 0; i < compact.size(); ++i) {
    ASSERT_EQ(Ids(&compact[i], b_next), Ids(full.BestResult[i], b_next)) << Utf8(text);
    ASSERT_EQ(Ids(&compact[i], e_next), Ids(full.BestResult[i], e_next)) << Utf8(text);
    EXPECT_EQ(Describe(compact[i]), described[i]) << Utf8(text) << " word " << i;
  }
  const MeCabLattice<MeCabIpaDicNode>& lattice = compact.Lattice();
  EXPECT_EQ(Describe(*lattice.BosNode), Describe(*full.BosNode)) << Utf8(text);
  EXPECT_EQ(Describe(*lattice.EosNode), Describe(*full.EosNode)) << Utf8(text);
  ASSERT_EQ(lattice.BeginNodeList.size(), full.BeginNodeList.size()) << Utf8(text);
  ASSERT_EQ(lattice.EndNodeList.size(), full.EndNodeList.size()) << Utf8(text);
  for (std::size_t pos = 0; pos < full.BeginNodeList.size(); ++pos) {
    EXPECT_EQ(Ids(lattice.EndNodeList[pos], e_next), Ids(full.EndNodeList[pos], e_next))
        << Utf8(text) << " at " << pos;
    const MeCabIpaDicNode* a = lattice.BeginNodeList[pos];
    const MeCabIpaDicNode* b = full.BeginNodeList[pos];
    for (; a != nullptr && b != nullptr; a = a->BNext, b = b->BNext) {
      ASSERT_EQ(Describe(*a), Describe(*b)) << Utf8(text) << " at " << pos;
      ASSERT_EQ(a->Prev->Id, b->Prev->Id) << Utf8(text) << " at " << pos;
    }
    EXPECT_EQ(a == nullptr, b == nullptr) << Utf8(text) << " at " << pos;
  }
  for (std::size_t i = 0; i < compact.size(); ++i) EXPECT_EQ(lattice.BestResult[i], &compact[i]);
}

class BestPathSearchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tagger_ = MeCabIpaDicTagger::Create(); }
  static void TearDownTestSuite() { tagger_.reset(); }

  static std::unique_ptr<MeCabIpaDicTagger> tagger_;
};

std::unique_ptr<MeCabIpaDicTagger> BestPathSearchTest::tagger_;

TEST_F(BestPathSearchTest, FindsThePathOfTheFullLatticeInRealText) {
  const std::u16string_view lines[] = {
      u"吾輩は猫である。名前はまだ無い。",
      u"どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所でニャーニャー泣いていた事だけ"
      u"は記憶している。",
      u"メロスは激怒した。必ず、かの邪智暴虐の王を除かなければならぬと決意した。",
      u"国境の長いトンネルを抜けると雪国であった。夜の底が白くなった。",
      u"春はあけぼの。やうやう白くなりゆく山ぎは、すこしあかりて、紫だちたる雲のほそくたなびきたる"
      u"。",
      u"このコマンドは、指定されたファイルを読み込み、標準出力に書き出します。",
      u"オプション --verbose を付けると、処理の経過を表示します（既定では表示しません）。",
      u"2024年3月15日（金）午後3時30分に東京駅の八重洲口で待ち合わせ。",
      u"ＵＮＩＸ系のＯＳでは、設定ファイルは /etc/ 以下に置かれることが多い。",
      u"君に会いたい 今すぐに 夢の中でもいいから",
      u"すもももももももものうち",
      u"ｱｲｳｴｵ ｶｷｸｹｺ　全角スペースと半角ｶﾀｶﾅが混ざった行",
      u"キャプテン・アメリカ🍣食べたい😀！？",
      u"Ελληνικά και русский язык и English words 混在",
      u"一二三四五六七八九十百千万億兆、〇一二三",
      u"   先頭と末尾に空白   ",
      u"\t\tタブの後の言葉\r\r改行文字\v",
      u"",
      u"  \t ",
  };
  for (auto line : lines) ExpectSamePath(*tagger_, line);
}

// Texts drawn from a fixed seed over kana, kanji, Latin letters, digits, blanks, line ends,
// surrogate pairs, unpaired surrogates (whose words have decoded surfaces) and long runs.
TEST_F(BestPathSearchTest, FindsThePathOfTheFullLatticeInMixedText) {
  const std::u16string_view pieces[] = {u"の",
                                        u"東京",
                                        u"ア",
                                        u"ー",
                                        u"漢",
                                        u"字",
                                        u"a",
                                        u"Z",
                                        u"7",
                                        u" ",
                                        u"\t",
                                        u"\r",
                                        u"\n",
                                        u"。",
                                        u"\U0001F600",
                                        u"\xD800",
                                        u"\xDC00",
                                        u"\u3000",
                                        u"\uFFFE",
                                        u"\u0000",
                                        u"ｱ",
                                        u"は",
                                        u"です",
                                        u"行く",
                                        u"ＡＢ",
                                        u"１２",
                                        u"Ω",
                                        u"д",
                                        u"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                                        u"カタカナカタカナカタカナカタカナカタカナカタカナ"};
  std::mt19937 random(20250101);
  for (int round = 0; round < 400; ++round) {
    std::u16string text;
    const auto count = random() % 50;
    for (unsigned i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
    ExpectSamePath(*tagger_, text);
  }
}

// A text long enough that the search drops the steps no path leads to any more, several times,
// with the words before a trailing blank run still reachable for EOS.
TEST_F(BestPathSearchTest, FindsThePathOfTheFullLatticeInATextLongEnoughToDropSteps) {
  std::u16string text;
  while (text.size() < 150000) {
    text += u"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。ABC 123 ｱｲｳ ";
  }
  text += std::u16string(100, u' ');
  ExpectSamePath(*tagger_, text, false);
}

TEST_F(BestPathSearchTest, FindsThePathOfTheFullLatticeInLongRuns) {
  const std::u16string texts[] = {
      std::u16string(3000, u'a'),
      std::u16string(3000, u'ア') + u"東京",
      std::u16string(2000, u'あ'),
      u"東京" + std::u16string(70000, u' ') + u"大阪",
      [] {
        std::u16string pairs;
        for (int i = 0; i < 500; ++i) pairs += u"\U0001F600";
        return pairs;
      }(),
  };
  for (const auto& text : texts) ExpectSamePath(*tagger_, text);
}

// Equal totals: of two left words, the one met first in the list of their end wins (the one that
// began later; at the same begin, the one made first).
TEST(BestPathSearchTieTest, BreaksTiesAsTheFullLatticeDoes) {
  Testing::DictionarySource source = Testing::SmallSource();
  source.matrix_def = "4 4\n";
  source.words_csv =
      "a,1,1,10,名詞,一般,*,*,*,*,a,A1,A1\n"
      "a,1,2,10,名詞,一般,*,*,*,*,a,A2,A2\n"
      "a,1,3,10,名詞,一般,*,*,*,*,a,A3,A3\n"
      "b,1,1,10,名詞,一般,*,*,*,*,b,B1,B1\n"
      "b,2,1,10,名詞,一般,*,*,*,*,b,B2,B2\n"
      "ab,1,1,20,名詞,一般,*,*,*,*,ab,AB1,AB1\n"
      "ab,1,2,20,名詞,一般,*,*,*,*,ab,AB2,AB2\n"
      "ba,1,1,20,名詞,一般,*,*,*,*,ba,BA,BA\n"
      "c,1,1,0,名詞,一般,*,*,*,*,c,C,C\n"
      "abc,1,1,30,名詞,一般,*,*,*,*,abc,ABC,ABC\n";
  auto tagger = Testing::CreateTagger(source);
  for (std::u16string_view text :
       {u"abc", u"abab", u"ababcabc", u"ba ab", u"cabbac", u"aaaa", u"abcabcabc", u"b a b a"}) {
    ExpectSamePath(*tagger, text);
  }
}

// Surfaces that are decoded dictionary bytes, not views of the text: a dictionary in ASCII, and
// a user dictionary beside the system dictionary.
TEST(BestPathSearchDictionaryTest, FindsThePathOfTheFullLatticeWithOtherDictionaries) {
  Testing::ScratchDirectory dir, user_dir;
  Testing::DictionarySource source = Testing::SmallSource();
  Testing::CompileDictionary(source, dir.Path());
  source.words_csv =
      "東京,2,2,-900,名詞,固有名詞,地域,一般,*,*,東京,トーキョー,トーキョー\n"
      "abc,2,2,100,N,x,*,*,*,*,abc,ABC,ABC\n";
  Testing::CompileDictionary(source, user_dir.Path());
  std::string user = Testing::ReadFile(user_dir.File("sys.dic"));
  Testing::PutU32(user, 8, Format::kUserDictionary);
  Testing::WriteFile(user_dir.File("user.dic"), user);
  auto with_user = MeCabIpaDicTagger::Create(
      dir.Path(), std::vector<std::optional<std::string>>{user_dir.File("user.dic")});

  std::string sys_dic = Testing::ReadFile(user_dir.File("sys.dic"));
  std::fill_n(sys_dic.begin() + 40, 32, '\0');
  std::copy_n("us-ascii", 8, sys_dic.begin() + 40);
  Testing::WriteFile(user_dir.File("sys.dic"), sys_dic);
  auto ascii = MeCabIpaDicTagger::Create(user_dir.Path());

  for (std::u16string_view text : {u"東京に住む", u"abc東京abc", u"\U0001F600\u6771 abc",
                                   u"\xD800東京\xDC00"
                                   u"abc",
                                   u" abc "}) {
    ExpectSamePath(*with_user, text);
    ExpectSamePath(*ascii, text);
  }
  auto words = ascii->Parse(u"\xD800 abc");
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[1].Surface, u"abc");
  EXPECT_EQ(words[1].GetFeatureAt(7), u"ABC");
}

// A word that comes back in a text is decoded once, and every occurrence reads the same fields.
TEST_F(BestPathSearchTest, WordsThatComeBackShareTheirDecodedFeature) {
  auto words = tagger_->Parse(u"猫と犬と猫と犬");
  ASSERT_EQ(words.size(), 7u);
  EXPECT_EQ(words[0].GetFeatureAt(7).data(), words[4].GetFeatureAt(7).data());
  EXPECT_EQ(words[1].Feature()->data(), words[5].Feature()->data());
  EXPECT_EQ(words[6].GetFeatureAt(7), u"イヌ");
  EXPECT_EQ(words[2].GetFeatureAt(7), u"イヌ");
  EXPECT_NE(words[0].GetFeatureAt(7).data(), words[2].GetFeatureAt(7).data());
}

// The rest of the lattice is made on the first read of a link off the path, also through a
// copy of a word, and needs a tagger that is not disposed.
TEST(BestPathSearchLinkTest, LinksOffThePathAreMadeOnTheirFirstRead) {
  auto tagger = MeCabIpaDicTagger::Create();
  auto words = tagger->Parse(u"東京都に住む");
  ASSERT_EQ(words.size(), 4u);
  const MeCabIpaDicNode copy = words[0];
  ASSERT_NE(copy.BNext, nullptr);
  EXPECT_EQ(copy.BNext, words[0].BNext);
  EXPECT_EQ(words[0].BNext->BPos, 0);
  EXPECT_FALSE(words[0].BNext->IsBest);
  bool listed = false;
  for (const MeCabIpaDicNode* n = words.Lattice().BeginNodeList[0]; n != nullptr; n = n->BNext) {
    listed |= n == &words[0];
  }
  EXPECT_TRUE(listed);

  auto unread = tagger->Parse(u"東京都に住む");
  tagger->Dispose();
  EXPECT_THROW((void)unread[1].ENext.Get(), ObjectDisposedError);
  EXPECT_THROW(unread.Lattice(), ObjectDisposedError);
  // What was made before stays.
  EXPECT_EQ(words[0].BNext->Surface, u"東");
}

}  // namespace
}  // namespace Lexana::Core
