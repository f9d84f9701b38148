/*
 * Tests a node made by hand, with its feature bytes set directly, on two roads to its fields: a
 * quote-free UTF-8 row split on its bytes and decoded one field at a time, and a whole decoded
 * feature split as CSV. The tests check that both roads give the same fields, that reads come from
 * the caches once made, and that copies and the text forms behave.
 */
#include "mecab_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "errors.h"
#include "mecab_ipadic_tagger.h"
#include "str_utils.h"

namespace Lexana {
namespace {

using Specialized::MeCabIpaDicNode;

// The node keeps only the pointer to `feature`, so those bytes must stay alive until a field or
// the feature is first read.
MeCabIpaDicNode NodeWithFeature(const char* feature) {
  MeCabIpaDicNode node;
  node.Surface = u"東京";
  node.FeatureData = feature;
  node.Encoding = &Core::Encoding::Utf8();
  return node;
}

TEST(MeCabNodeTest, GetFeatureAtGivesFieldsAndEmptyPastTheLast) {
  const MeCabIpaDicNode known =
      NodeWithFeature("名詞,固有名詞,地域,一般,*,*,東京,トウキョウ,トーキョー");
  const MeCabIpaDicNode unknown = NodeWithFeature("名詞,一般,*,*,*,*,*");
  const MeCabIpaDicNode bos;
  // The known row has 9 fields and the unknown row 7, so index 9, INT32_MAX and 7 fall past the
  // end and give empty. `bos` has no FeatureData, so its field count is 0.
  const struct {
    const MeCabIpaDicNode* node;
    int32_t index;
    std::u16string_view expected;
  } cases[] = {
      {&known, 0, u"名詞"}, {&known, 7, u"トウキョウ"}, {&known, 8, u"トーキョー"},
      {&known, 9, u""},     {&known, INT32_MAX, u""},   {&unknown, 6, u"*"},
      {&unknown, 7, u""},   {&unknown, 8, u""},         {&bos, 0, u""},
      {&bos, 100, u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.node->GetFeatureAt(c.index), c.expected) << "index " << c.index;
  }
  EXPECT_EQ(known.Feature(), u"名詞,固有名詞,地域,一般,*,*,東京,トウキョウ,トーキョー");
  EXPECT_EQ(bos.Feature(), std::nullopt);
}

TEST(MeCabNodeTest, NegativeIndexFailsAndLeavesTheCacheUsable) {
  const MeCabIpaDicNode node = NodeWithFeature("a,b");
  // The past-the-end test runs first, but -1 is below even a field count of 0, so a node without
  // feature throws too.
  EXPECT_THROW(node.GetFeatureAt(-1), OutOfRangeError);
  EXPECT_THROW(MeCabIpaDicNode().GetFeatureAt(-1), OutOfRangeError);
  EXPECT_EQ(node.GetFeatureAt(1), u"b");
}

// The quoted field keeps this row off the byte split: the whole feature is decoded at once, so
// later byte changes are not seen.
TEST(MeCabNodeTest, FeatureIsDecodedOnceAndCopiesStayReadable) {
  std::string feature = "x,\"y,z\"";
  MeCabIpaDicNode node = NodeWithFeature(feature.c_str());
  std::u16string_view first = node.GetFeatureAt(1);
  EXPECT_EQ(first, u"y,z");
  // Later reads come from the cache, not from the bytes.
  feature[0] = 'Q';
  EXPECT_EQ(node.GetFeatureAt(0), u"x");
  EXPECT_EQ(node.GetFeatureAt(1).data(), first.data());
  // A copy of a node made by hand decodes again on its own.
  MeCabIpaDicNode copy = node;
  node = MeCabIpaDicNode();
  EXPECT_EQ(copy.GetFeatureAt(0), u"Q");
}

TEST(MeCabNodeTest, FieldsAreThoseOfTheSplitOfTheDecodedFeature) {
  std::string many_fields;
  // 70 fields is more than the 63 that the byte split takes, so this row goes the other road.
  for (int i = 0; i < 70; ++i) many_fields += "f" + std::to_string(i) + ",";
  const std::string rows[] = {
      "",
      ",",
      "名詞,固有名詞,地域,一般,*,*,東京,トウキョウ,トーキョー",
      "a,,b,",
      "\xE6\x9D,\xE6,x\xFF\xED\xA0\x80,\xF0\x9F\x98\x80",  // ill-formed next to commas
      "x\"y,z\"w,v",                                       // quotes take another road
      "12345678,1234567,123456789,",                       // commas at word ends
      many_fields,
  };
  for (const std::string& row : rows) {
    const MeCabIpaDicNode node = NodeWithFeature(row.c_str());
    const std::vector<std::u16string> fields =
        Core::StrUtils::SplitCsvRow(Core::Encoding::Utf8().GetString(row.data(), row.size()));
    // Reading up to fields.size() inclusive also checks the empty field past the last.
    for (std::size_t i = 0; i <= fields.size(); ++i) {
      const std::u16string expected = i < fields.size() ? fields[i] : u"";
      EXPECT_EQ(node.GetFeatureAt(static_cast<int32_t>(i)), expected) << row << " field " << i;
    }
  }
}

TEST(MeCabNodeTest, FieldsStayReadableOnceOneWasRead) {
  // The bytes may go (the tagger disposed) once a field has been read.
  std::string feature = "名詞,一般,*,*,*,*,東京,トウキョウ,トーキョー";
  const MeCabIpaDicNode node = NodeWithFeature(feature.c_str());
  EXPECT_EQ(node.GetFeatureAt(7), u"トウキョウ");
  // The first split copied the row into the arena, so fields read later come from that copy.
  std::fill(feature.begin(), feature.end(), 'Q');
  EXPECT_EQ(node.GetFeatureAt(0), u"名詞");
  EXPECT_EQ(node.GetFeatureAt(8), u"トーキョー");
  EXPECT_EQ(node.GetFeatureAt(9), u"");
}

TEST(MeCabNodeTest, TextForms) {
  MeCabIpaDicNode bos;
  bos.Stat = MeCabNodeStat::Bos;
  bos.IsBest = true;
  EXPECT_EQ(bos.ToString(),
            u"0 [Surface:BOS][Feature:][BPos:0][EPos:0][RCAttr:0][LCAttr:0][PosId:0]"
            u"[CharType:0][Stat:2][IsBest:True][Alpha:0][Beta:0][Prob:0][Cost:0]");

  MeCabIpaDicNode word = NodeWithFeature("名詞,一般");
  word.Id = 7;
  word.BPos = 1;
  word.EPos = 3;
  word.RCAttr = 1285;
  word.LCAttr = 1284;
  word.PosId = 38;
  word.CharType = 2;
  // Floats print in their shortest round-trip form: -0.1f gives "-0.1" and 1.5e-7f gives
  // "1.5e-07". The Cost lies outside 32 bits.
  word.Alpha = -0.1f;
  word.Beta = 1.5e-7f;
  word.Prob = 0.75f;
  word.Cost = -9000000000;
  EXPECT_EQ(word.ToString(),
            u"7 [Surface:東京][Feature:名詞,一般][BPos:1][EPos:3][RCAttr:1285][LCAttr:1284]"
            u"[PosId:38][CharType:2][Stat:0][IsBest:False][Alpha:-0.1][Beta:1.5e-07]"
            u"[Prob:0.75][Cost:-9000000000]");

  MeCabIpaDicNode eos;
  eos.Stat = MeCabNodeStat::Eos;
  MeCabPath<MeCabIpaDicNode> path;
  path.Cost = -434;
  path.LNode = &bos;
  path.RNode = &eos;
  EXPECT_EQ(path.ToString(),
            u"[Cost:-434][Prob:0][LNode:" + bos.ToString() + u"][RNode;" + eos.ToString() + u"]");
}

}  // namespace
}  // namespace Lexana
