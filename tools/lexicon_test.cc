/*
 * Tests Lexicon from start to finish. Rows come from in-memory SourceFiles, are compiled, and are
 * read back through DictionaryView. Rows rebuilds each token, together with its key, by searching
 * the trie for keys it is given. The cases cover header fields, key byte order and row order
 * within a key, feature offsets, POS ids with and without rules, row errors reported as file:line
 * messages, and the limit of 255 tokens per key.
 */
#include "lexicon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictionary_view.h"
#include "error_message.h"

namespace Lexana::Compiler {
namespace {

struct Row {
  std::string key;
  uint16_t lc, rc, pos_id;
  int16_t cost;
  std::string feature;
};

// The rows of a compiled dictionary in token order, each with the key whose run holds it.
std::vector<Row> Rows(const DictionaryView& view, const std::vector<std::string>& keys) {
  // Rows are indexed by token position. A token whose key is not passed stays default, so the
  // comparison with the expected rows catches it.
  std::vector<Row> rows(view.Tokens().size());
  for (const std::string& key : keys) {
    const int32_t value = view.Trie().ExactMatchSearch(reinterpret_cast<const uint8_t*>(key.data()),
                                                       static_cast<int32_t>(key.size()));
    if (value < 0) ADD_FAILURE() << "no key " << key;
    // The value yields the run's first token and its count; the value >= 0 guard adds nothing for
    // a missing key.
    for (uint32_t i = 0; value >= 0 && i < Format::KeyTokenCount(value); ++i) {
      const Core::Token& token = view.Tokens()[Format::KeyTokenIndex(value) + i];
      rows[Format::KeyTokenIndex(value) + i] = {key,          token.LcAttr,
                                                token.RcAttr, token.PosId,
                                                token.WCost,  std::string(view.Feature(token))};
      // Lexicon never sets Compound, so it keeps the zero of the value-initialized token.
      EXPECT_EQ(token.Compound, 0u);
    }
  }
  return rows;
}

// Equality and PrintTo let EXPECT_EQ compare vectors of Row and print any row that differs.
bool operator==(const Row& a, const Row& b) {
  return a.key == b.key && a.lc == b.lc && a.rc == b.rc && a.pos_id == b.pos_id &&
         a.cost == b.cost && a.feature == b.feature;
}
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.key << "," << row.lc << "," << row.rc << "," << row.pos_id << "," << row.cost << ","
       << row.feature;
}

TEST(LexiconTest, CompilesKeysInByteOrderAndTokensInSourceOrder) {
  // The expected rows show 38 for features starting with 名詞 and 4 for those starting with 記号.
  SourceFile rules_source("pos-id.def", "名詞,* 38\n記号,* 4\n");
  const PosIdRules rules = PosIdRules::Parse(rules_source);
  // Left ids may run from 0 to 3 and right ids from 0 to 4; the row 東,3,4 uses both maxima.
  Lexicon lexicon(/*l_size=*/5, /*r_size=*/4, &rules);
  // The file has a blank line, a CRLF ending, a quoted key containing a comma, and a field with a
  // bare quote.
  SourceFile first("A.csv",
                   "東京,1,2,300,名詞,固有名詞,*\n"
                   "\n"
                   "東,3,4,-5,名詞,一般\r\n"
                   "\"a,b\",0,0,7,記号,\"x,y\",q\"r\n");
  // The second file repeats both keys with the extreme costs, so their runs mix rows from two
  // files.
  SourceFile second("B.csv", "東京,0,1,-32768,名詞,二\n東,3,0,32767,名詞,*\n");
  lexicon.AddRows(first);
  lexicon.AddRows(second);
  const std::string bytes = lexicon.Compile(Format::kSystemDictionary);

  const DictionaryView view(bytes);
  const Format::DictionaryHeader& header = view.Header();
  EXPECT_EQ(header.version, 102u);
  EXPECT_EQ(header.dic_type, 0u);
  EXPECT_EQ(header.lex_size, 5u);
  EXPECT_EQ(header.l_size, 5u);
  EXPECT_EQ(header.r_size, 4u);
  EXPECT_EQ(header.reserved, 0u);
  // char_set holds 32 bytes: "UTF-8" followed by NUL padding.
  EXPECT_EQ(std::string(header.char_set, 32), "UTF-8" + std::string(27, '\0'));
  EXPECT_EQ(view.Trie().Validate(5), "");

  // "a,b" < 東 < 東京 in bytes; 東's and 東京's tokens keep the order of the rows.
  const std::vector<Row> expected = {
      {"a,b", 0, 0, 4, 7, "記号,\"x,y\",q\"\"r"}, {"東", 3, 4, 38, -5, "名詞,一般"},
      {"東", 3, 0, 38, 32767, "名詞,*"},          {"東京", 1, 2, 38, 300, "名詞,固有名詞,*"},
      {"東京", 0, 1, 38, -32768, "名詞,二"},
  };
  EXPECT_EQ(Rows(view, {"a,b", "東", "東京"}), expected);
  // Feature strings follow one another in token order, each ended by a NUL.
  EXPECT_EQ(view.Tokens()[0].Feature, 0u);
  // The second token's offset is the first feature's length plus its NUL.
  EXPECT_EQ(view.Tokens()[1].Feature, expected[0].feature.size() + 1);
  EXPECT_EQ(header.f_size, view.Features().size());
  EXPECT_EQ(view.Features().back(), '\0');
}

TEST(LexiconTest, WithoutRulesEveryPosIdIsZero) {
  Lexicon lexicon(2, 2, nullptr);
  SourceFile source("u.def", "SPACE,1,1,8903,記号,空白\n");
  lexicon.AddRows(source);
  const std::string bytes = lexicon.Compile(Format::kUnknownDictionary);
  const DictionaryView view(bytes);
  // The unknown dictionary's type is 2, where the system dictionary's was 0.
  EXPECT_EQ(view.Header().dic_type, 2u);
  EXPECT_EQ(Rows(view, {"SPACE"}), (std::vector<Row>{{"SPACE", 1, 1, 0, 8903, "記号,空白"}}));
}

TEST(LexiconTest, RefusesBadRowsNamingFileAndLine) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"a,1,1,1\n",
       "x.csv:1: expected KEY,LEFT_ID,RIGHT_ID,COST and at least one feature, "
       "found 4 field(s)"},
      {",1,1,1,名詞\n", "x.csv:1: the key is empty"},
      {"a,1,1,1,名詞\nb,3,1,1,名詞\n",
       "x.csv:2: left context id \"3\" is not a number from 0 to 2"},
      {"a,1,4,1,名詞\n", "x.csv:1: right context id \"4\" is not a number from 0 to 3"},
      {"a,-1,1,1,名詞\n", "x.csv:1: left context id \"-1\" is not a number from 0 to 2"},
      {"a,1,1,40000,名詞\n", "x.csv:1: cost \"40000\" is not a number from -32768 to 32767"},
      {"a,1,1,,名詞\n", "x.csv:1: cost \"\" is not a number from -32768 to 32767"},
      {"a,1,1,1,動詞\n", "x.csv:1: no part-of-speech id rule matches the features"},
      {"a,1,1,1,\"名詞\n", "x.csv:1: field 5 has no closing quote"},
  };
  SourceFile rules_source("pos-id.def", "名詞 0\n");
  const PosIdRules rules = PosIdRules::Parse(rules_source);
  for (const auto& c : cases) {
    // A fresh Lexicon for each case keeps earlier rows out of the next case.
    Lexicon lexicon(/*l_size=*/4, /*r_size=*/3, &rules);
    SourceFile source("x.csv", c.text);
    EXPECT_EQ(InvalidDataMessage([&] { lexicon.AddRows(source); }), c.message);
  }
}

