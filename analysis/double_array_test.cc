#include "double_array.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace Lexana::Core {
namespace {

using Format::DoubleArrayUnit;
using Format::MakeKeyValue;

// A trie laid out by hand, node by node, so that the searches are tested apart from any
// builder. Bases are chosen by the test; the array keeps 257 empty units past the last one.
class HandTrie {
 public:
  explicit HandTrie(int32_t root_base, std::size_t units = 1024) : units_(units) {
    units_[0].base = root_base;
  }
  // Gives node `parent` the child `byte`, whose own base is `child`.
  HandTrie& Child(int32_t parent, uint8_t byte, int32_t child) {
    units_[parent + byte + 1] = {child, static_cast<uint32_t>(parent)};
    return *this;
  }
  HandTrie& Terminal(int32_t node, int32_t value) {
    units_[node] = {-value - 1, static_cast<uint32_t>(node)};
    return *this;
  }
  DoubleArrayUnit& Unit(std::size_t index) { return units_[index]; }
  void Resize(std::size_t units) { units_.resize(units); }
  DoubleArray View() const {
    DoubleArray trie;
    trie.Set(units_.data(), static_cast<uint32_t>(units_.size() * sizeof(DoubleArrayUnit)));
    return trie;
  }

 private:
  std::vector<DoubleArrayUnit> units_;
};

constexpr int32_t kA = MakeKeyValue(0, 2);     // "a"
constexpr int32_t kAb = MakeKeyValue(2, 1);    // "ab"
constexpr int32_t kAbc = MakeKeyValue(3, 3);   // "abc"
constexpr int32_t kXyz = MakeKeyValue(6, 1);   // "xyz"
constexpr int32_t kLow = MakeKeyValue(7, 1);   // "\x00"
constexpr int32_t kHigh = MakeKeyValue(8, 1);  // "\xff\xff"
constexpr uint32_t kTokens = 9;

// Keys a, ab, abc, xyz, "\x00" and "\xff\xff"; "x", "xy" and "\xff" are inner nodes only.
HandTrie SampleTrie() {
  HandTrie trie(/*root_base=*/1);
  trie.Child(1, 'a', 300).Terminal(300, kA);
  trie.Child(300, 'b', 310).Terminal(310, kAb);
  trie.Child(310, 'c', 320).Terminal(320, kAbc);
  trie.Child(1, 'x', 400).Child(400, 'y', 405).Child(405, 'z', 700).Terminal(700, kXyz);
  trie.Child(1, 0x00, 420).Terminal(420, kLow);
  trie.Child(1, 0xFF, 500).Child(500, 0xFF, 600).Terminal(600, kHigh);
  return trie;
}

const uint8_t* Bytes(std::string_view key) { return reinterpret_cast<const uint8_t*>(key.data()); }

TEST(DoubleArrayTest, ExactMatchSearchFindsWholeKeysOnly) {
  const HandTrie trie = SampleTrie();
  const DoubleArray view = trie.View();
  const struct {
    std::string_view key;
    int32_t expected;
  } cases[] = {
      {"a", kA},
      {"ab", kAb},
      {"abc", kAbc},
      {"xyz", kXyz},
      {std::string_view("\x00", 1), kLow},
      {"\xff\xff", kHigh},
      {"", -1},   // the root is no key
      {"x", -1},  // proper prefixes of keys that are no keys themselves
      {"xy", -1},
      {"\xff", -1},
      {"abcd", -1},  // runs past a leaf
      {"b", -1},
      {"xz", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(view.ExactMatchSearch(Bytes(c.key), static_cast<int32_t>(c.key.size())), c.expected)
        << "key \"" << c.key << "\"";
  }
  EXPECT_EQ(view.ExactMatchSearch(Bytes("abc"), -3), -1) << "a negative length is an empty key";
}

TEST(DoubleArrayTest, CommonPrefixSearchCountsAllAndStoresUpToCapacity) {
  const HandTrie trie = SampleTrie();
  const DoubleArray view = trie.View();
  const struct {
    std::string_view key;
    int32_t capacity;
    int32_t count;
    std::vector<PrefixMatch> stored;
  } cases[] = {
      {"abcd", 8, 3, {{kA, 1}, {kAb, 2}, {kAbc, 3}}},
      {"abcd", 2, 3, {{kA, 1}, {kAb, 2}}},  // counted beyond capacity, shortest stored
      {"abcd", 0, 3, {}},
      {"abc", 8, 3, {{kA, 1}, {kAb, 2}, {kAbc, 3}}},  // the whole key counts
      {"abx", 8, 2, {{kA, 1}, {kAb, 2}}},             // stops at the first byte off the trie
      {"xyzzy", 8, 1, {{kXyz, 3}}},
      {"xy", 8, 0, {}},
      {"", 8, 0, {}},
      {"\xff\xff\xff", 8, 1, {{kHigh, 2}}},
      {"q", 8, 0, {}},
  };
  for (const auto& c : cases) {
    std::vector<PrefixMatch> results(8, PrefixMatch{-7, -7});
    const int32_t count = view.CommonPrefixSearch(Bytes(c.key), static_cast<int32_t>(c.key.size()),
                                                  results.data(), c.capacity);
    EXPECT_EQ(count, c.count) << "key \"" << c.key << "\" capacity " << c.capacity;
    for (std::size_t i = 0; i < results.size(); ++i) {
      const PrefixMatch expected = i < c.stored.size() ? c.stored[i] : PrefixMatch{-7, -7};
      EXPECT_EQ(results[i].Value, expected.Value) << "key \"" << c.key << "\" entry " << i;
      EXPECT_EQ(results[i].Length, expected.Length) << "key \"" << c.key << "\" entry " << i;
    }
  }
}

TEST(DoubleArrayTest, RootThatIsAKeyMatchesTheEmptyKey) {
  HandTrie trie(/*root_base=*/10);
  trie.Terminal(10, kA).Child(10, 'a', 20).Terminal(20, kAb);
  const DoubleArray view = trie.View();
  EXPECT_EQ(view.ExactMatchSearch(Bytes(""), 0), kA);
  PrefixMatch results[4];
  ASSERT_EQ(view.CommonPrefixSearch(Bytes("ab"), 2, results, 4), 2);
  EXPECT_EQ(results[0].Value, kA);
  EXPECT_EQ(results[0].Length, 0);
  EXPECT_EQ(results[1].Value, kAb);
  EXPECT_EQ(results[1].Length, 1);
  ASSERT_EQ(view.CommonPrefixSearch(Bytes("ab"), -1, results, 4), 1);
  EXPECT_EQ(results[0].Length, 0) << "a negative length is an empty key";
}

TEST(DoubleArrayTest, LargestValueSurvivesTheTerminalEncoding) {
  const int32_t largest = MakeKeyValue(Format::kMaxTokenIndex, Format::kMaxTokensPerKey);
  HandTrie trie(/*root_base=*/1);
  trie.Child(1, 'k', 50).Terminal(50, largest);
  EXPECT_EQ(trie.View().ExactMatchSearch(Bytes("k"), 1), largest);
}

TEST(DoubleArrayTest, NegativeBaseOnAPathIsNoMatch) {
  // A child unit with a negative base: the searches must neither match nor read before the
  // first unit (AddressSanitizer would see that read).
  HandTrie trie(/*root_base=*/1);
  trie.Child(1, 'a', -5);
  const DoubleArray view = trie.View();
  EXPECT_EQ(view.ExactMatchSearch(Bytes("a"), 1), -1);
  EXPECT_EQ(view.ExactMatchSearch(Bytes("ab"), 2), -1);
  PrefixMatch results[2];
  EXPECT_EQ(view.CommonPrefixSearch(Bytes("ab"), 2, results, 2), 0);
}

TEST(DoubleArrayTest, ValidateAcceptsASoundTrie) {
  EXPECT_EQ(SampleTrie().View().Validate(kTokens), "");
  // The highest base that still leaves 256 units after it.
  HandTrie edge(/*root_base=*/1, /*units=*/600);
  edge.Child(1, 'a', 600 - 257).Terminal(600 - 257, kA);
  EXPECT_EQ(edge.View().Validate(kTokens), "");
}

TEST(DoubleArrayTest, ValidateFindsFaults) {
  const struct {
    const char* fault;
    void (*breaks)(HandTrie&);
    uint32_t tokens;
    std::string_view message;
  } cases[] = {
      {"token run past the token area", [](HandTrie&) {}, kTokens - 1, "beyond the 8 tokens"},
      {"terminal with a huge token index",
       [](HandTrie& t) { t.Terminal(700, MakeKeyValue(Format::kMaxTokenIndex, 1)); }, kTokens,
       "beyond the 9 tokens"},
      {"root base negative", [](HandTrie& t) { t.Unit(0).base = -1; }, kTokens,
       "root base -1 is out of range"},
      {"root base too close to the end", [](HandTrie& t) { t.Unit(0).base = 1024 - 256; }, kTokens,
       "root base 768 is out of range"},
      {"child base negative", [](HandTrie& t) { t.Child(300, 'q', -2); }, kTokens,
       "leads to the base -2"},
      {"child base too close to the end", [](HandTrie& t) { t.Child(405, 'z', 800); }, kTokens,
       "leads to the base 800"},
      {"fewer than 257 units", [](HandTrie& t) { t.Resize(256); }, kTokens,
       "256 units, fewer than 257"},
      {"no units at all", [](HandTrie& t) { t.Resize(0); }, kTokens, "fewer than 257"},
  };
  for (const auto& c : cases) {
    HandTrie trie = SampleTrie();
    c.breaks(trie);
    const std::string message = trie.View().Validate(c.tokens);
    EXPECT_NE(message.find(c.message), std::string::npos)
        << c.fault << ": got \"" << message << "\"";
  }
}

TEST(DoubleArrayTest, ValidateRefusesAPartialUnit) {
  const HandTrie trie = SampleTrie();
  DoubleArray view;
  view.Set(trie.View().Units(), trie.View().Size() - 3);
  EXPECT_NE(view.Validate(kTokens).find("not a whole number of units"), std::string::npos);
}

}  // namespace
}  // namespace Lexana::Core
