// The compiled sys.dic and unk.dic of the built-in dictionary: headers, every key of the trie,
// every token, and the searches the analyser makes on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "dictionary_view.h"
#include "source_file.h"

namespace Lexana::Compiler {
namespace {

// Views a string's UTF-8 bytes as the unsigned bytes that the trie searches take.
const uint8_t* Bytes(std::string_view text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// Fields are separated by commas, so a feature with no comma still counts as one field.
std::size_t FieldCount(std::string_view feature) {
  return std::count(feature.begin(), feature.end(), ',') + 1;
}

// Every key of a trie with its value, found by walking all nodes from the root.
std::map<std::string, int32_t> EnumerateKeys(const Core::DoubleArray& trie) {
  // Depth-first with an explicit stack, starting from the root whose base is in unit 0. The
  // std::map sorts keys whatever the visiting order.
  std::map<std::string, int32_t> keys;
  std::vector<std::pair<int32_t, std::string>> pending = {{trie.Units()[0].base, ""}};
  while (!pending.empty()) {
    const auto [base, key] = pending.back();
    pending.pop_back();
    const Format::DoubleArrayUnit& own = trie.Units()[base];
    // The unit at `base` itself, checked back to `base`, ends a key. Its negative base holds the
    // value, so base -1 gives value 0.
    if (own.check == static_cast<uint32_t>(base) && own.base < 0) keys[key] = -own.base - 1;
    for (int c = 0; c < 256; ++c) {
      // The child for byte c sits at base + c + 1 and belongs to this node only if its check
      // equals base.
      const Format::DoubleArrayUnit& unit = trie.Units()[base + c + 1];
      if (unit.check == static_cast<uint32_t>(base)) {
        pending.emplace_back(unit.base, key + static_cast<char>(c));
      }
    }
  }
  return keys;
}

// Checks the header and that the keys' token runs cover every token exactly once.
void CheckCoverage(const DictionaryView& view, const std::map<std::string, int32_t>& keys) {
  // Counts how many keys claim each token, using the index and count packed into each key's value.
  // Every count must be exactly one.
  std::vector<int> owners(view.Tokens().size());
  for (const auto& [key, value] : keys) {
    for (uint32_t i = 0; i < Format::KeyTokenCount(value); ++i) {
      // A failed assertion returns only from this helper, and the calling test goes on.
      ASSERT_LT(Format::KeyTokenIndex(value) + i, owners.size()) << key;
      ++owners[Format::KeyTokenIndex(value) + i];
    }
  }
  EXPECT_EQ(std::count(owners.begin(), owners.end(), 1), static_cast<long>(owners.size()))
      << "a token in no key or in two";
}

void CheckHeader(const DictionaryView& view, uint32_t dic_type, uint32_t lex_size) {
  const Format::DictionaryHeader& header = view.Header();  // magic and sizes: DictionaryView
  EXPECT_EQ(header.dic_type, dic_type);
  EXPECT_EQ(header.lex_size, lex_size);
  EXPECT_EQ(header.l_size, 1316u);
  EXPECT_EQ(header.r_size, 1316u);
  EXPECT_EQ(std::string(header.char_set), "UTF-8");
  // An empty message from Validate is taken as a passing trie. Both sizes of 1316 match
  // matrix.bin's context ids.
  EXPECT_EQ(view.Trie().Validate(lex_size), "");
}

class DictionariesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Both files are read once for the whole suite and freed in TearDownTestSuite.
    sys_bytes_ = new std::string(ReadWholeFile(TAVEL_DICTIONARY_DIR "/sys.dic"));
    unk_bytes_ = new std::string(ReadWholeFile(TAVEL_DICTIONARY_DIR "/unk.dic"));
  }
  static void TearDownTestSuite() {
    delete sys_bytes_;
    delete unk_bytes_;
  }
  static std::string* sys_bytes_;
  static std::string* unk_bytes_;
};
std::string* DictionariesTest::sys_bytes_ = nullptr;
std::string* DictionariesTest::unk_bytes_ = nullptr;

TEST_F(DictionariesTest, SystemDictionaryHoldsEveryWordOnce) {
  const DictionaryView sys(*sys_bytes_);
  CheckHeader(sys, Format::kSystemDictionary, 392126);
  const std::map<std::string, int32_t> keys = EnumerateKeys(sys.Trie());
  // The 325871 keys hold 392126 tokens, since one key carries from 1 to 20 tokens.
  EXPECT_EQ(keys.size(), 325871u);
  uint32_t fewest = 255, most = 0;
  for (const auto& [key, value] : keys) {
    fewest = std::min(fewest, Format::KeyTokenCount(value));
    most = std::max(most, Format::KeyTokenCount(value));
  }
  EXPECT_EQ(fewest, 1u);
  EXPECT_EQ(most, 20u);
  CheckCoverage(sys, keys);
  std::size_t bad_features = 0;
  for (const Core::Token& token : sys.Tokens()) {
    // System tokens have nine feature fields, and only the first five bad ones are reported.
    if (FieldCount(sys.Feature(token)) != 9 && ++bad_features <= 5) {
      ADD_FAILURE() << "feature " << sys.Feature(token);
    }
  }
  EXPECT_EQ(bad_features, 0u);
}

TEST_F(DictionariesTest, SearchesOnTheSystemDictionary) {
  const DictionaryView sys(*sys_bytes_);
  const Core::DoubleArray& trie = sys.Trie();
  Core::PrefixMatch results[8];
  const std::string_view tokyo_to_ni = "東京都に";
  // Lengths are in UTF-8 bytes, three per character here. Of the 12 bytes, only the first
  // character (3) and the first two (6) are keys.
  ASSERT_EQ(trie.CommonPrefixSearch(Bytes(tokyo_to_ni), 12, results, 8), 2);
  EXPECT_EQ(results[0].Length, 3);
  EXPECT_EQ(Format::KeyTokenCount(results[0].Value), 8u);
  EXPECT_EQ(results[1].Length, 6);
  EXPECT_EQ(Format::KeyTokenCount(results[1].Value), 1u);

  // 日, 日本 and 日本人 are all keys: the two shortest are stored, all three counted.
  const std::string_view nihonjin = "日本人";
  ASSERT_EQ(trie.CommonPrefixSearch(Bytes(nihonjin), 9, results, 2), 3);
  EXPECT_EQ(results[0].Length, 3);
  EXPECT_EQ(results[1].Length, 6);
  // The exact search over all 9 bytes finds the longest of the three keys.
  EXPECT_GE(trie.ExactMatchSearch(Bytes(nihonjin), 9), 0);

  // A result of -1 means no key. The empty key, 2 bytes stopping inside a character, and a prefix
  // that is not itself a key all give it.
  EXPECT_EQ(trie.ExactMatchSearch(Bytes(""), 0), -1);
  EXPECT_EQ(trie.ExactMatchSearch(Bytes(tokyo_to_ni), 2), -1) << "part of a character";
  EXPECT_EQ(trie.ExactMatchSearch(Bytes(tokyo_to_ni), 9), -1) << "東京都 only leads to keys";
}

TEST_F(DictionariesTest, UnknownWordDictionaryHasTheCategoriesTokens) {
  const DictionaryView unk(*unk_bytes_);
  CheckHeader(unk, Format::kUnknownDictionary, 40);
  const std::map<std::string, int32_t> keys = EnumerateKeys(unk.Trie());
  // The keys are char.bin's category names, and their counts add up to 40, the lex_size checked
  // above.
  const std::map<std::string, uint32_t> expected = {
      {"DEFAULT", 1},      {"SPACE", 1}, {"KANJI", 6},    {"SYMBOL", 1},
      {"NUMERIC", 1},      {"ALPHA", 6}, {"HIRAGANA", 7}, {"KATAKANA", 6},
      {"KANJINUMERIC", 1}, {"GREEK", 5}, {"CYRILLIC", 5}};
  std::map<std::string, uint32_t> counts;
  for (const auto& [key, value] : keys) counts[key] = Format::KeyTokenCount(value);
  EXPECT_EQ(counts, expected);
  CheckCoverage(unk, keys);
  // Unknown-word tokens have seven feature fields, two fewer than system tokens.
  for (const Core::Token& token : unk.Tokens()) {
    EXPECT_EQ(FieldCount(unk.Feature(token)), 7u) << unk.Feature(token);
  }
}

}  // namespace
}  // namespace Lexana::Compiler
