/*
 * Tests the IPADIC tagger over its built-in dictionary: word splitting and readings, feature field
 * counts, the shape of the dictionary, the trie searches, and agreement between the best-only
 * search and the search of all paths. A seeded random test checks that the words tile any text,
 * another runs eight threads on one tagger, and a last test disposes a tagger. All tests in the
 * suite share one tagger, made once before them and released after.
 */
#include "mecab_ipadic_tagger.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "errors.h"
#include "test_dictionary.h"

namespace Lexana::Specialized {
namespace {

using Testing::Utf8;

// The tagger over the built-in dictionary, unpacked from the program's own archive.
class MeCabIpaDicTaggerTest : public ::testing::Test {
 protected:
  // The tagger is made once for the suite, since opening the built-in dictionary is costly and the
  // tests only parse.
  static void SetUpTestSuite() { tagger_ = MeCabIpaDicTagger::Create(); }
  static void TearDownTestSuite() { tagger_.reset(); }

  // "surface/reading" of each word.
  static std::vector<std::string> Words(std::u16string_view text) {
    std::vector<std::string> words;
    for (const MeCabIpaDicNode& node : tagger_->Parse(text)) {
      // Field 7 is the reading; it is empty for unknown words, which have seven fields.
      words.push_back(Utf8(node.Surface) + "/" + Utf8(node.GetFeatureAt(7)));
    }
    return words;
  }

