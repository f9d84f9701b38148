/*
 * Exercises the Viterbi search through a tagger that is built once from a small test dictionary
 * and shared by the suite. Each test parses texts at a lattice level and checks the best path, its
 * costs and links, where whitespace falls, the tie-breaks, the clamping of totals, the kept edges,
 * the marginals, and which arguments are refused. Parse, Surfaces and AllNodes read results out of
 * a lattice, and the tie-break test builds its own tagger from an altered source.
 */
#include "viterbi.h"

#include <gtest/gtest.h>

#include <cmath>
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
using Lattice = MeCabLattice<MeCabIpaDicNode>;

class ViterbiTest : public ::testing::Test {
 protected:
  // Tests share this tagger and never change it; each parse gets its own MeCabParam instead.
  static void SetUpTestSuite() { tagger_ = Testing::CreateTagger(Testing::SmallSource()); }
  static void TearDownTestSuite() { tagger_.reset(); }

  // Only the level is set, so every other parameter keeps its default, including the Theta that
  // the marginals test restates as 0.75.
  static Lattice Parse(std::u16string_view text,
                       LatticeLevelKind level = LatticeLevelKind::BestOnly) {
    MeCabParam param;
    param.LatticeLevel = level;
    return tagger_->ParseToLattice(text.data(), static_cast<int32_t>(text.size()), param);
  }

  // BestResult holds the path's words only: LinkBestPath starts at the node before EOS and stops
  // before BOS, whose Prev is null.
  static std::vector<std::string> Surfaces(const Lattice& lattice) {
    std::vector<std::string> surfaces;
    for (const auto* node : lattice.BestResult) surfaces.push_back(Utf8(node->Surface));
    return surfaces;
  }

  // Every node of the lattice: the lists by begin position, then EOS.
  static std::vector<MeCabIpaDicNode*> AllNodes(const Lattice& lattice) {
    std::vector<MeCabIpaDicNode*> nodes;
    for (auto* head : lattice.BeginNodeList) {
      for (auto* n = head; n != nullptr; n = n->BNext) nodes.push_back(n);
    }
    return nodes;
  }

  static std::unique_ptr<MeCabIpaDicTagger> tagger_;
};

std::unique_ptr<MeCabIpaDicTagger> ViterbiTest::tagger_;

TEST_F(ViterbiTest, EmptyAndBlankTextsConnectEosToBos) {
  for (std::u16string_view text : {u"", u"  ", u"\t\n"}) {
    // Whitespace is in no node, so nothing ends after position 0 and EOS links straight to BOS
    // there.
    Lattice lattice = Parse(text);
    EXPECT_EQ(lattice.BosNode->Id, 0u);
    EXPECT_EQ(lattice.EosNode->Id, 1u);
    EXPECT_EQ(lattice.BosNode->Next, lattice.EosNode);
    EXPECT_EQ(lattice.EosNode->Prev, lattice.BosNode);
    // The matrix entry of the context ids 0 and 0.
    EXPECT_EQ(lattice.EosNode->Cost, -100);
    EXPECT_EQ(lattice.EosNode->BPos, 0);
    EXPECT_EQ(lattice.EosNode->EPos, 0);
    EXPECT_TRUE(lattice.BestResult.empty());
    EXPECT_TRUE(tagger_->Parse(text).empty());
  }
}

TEST_F(ViterbiTest, FindsTheCheapestPathAndLinksIt) {
  Lattice lattice = Parse(u"東京都に住む");
  EXPECT_EQ(Surfaces(lattice), (std::vector<std::string>{"東京都", "に", "住む"}));
  // 10 + 1500, then -20 + 500, 0 + 800, and -40 into EOS.
  EXPECT_EQ(lattice.EosNode->Cost, 2750);
  EXPECT_EQ(lattice.BosNode->Next, lattice.BestResult[0]);
  EXPECT_EQ(lattice.BestResult[2]->Next, lattice.EosNode);
  // LinkBestPath sets Next only along the path, so every node off it keeps a null Next; Link sets
  // EPos from BPos and RLength.
  for (auto* node : AllNodes(lattice)) {
    bool on_path = std::find(lattice.BestResult.begin(), lattice.BestResult.end(), node) !=
                   lattice.BestResult.end();
    EXPECT_EQ(node->IsBest, on_path || node == lattice.EosNode) << Utf8(node->Surface);
    if (!node->IsBest) {
      EXPECT_EQ(node->Next, nullptr) << Utf8(node->Surface);
    }
    EXPECT_EQ(node->EPos, node->BPos + node->RLength);
  }
}

