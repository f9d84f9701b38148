/*
 * Tests BuildDoubleArray against std::map oracles. Each case builds the trie and loads it into
 * Core::DoubleArray. It then compares exact and common-prefix searches with the map and checks
 * that non-keys find -1. Finally it walks the layout to confirm the trailing empty units and that
 * every base is positive and distinct. Hand-made sets cover shared prefixes and the edge bytes,
 * random sets cover several sizes and alphabets, and a table covers the input that must be
 * refused.
 */
#include "double_array_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "double_array.h"
#include "error_message.h"

namespace Lexana::Compiler {
namespace {

using Core::DoubleArray;
using Core::PrefixMatch;

// The searches take keys as uint8_t bytes; this views the key's chars that way without copying
// them.
const uint8_t* Bytes(const std::string& key) {
  return reinterpret_cast<const uint8_t*>(key.data());
}

// Builds the trie of `oracle` and checks it against the map: every key, every prefix of a key,
// and the layout rules that the searches rely on.
void CheckTrie(const std::map<std::string, int32_t>& oracle,
               const std::vector<std::string>& misses) {
  std::vector<std::string_view> keys;
  std::vector<int32_t> values;
  for (const auto& [key, value] : oracle) {
    keys.push_back(key);
    values.push_back(value);
  }
  const std::vector<Format::DoubleArrayUnit> units = BuildDoubleArray(keys, values);
  DoubleArray trie;
  // Set takes the size in bytes, as DictionaryView and Lexicon also pass it.
  trie.Set(units.data(), static_cast<uint32_t>(units.size() * sizeof(units[0])));
  // A non-empty string from Validate describes a fault, as Lexicon's Verify also treats it.
  ASSERT_EQ(trie.Validate(UINT32_MAX), "");

  // The array needs at least unit 0, which holds the root's base, plus the trailing empty units.
  ASSERT_GE(units.size(), Format::kTrailingEmptyUnits + 1);
  for (std::size_t i = units.size() - Format::kTrailingEmptyUnits; i < units.size(); ++i) {
    ASSERT_TRUE(units[i].base == 0 && units[i].check == 0) << "unit " << i << " is not empty";
  }

  std::vector<PrefixMatch> results(64);
  for (const auto& [key, value] : oracle) {
    const auto length = static_cast<int32_t>(key.size());
    ASSERT_EQ(trie.ExactMatchSearch(Bytes(key), length), value) << "key " << key;
    // The map is asked for each prefix length from 1 upward, so the matches are expected shortest
    // first. For example, "abc" in the first set expects (1,1), (2,2), (3,3).
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (int32_t n = 1; n <= length; ++n) {
      const auto found = oracle.find(key.substr(0, n));
      if (found != oracle.end()) expected.emplace_back(found->second, n);
    }
    // 64 results is more than enough: the longest key here has 22 bytes.
    const int32_t count = trie.CommonPrefixSearch(Bytes(key), length, results.data(), 64);
    ASSERT_EQ(count, static_cast<int32_t>(expected.size())) << "key " << key;
    for (int32_t i = 0; i < count; ++i) {
      ASSERT_EQ(results[i].Value, expected[i].first) << "key " << key;
      ASSERT_EQ(results[i].Length, expected[i].second) << "key " << key;
    }
  }
  for (const std::string& miss : misses) {
    // Random misses can repeat a key that was also kept, so only keys absent from the map must
    // miss.
    if (oracle.count(miss) == 0) {
      ASSERT_EQ(trie.ExactMatchSearch(Bytes(miss), static_cast<int32_t>(miss.size())), -1)
          << "non-key " << miss;
    }
  }

  // Every node has a base of its own, and none is 0 (the check of empty units).
  std::set<int32_t> bases;
  // A depth-first walk from the root. Units base+1 to base+256 whose check equals the base are the
  // node's children. The end unit at the base itself is not visited.
  std::vector<int32_t> pending = {units[0].base};
  while (!pending.empty()) {
    const int32_t base = pending.back();
    pending.pop_back();
    ASSERT_GT(base, 0);
    // The trie is a tree, so each node is reached once; a failed insert means two nodes share a
    // base.
    ASSERT_TRUE(bases.insert(base).second) << "base " << base << " is shared";
    for (int c = 0; c < 256; ++c) {
      // base + 256 stays inside the array only because of the trailing empty units.
      const auto& unit = units[base + c + 1];
      if (unit.check == static_cast<uint32_t>(base)) pending.push_back(unit.base);
    }
  }
}

TEST(DoubleArrayBuilderTest, SmallSetsWithSharedPrefixesAndEdgeBytes) {
  // Nested keys make nodes that are both an end and a parent. The misses are the empty key, a
  // longer key, a sibling byte, and a first byte with no child.
  CheckTrie({{"a", 1}, {"ab", 2}, {"abc", 3}, {"b", 4}}, {"", "abcd", "ac", "c"});
  // Bytes 0x00 and 0xff use the lowest and highest child slots, b+1 and b+256. A NUL needs the
  // length argument, or the literal would stop before it.
  CheckTrie({{std::string("\x00", 1), 7}, {"\xff", 8}, {std::string("\xff\x00", 2), 9}},
            {"\xfe", std::string("\x00\x00", 2)});
  // The values are stored as -(value + 1): 0 becomes -1, and INT32_MAX becomes -2147483648 through
  // the builder's 64-bit arithmetic.
  CheckTrie({{"x", 0}, {"long key of many bytes", INT32_MAX}}, {"long key", "x "});
  // With no keys, the root gets base 1 and no children, so every search misses.
  CheckTrie({}, {"a", ""});
}

TEST(DoubleArrayBuilderTest, RandomSetsMatchTheirMaps) {
  // A fixed seed makes every run build the same sets.
  std::mt19937 random(20070801);
  for (const int size : {10, 300, 5000}) {
    for (const int alphabet : {2, 26, 256}) {
      std::map<std::string, int32_t> oracle;
      std::vector<std::string> misses;
      std::uniform_int_distribution<int> length(1, 12), byte(0, alphabet - 1);
      std::bernoulli_distribution keep(0.75);
      // Small alphabets start at 'a'; the full alphabet uses every byte, 0 included.
      const int offset = alphabet == 256 ? 0 : 'a';
      while (static_cast<int>(oracle.size()) < size) {
        std::string key(length(random), '\0');
        for (char& c : key) c = static_cast<char>(offset + byte(random));
        // About a quarter of the generated keys become misses.
        if (!keep(random)) {
          misses.push_back(key);
        } else {
          // The size before emplace numbers each new key, so the values are distinct and positive:
          // the third key gets 2 << 8 | 1 = 513. A repeated key leaves the map unchanged.
          oracle.emplace(key, static_cast<int32_t>(oracle.size()) << 8 | 1);
        }
      }
      SCOPED_TRACE("size " + std::to_string(size) + ", alphabet " + std::to_string(alphabet));
      CheckTrie(oracle, misses);
    }
  }
}

TEST(DoubleArrayBuilderTest, RefusesBadInput) {
  const std::vector<int32_t> two = {1, 2};
  const struct {
    std::vector<std::string_view> keys;
    std::vector<int32_t> values;
    std::string message;
  } cases[] = {
      {{"b", "a"}, two, "double array: key 1 does not follow the key before it in byte order"},
      {{"a", "a"}, two, "double array: key 1 does not follow the key before it in byte order"},
      {{"", "a"}, two, "double array: key 0 is empty"},
      {{"a", "b"}, {1, -1}, "double array: key 1 has a negative value"},
      {{"a"}, two, "double array: 1 keys but 2 values"},
      {{"a", "\x80"}, two, "(accepted)"},  // bytes compare as unsigned: in order
  };
  for (const auto& c : cases) {
    // InvalidDataMessage gives "(accepted)" when nothing is thrown, which is how the last case
    // passes.
    EXPECT_EQ(InvalidDataMessage([&] { BuildDoubleArray(c.keys, c.values); }), c.message);
  }
}

}  // namespace
}  // namespace Lexana::Compiler