  static std::unique_ptr<MeCabIpaDicTagger> tagger_;
};

std::unique_ptr<MeCabIpaDicTagger> MeCabIpaDicTaggerTest::tagger_;

// Each case gives every word of the text in order as surface/reading; blank text gives no words.
TEST_F(MeCabIpaDicTaggerTest, SplitsSentencesIntoWordsWithReadings) {
  const struct {
    std::u16string_view text;
    std::vector<std::string> words;
  } cases[] = {
      {u"東京都に住む", {"東京/トウキョウ", "都/ト", "に/ニ", "住む/スム"}},
      {u"すもももももももものうち",
       {"すもも/スモモ", "も/モ", "もも/モモ", "も/モ", "もも/モモ", "の/ノ", "うち/ウチ"}},
      {u"  吾輩は猫である。", {"吾輩/ワガハイ", "は/ハ", "猫/ネコ", "で/デ", "ある/アル", "。/。"}},
      {u"桜の花びらが舞い散る",
       {"桜/サクラ", "の/ノ", "花びら/ハナビラ", "が/ガ", "舞い/マイ", "散る/チル"}},
      // The blank is skipped; the carriage return is a word of its own.
      {u"君に会いたい 今すぐに\r",
       {"君/キミ", "に/ニ", "会い/アイ", "たい/タイ", "今/イマ", "すぐ/スグ", "に/ニ", "\r/"}},
      {u"夢を見ていた", {"夢/ユメ", "を/ヲ", "見/ミ", "て/テ", "い/イ", "た/タ"}},
      // Unknown words have no reading.
      {u"ABCと123", {"ABC/", "と/ト", "123/"}},
      {u"キャプテン・アメリカ🍣食べたい",
       {"キャプテン/キャプテン", "・/・", "アメリカ/アメリカ", "🍣/", "食べ/タベ", "たい/タイ"}},
      {u"", {}},
      {u" \t ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Words(c.text), c.words) << Utf8(c.text);
}

TEST_F(MeCabIpaDicTaggerTest, KnownWordsHaveNineFieldsAndUnknownWordsSeven) {
  auto words = tagger_->Parse(u"今日はXYZ");
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0].Stat, MeCabNodeStat::Known);
  EXPECT_EQ(words[0].Feature(), u"名詞,副詞可能,*,*,*,*,今日,キョウ,キョー");
  EXPECT_EQ(words[0].GetFeatureAt(8), u"キョー");
  // A field past the last one reads as empty, while a negative index throws.
  EXPECT_EQ(words[0].GetFeatureAt(9), u"");
  EXPECT_EQ(words[2].Stat, MeCabNodeStat::Unknown);
  EXPECT_EQ(words[2].GetFeatureAt(6), u"*");
  EXPECT_EQ(words[2].GetFeatureAt(7), u"");
  EXPECT_THROW(words[2].GetFeatureAt(-1), OutOfRangeError);
}

TEST_F(MeCabIpaDicTaggerTest, TheBuiltInDictionaryHasItsKnownShape) {
  const Core::Tokenizer& tokenizer = tagger_->GetViterbi().GetTokenizer();
  const Core::MeCabDictionary& system = *tokenizer.Dictionaries().at(0);
  EXPECT_EQ(system.Version(), 102u);
  EXPECT_EQ(system.DicType(), 0u);
  EXPECT_EQ(system.LexSize(), 392126u);
  EXPECT_EQ(system.LSize(), 1316u);
  EXPECT_EQ(system.RSize(), 1316u);
  EXPECT_EQ(system.Encoding(), &Core::Encoding::Utf8());
  EXPECT_EQ(tokenizer.UnkDictionary().LexSize(), 40u);

  // The categories of unknown words in the property's order, with how many unknown-word tokens
  // each has.
  const std::vector<std::pair<std::string_view, std::size_t>> unk_tokens = {
      {"DEFAULT", 1},      {"SPACE", 1}, {"KANJI", 6},    {"SYMBOL", 1},
      {"NUMERIC", 1},      {"ALPHA", 6}, {"HIRAGANA", 7}, {"KATAKANA", 6},
      {"KANJINUMERIC", 1}, {"GREEK", 5}, {"CYRILLIC", 5}};
  ASSERT_EQ(tokenizer.UnkTokens().size(), unk_tokens.size());
  for (std::size_t i = 0; i < unk_tokens.size(); ++i) {
    EXPECT_EQ(tokenizer.Property().CategoryNameAt(i), unk_tokens[i].first);
    EXPECT_EQ(tokenizer.UnkTokens()[i].size(), unk_tokens[i].second) << unk_tokens[i].first;
    for (const Core::Token& token : tokenizer.UnkTokens()[i]) {
      std::string_view feature = tokenizer.UnkDictionary().FeatureArea() + token.Feature;
      // Six commas means seven fields, the unknown words' count.
      EXPECT_EQ(std::count(feature.begin(), feature.end(), ','), 6) << feature;
    }
  }
  EXPECT_EQ(tokenizer.SpaceCharInfo(), Core::CharInfo::Make(2, 1, 0, true, false));

  const Core::CharProperty& property = tokenizer.Property();
  EXPECT_EQ(property.GetCharInfo(u'\u4E00').ToString(),
            "[Type:260][DefaultType:8][Length:0][Group:True][Invoke:True]");
  EXPECT_EQ(property.GetCharInfo(u'\u3041').ToString(),
            "[Type:64][DefaultType:6][Length:2][Group:True][Invoke:False]");
  EXPECT_TRUE(property.GetCharInfo(u'\u4E00').IsKindOf(property.GetCharInfo(u'\u4E01')));
  EXPECT_TRUE(property.GetCharInfo(u'\u4E00').IsKindOf(property.GetCharInfo(u'\u3007')));
  // The ASCII blank and the ideographic space are not treated as one kind, so they never group
  // into one word.
  EXPECT_FALSE(property.GetCharInfo(u' ').IsKindOf(property.GetCharInfo(u'\u3000')));
  EXPECT_EQ(property.GetCharInfo(u'\r').DefaultType(), 0u);

  const Core::Connector& connector = tagger_->GetViterbi().GetConnector();
  MeCabIpaDicNode left, right;
  const struct {
    uint16_t left_rc_attr, right_lc_attr;
    int32_t cost;
  } costs[] = {{0, 0, -434}, {1285, 1285, 62}, {0, 1285, -283}, {1285, 0, -573}};
  // The cost depends only on the left node's right attribute and the right node's left attribute,
  // so two nodes serve every pair.
  for (const auto& c : costs) {
    left.RCAttr = c.left_rc_attr;
    right.LCAttr = c.right_lc_attr;
    EXPECT_EQ(connector.Cost(left, right), c.cost);
  }
}

TEST_F(MeCabIpaDicTaggerTest, SearchesTheSystemDictionary) {
  const Core::DoubleArray& trie =
      tagger_->GetViterbi().GetTokenizer().Dictionaries()[0]->DoubleArray();
  auto bytes = [](std::string_view key) { return reinterpret_cast<const uint8_t*>(key.data()); };
  const std::string tokyo = "東京都に";
  Core::PrefixMatch matches[4];
  // Twelve bytes are the four three-byte UTF-8 characters; the two matches are the keys of one and
  // two characters.
  ASSERT_EQ(trie.CommonPrefixSearch(bytes(tokyo), 12, matches, 4), 2);
  EXPECT_EQ(matches[0].Length, 3);
  EXPECT_EQ(Core::Format::KeyTokenCount(matches[0].Value), 8u);
  EXPECT_EQ(matches[1].Length, 6);
  EXPECT_EQ(Core::Format::KeyTokenCount(matches[1].Value), 1u);
  // Three prefixes, room for two: the count of all, the two shortest stored.
  const std::string nihongo = "日本語";
  // The -7 sentinel shows which entries the search wrote.
  Core::PrefixMatch two[3] = {{-7, -7}, {-7, -7}, {-7, -7}};
  EXPECT_EQ(trie.CommonPrefixSearch(bytes(nihongo), 9, two, 2), 3);
  EXPECT_EQ(two[1].Length, 6);
  // Entry 2 keeps its sentinel: the count is three, yet only two entries were written.
  EXPECT_EQ(two[2].Length, -7);
  EXPECT_EQ(trie.ExactMatchSearch(bytes(""), 0), -1);
  EXPECT_EQ(trie.ExactMatchSearch(bytes(tokyo), 6), matches[1].Value);
  // Nine bytes reach no key, as the prefix search found no match of that length.
  EXPECT_EQ(trie.ExactMatchSearch(bytes(tokyo), 9), -1);
}

// The best-only search prices shared context ids once; the search that keeps every
// path prices each pair on its own. Both must find the same best predecessor and cost for
// every node.
TEST_F(MeCabIpaDicTaggerTest, TheBestOnlySearchAgreesWithTheSearchOfAllPaths) {
  const std::u16string_view lines[] = {
      u"東京都に住む",
      u"すもももももももものうち",
      u"吾輩は猫である。名前はまだ無い。",
      u"ＡＢＣの歌を歌おう 今日もまた明日も",
      u"キャプテン・アメリカ🍣食べたい",
      u"これはテストです。二〇二四年、一二三四五円を払った。",
  };
  for (auto line : lines) {
    MeCabParam all_paths;
    all_paths.LatticeLevel = LatticeLevelKind::AllPaths;
    const auto length = static_cast<int32_t>(line.size());
    // The default parameters give the best-only search; the lattices of both searches are built
    // over the same text.
    auto best = tagger_->ParseToLattice(line.data(), length, MeCabParam());
    auto all = tagger_->ParseToLattice(line.data(), length, all_paths);
    ASSERT_EQ(best.BeginNodeList.size(), all.BeginNodeList.size());
    for (std::size_t pos = 0; pos < best.BeginNodeList.size(); ++pos) {
      auto* a = best.BeginNodeList[pos];
      auto* b = all.BeginNodeList[pos];
      // Both lists are walked in step through BNext; equal Ids show the same word at the same
      // place in each.
      for (; a != nullptr && b != nullptr; a = a->BNext, b = b->BNext) {
        ASSERT_EQ(a->Id, b->Id);
        EXPECT_EQ(a->Cost, b->Cost) << Utf8(line) << " at " << pos;
        EXPECT_EQ(a->Prev->Id, b->Prev->Id) << Utf8(line) << " at " << pos;
      }
      // Both lists must end together, or one search made a node the other did not.
      EXPECT_EQ(a == nullptr, b == nullptr) << Utf8(line) << " at " << pos;
    }
  }
}

// Texts drawn from a fixed seed over kana, kanji, Latin letters, digits, blanks, line
// ends, surrogate pairs and unpaired surrogates: the words tile the text, each surface
// being the text it covers after the skipped whitespace.
TEST_F(MeCabIpaDicTaggerTest, WordsTileAnyText) {
  const std::u16string_view pieces[] = {u"の",     u"東京",   u"ア",     u"ー",     u"漢",
                                        u"字",     u"a",      u"Z",      u"7",      u" ",
                                        u"\t",     u"\r",     u"\n",     u"。",     u"\U0001F600",
                                        u"\xD800", u"\xDC00", u"\u3000", u"\uFFFE", u"\u0000"};
  // A fixed seed makes every failing text come back on the next run.
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    std::u16string text;
    // Up to 39 pieces, so a round may also parse the empty text.
    const auto pieces_in_text = random() % 40;
    for (unsigned i = 0; i < pieces_in_text; ++i) text += pieces[random() % std::size(pieces)];
    int32_t end = 0;
    for (const MeCabIpaDicNode& word : tagger_->Parse(text)) {
      // Each word begins where the one before it ended, so there is neither a gap nor an overlap.
      ASSERT_EQ(word.BPos, end) << Utf8(text);
      ASSERT_GT(word.NodeLength, 0);
      ASSERT_GE(word.RLength, word.NodeLength);
      EXPECT_EQ(word.Surface, std::u16string_view(text).substr(
                                  word.BPos + word.RLength - word.NodeLength, word.NodeLength));
      end = word.EPos;
    }
    // After the last word only skipped whitespace may remain; a carriage return or an ideographic
    // space left over would fail.
    for (char16_t c : std::u16string_view(text).substr(end)) {
      EXPECT_TRUE(c == u' ' || c == u'\t' || c == u'\n' || c == u'\v') << Utf8(text);
    }
  }
}

TEST_F(MeCabIpaDicTaggerTest, ManyThreadsOnOneTaggerAgreeWithOne) {
  const std::u16string_view lines[] = {
      u"東京都に住む",
      u"すもももももももものうち",
      u"吾輩は猫である。名前はまだ無い。",
      u"君に会いたい 今すぐに",
      u"キャプテン・アメリカ🍣食べたい",
      u"ＡＢＣの歌を歌おう",
  };
  std::vector<std::vector<std::string>> expected;
  // The expected words come from one thread before the eight start.
  for (auto line : lines) expected.push_back(Words(line));
  std::vector<std::thread> threads;
  // Each thread counts in its own slot, so no two threads write the same counter.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 30; ++round) {
        for (std::size_t i = 0; i < std::size(lines); ++i) {
          // Offsetting by t makes the threads parse different lines at the same moment.
          mismatches[t] +=
              Words(lines[(i + t) % std::size(lines)]) != expected[(i + t) % std::size(lines)];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

TEST(MeCabIpaDicTaggerDisposeTest, ADisposedTaggerRefusesToParse) {
  // An empty directory selects the built-in dictionary.
  auto tagger = MeCabIpaDicTagger::Create("");
  auto words = tagger->Parse(u"猫");
  EXPECT_EQ(words[0].GetFeatureAt(7), u"ネコ");
  tagger->Dispose();
  // A second Dispose must not throw.
  tagger->Dispose();
  EXPECT_TRUE(tagger->IsDisposed());
  try {
    tagger->Parse(u"猫");
    ADD_FAILURE() << "parsed";
  } catch (const ObjectDisposedError& error) {
    EXPECT_EQ(error.ObjectName(), "Lexana.Specialized.MeCabIpaDicTagger");
  }
  // The overload with a length refuses too.
  EXPECT_THROW(tagger->Parse(u"猫", -1), ObjectDisposedError);
  // What was read before stays readable with the result.
  EXPECT_EQ(words[0].GetFeatureAt(7), u"ネコ");
}

}  // namespace
}  // namespace Lexana::Specialized