TEST_F(ViterbiTest, WhitespaceAroundWordsIsInNoNode) {
  // EOS sits at 2, where the word ends: DoViterbi steps back from the text's length to the last
  // position that has an end list.
  Lattice trailing = Parse(u"東京  ");
  EXPECT_EQ(Surfaces(trailing), std::vector<std::string>{"東京"});
  EXPECT_EQ(trailing.EosNode->BPos, 2);
  EXPECT_EQ(trailing.EosNode->EPos, 2);

  Lattice leading = Parse(u"  東京");
  ASSERT_EQ(leading.BestResult.size(), 1u);
  const MeCabIpaDicNode& word = *leading.BestResult[0];
  EXPECT_EQ(word.Surface, u"東京");
  EXPECT_EQ(word.BPos, 0);
  // RLength counts the two spaces before the word as well, while NodeLength and Surface cover only
  // the word itself.
  EXPECT_EQ(word.RLength, 4);
  EXPECT_EQ(word.NodeLength, 2);
  // No lookup inside the whitespace.
  EXPECT_EQ(leading.BeginNodeList[1], nullptr);
}

TEST_F(ViterbiTest, EqualTotalsGoToTheLeftNodeMetFirst) {
  Testing::DictionarySource source = Testing::SmallSource();
  // A matrix of just its header leaves the word costs to decide, so a+b (10 + 10) ties with ab
  // (20).
  source.matrix_def = "4 4\n";
  source.words_csv =
      "a,1,1,10,名詞,一般,*,*,*,*,a,A1,A1\n"
      "a,1,2,10,名詞,一般,*,*,*,*,a,A2,A2\n"
      "b,1,1,10,名詞,一般,*,*,*,*,b,B,B\n"
      "ab,1,1,20,名詞,一般,*,*,*,*,ab,AB,AB\n"
      "c,1,1,0,名詞,一般,*,*,*,*,c,C,C\n";
  auto tagger = Testing::CreateTagger(source);
  auto words = tagger->Parse(u"abc");
  ASSERT_EQ(words.size(), 3u);
  // Of the two a's, which began at the same position, the one made first.
  EXPECT_EQ(words[0].GetFeatureAt(7), u"A1");
  // Of a+b and ab, which tie before c, the one that began later.
  EXPECT_EQ(words[1].GetFeatureAt(7), u"B");
  // Link puts each node at the head of the list of its end, so b, linked from position 1, comes
  // before ab, linked from 0, in the list at 2, and the lower index wins the tie.
  EXPECT_EQ(words[2].Prev, &words[1]);
}

TEST_F(ViterbiTest, TotalsAreClampedBelowTheLargestCost) {
  using V = Viterbi<MeCabIpaDicNode>;
  EXPECT_EQ(V::kMaxTotalCost, 9223372034707292160);
  EXPECT_EQ(V::PathCost(V::kMaxTotalCost, 65534), V::kMaxTotalCost);
  // The sum is clamped at kMaxTotalCost: 5 below it plus 5 or 6 gives the maximum, and plus 4
  // gives one below it.
  EXPECT_EQ(V::PathCost(V::kMaxTotalCost - 5, 6), V::kMaxTotalCost);
  EXPECT_EQ(V::PathCost(V::kMaxTotalCost - 5, 5), V::kMaxTotalCost);
  EXPECT_EQ(V::PathCost(V::kMaxTotalCost - 5, 4), V::kMaxTotalCost - 1);
  // Negative sums are not clamped: -5 - 65536 = -65541.
  EXPECT_EQ(V::PathCost(-5, -65536), -65541);
}