TEST(LexiconTest, AKeyTakesAtMost255Tokens) {
  std::string rows;
  // 255 rows of the key k, with costs 0 to 254, reach the limit exactly.
  for (int i = 0; i < 255; ++i) rows += "k,0,0," + std::to_string(i) + ",f\n";
  Lexicon full(1, 1, nullptr);
  SourceFile full_source("k.csv", rows);
  full.AddRows(full_source);
  const std::string bytes = full.Compile(Format::kSystemDictionary);
  // The one value holds first index 0 and count 255.
  EXPECT_EQ(DictionaryView(bytes).Trie().ExactMatchSearch(reinterpret_cast<const uint8_t*>("k"), 1),
            Format::MakeKeyValue(0, 255));

  Lexicon over(1, 1, nullptr);
  SourceFile first("k.csv", rows);
  // The 256th k row is the second line of l.csv. The stable sort places it after k.csv's 255 rows,
  // so that is the line the message names.
  SourceFile second("l.csv", "other,0,0,0,f\nk,0,0,0,f\n");
  over.AddRows(first);
  over.AddRows(second);
  EXPECT_EQ(InvalidDataMessage([&] { over.Compile(Format::kSystemDictionary); }),
            "l.csv:2: the key \"k\" has more than 255 tokens");
}

}  // namespace
}  // namespace Lexana::Compiler