TEST_F(ViterbiTest, AllPathsKeepsOneEdgeForEveryConnectedPair) {
  const Connector& connector = tagger_->GetViterbi().GetConnector();
  Lattice lattice = Parse(u"東京都に", LatticeLevelKind::AllPaths);
  for (auto* node : AllNodes(lattice)) {
    std::size_t left_nodes = 0;
    for (auto* l = lattice.EndNodeList[node->BPos]; l != nullptr; l = l->ENext) ++left_nodes;
    std::size_t paths = 0;
    for (auto* path = node->LPath; path != nullptr; path = path->LNext, ++paths) {
      EXPECT_EQ(path->RNode, node);
      // ConnectAllPaths stores the connection cost plus the right node's word cost, and threads
      // each path onto both the right node's LPath and the left node's RPath lists.
      EXPECT_EQ(path->Cost, connector.Cost(*path->LNode, *node) + node->WCost);
      EXPECT_EQ(path->Prob, 0);
      bool in_left_list = false;
      for (auto* p = path->LNode->RPath; p != nullptr; p = p->RNext) in_left_list |= p == path;
      EXPECT_TRUE(in_left_list);
    }
    EXPECT_EQ(paths, left_nodes) << Utf8(node->Surface);
  }
  // The best-only search keeps none.
  Lattice best = Parse(u"東京都に");
  for (auto* node : AllNodes(best)) EXPECT_EQ(node->LPath, nullptr);
}

TEST_F(ViterbiTest, MarginalsFollowTheForwardBackwardScores) {
  Lattice lattice = Parse(u"東京都に住む", LatticeLevelKind::Marginals);
  const double theta = 0.75;
  EXPECT_EQ(lattice.BosNode->Alpha, 0);
  EXPECT_EQ(lattice.BosNode->Prob, 0);
  EXPECT_EQ(lattice.EosNode->Beta, 0);
  EXPECT_EQ(lattice.EosNode->Prob, 1);
  EXPECT_EQ(lattice.Z, lattice.EosNode->Alpha);
  EXPECT_NE(lattice.Z, 0);
  for (auto* node : AllNodes(lattice)) {
    // With only one incoming path LogSumExp never runs, so Alpha is exactly that path's term.
    if (node->LPath != nullptr && node->LPath->LNext == nullptr) {
      const auto* path = node->LPath;
      EXPECT_EQ(node->Alpha, static_cast<float>(-theta * path->Cost + path->LNode->Alpha));
    }
    EXPECT_GE(node->Prob, 0);
    // The small margin above 1 allows for float rounding of exp(Alpha + Beta - Z).
    EXPECT_LE(node->Prob, 1.0001f);
  }
  // Every path begins with exactly one of the words that begin at 0.
  float at_start = 0;
  for (auto* n = lattice.BeginNodeList[0]; n != nullptr; n = n->BNext) at_start += n->Prob;
  EXPECT_NEAR(at_start, 1.0, 1e-4);
}

TEST_F(ViterbiTest, RefusesBadLevelsAndLengths) {
  // Both values fall to the default case of Analyze's switch.
  for (int level : {3, -1}) {
    MeCabParam param;
    param.LatticeLevel = static_cast<LatticeLevelKind>(level);
    try {
      tagger_->ParseToLattice(u"東京", 2, param);
      ADD_FAILURE() << "level " << level;
    } catch (const ArgumentOutOfRangeError& error) {
      EXPECT_EQ(error.ParamName(), "LatticeLevel");
    }
  }
  try {
    tagger_->Parse(u"東京", -1);
    ADD_FAILURE() << "negative length";
  } catch (const ArgumentOutOfRangeError& error) {
    EXPECT_EQ(error.ParamName(), "length");
  }
  // A null text with length 0 is accepted and gives no words; with any other length it is refused.
  EXPECT_THROW(tagger_->Parse(nullptr, 1), ArgumentNullError);
  EXPECT_TRUE(tagger_->Parse(nullptr, 0).empty());
}

}  // namespace
}  // namespace Lexana::Core
