/*
 * Tests name lookup, round trips through all seven encodings, replacement of ill-formed input and
 * unpaired surrogates, and the per-unit offsets of GetBytesWithOffsets. Each test loops over a
 * table of cases that pairs an encoding name with the expected bytes, units or offsets. The
 * encoding's name goes into each failure message so the failing case can be identified.
 */
#include "encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Lexana::Core {
namespace {

// Takes int literals so tables can mix hex values and character literals like '?'.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  return std::vector<uint8_t>(values.begin(), values.end());
}

// Besides exact and mixed-case names, near misses must give null: a missing hyphen, an unlisted LE
// suffix, other charsets, the empty name and a trailing space.
TEST(EncodingTest, FromNameMatchesTheSevenNamesIgnoringCase) {
  const struct {
    std::u16string_view name;
    int32_t code_page;  // 0: no encoding
  } cases[] = {
      {u"utf-16", 1200},    {u"UTF-16BE", 1201},    {u"utf-16be", 1201},
      {u"uTf-16Be", 1201},  {u"utf-32", 12000},     {u"UTF-32BE", 12001},
      {u"US-ASCII", 20127}, {u"iso-8859-1", 28591}, {u"UTF-8", 65001},
      {u"utf-8", 65001},    {u"UTF8", 0},           {u"utf-16LE", 0},
      {u"EUC-JP", 0},       {u"Shift_JIS", 0},      {u"", 0},
      {u"utf-8 ", 0},
  };
  for (const auto& c : cases) {
    const Encoding* encoding = Encoding::FromName(c.name);
    if (c.code_page == 0) {
      // Narrows the name unit by unit for the message, which works because every name here is
      // ASCII.
      EXPECT_EQ(encoding, nullptr) << std::string(c.name.begin(), c.name.end());
    } else {
      ASSERT_NE(encoding, nullptr) << std::string(c.name.begin(), c.name.end());
      EXPECT_EQ(encoding->CodePage(), c.code_page);
    }
  }
  // The narrow overload returns the same singleton pointer, because encodings are compared by
  // identity.
  EXPECT_EQ(Encoding::FromName(std::string_view("Utf-8")), &Encoding::Utf8());
}

TEST(EncodingTest, EncodesAndDecodesEveryEncoding) {
  // The last character is the pair D83D DE00. The UTF-16 rows therefore hold five units in ten
  // bytes, while the UTF-32 rows hold four characters in sixteen bytes.
  const std::u16string text = u"A\u00E9\u6771\U0001F600";  // 1, 2, 3 and 4 UTF-8 bytes
  const struct {
    std::u16string_view name;
    std::vector<uint8_t> bytes;
    std::u16string decoded;
  } cases[] = {
      {u"utf-8", Bytes({0x41, 0xC3, 0xA9, 0xE6, 0x9D, 0xB1, 0xF0, 0x9F, 0x98, 0x80}), text},
      {u"utf-16", Bytes({0x41, 0, 0xE9, 0, 0x71, 0x67, 0x3D, 0xD8, 0x00, 0xDE}), text},
      {u"utf-16BE", Bytes({0, 0x41, 0, 0xE9, 0x67, 0x71, 0xD8, 0x3D, 0xDE, 0x00}), text},
      {u"utf-32", Bytes({0x41, 0, 0, 0, 0xE9, 0, 0, 0, 0x71, 0x67, 0, 0, 0x00, 0xF6, 0x01, 0}),
       text},
      {u"utf-32BE", Bytes({0, 0, 0, 0x41, 0, 0, 0, 0xE9, 0, 0, 0x67, 0x71, 0, 0x01, 0xF6, 0x00}),
       text},
      // A character the encoding cannot hold becomes one '?', a surrogate pair included.
      {u"us-ascii", Bytes({0x41, '?', '?', '?'}), u"A???"},
      {u"iso-8859-1", Bytes({0x41, 0xE9, '?', '?'}), u"A\u00E9??"},
  };
  for (const auto& c : cases) {
    // Dereferenced without a check because every name in the table is one FromName accepts.
    const Encoding& encoding = *Encoding::FromName(c.name);
    std::vector<uint8_t> bytes;
    encoding.GetBytes(text, bytes);
    EXPECT_EQ(bytes, c.bytes) << encoding.Name();
    // Unicode kinds must give back the original text. ASCII and Latin-1 give back the lossy text,
    // with '?' where a character was replaced.
    EXPECT_EQ(encoding.GetString(bytes.data(), bytes.size()), c.decoded) << encoding.Name();
  }
}

// Expected UTF-8 results use one U+FFFD per byte for overlong, surrogate and above-range
// sequences, but only one for a sequence cut short.
TEST(EncodingTest, IllFormedInputDecodesToReplacementCharacters) {
  const struct {
    std::u16string_view name;
    std::vector<uint8_t> bytes;
    std::u16string expected;
  } cases[] = {
      {u"utf-8", Bytes({0x80}), u"\uFFFD"},                          // stray continuation
      {u"utf-8", Bytes({0xC0, 0xAF}), u"\uFFFD\uFFFD"},              // overlong lead
      {u"utf-8", Bytes({0xE6, 0x9D}), u"\uFFFD"},                    // cut short at the end
      {u"utf-8", Bytes({0xE6, 0x9D, 0x41}), u"\uFFFDA"},             // cut short by a letter
      {u"utf-8", Bytes({0xED, 0xA0, 0x80}), u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {u"utf-8", Bytes({0xE0, 0x80, 0x80}), u"\uFFFD\uFFFD\uFFFD"},  // overlong, three bytes
      {u"utf-8", Bytes({0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}), u"\u0800\uFFFF"},  // the ends
      {u"utf-8", Bytes({0xF4, 0x90, 0x80, 0x80}), u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // > U+10FFFF
      {u"utf-8", Bytes({0xFF, 0x41}), u"\uFFFDA"},
      {u"utf-16", Bytes({0x00, 0xD8, 0x41, 0x00}), u"\uFFFDA"},  // lone high surrogate
      {u"utf-16", Bytes({0x41, 0x00, 0x42}), u"A\uFFFD"},        // odd byte count
      {u"utf-32", Bytes({0x00, 0x00, 0x11, 0x00}), u"\uFFFD"},   // beyond U+10FFFF
      {u"utf-32", Bytes({0x41, 0, 0, 0, 0x42}), u"A\uFFFD"},
      {u"us-ascii", Bytes({0x41, 0x80, 0xFF}), u"A??"},
      {u"iso-8859-1", Bytes({0xFF}), u"\u00FF"},
  };
  for (const auto& c : cases) {
    const Encoding& encoding = *Encoding::FromName(c.name);
    EXPECT_EQ(encoding.GetString(c.bytes.data(), c.bytes.size()), c.expected)
        << encoding.Name() << " case of " << c.bytes.size() << " bytes";
  }
}

TEST(EncodingTest, UnpairedSurrogatesEncodeAsTheReplacementCharacter) {
  std::vector<uint8_t> bytes;
  // The literal is split because \x consumes every following hex digit, and 'b' is one. Splitting
  // ends the escape at D800.
  Encoding::Utf8().GetBytes(
      u"a\xD800"
      u"b\xDC00",
      bytes);
  // High and low unpaired surrogates alike become EF BF BD.
  EXPECT_EQ(bytes, Bytes({'a', 0xEF, 0xBF, 0xBD, 'b', 0xEF, 0xBF, 0xBD}));
  Encoding::FromName(u"utf-16BE")->GetBytes(u"\xDC00", bytes);
  // In UTF-16BE the lone low surrogate becomes U+FFFD, high byte first.
  EXPECT_EQ(bytes, Bytes({0xFF, 0xFD}));
}

TEST(EncodingTest, OffsetsCountASurrogatePairAtItsFirstUnit) {
  // Split for the same reason as above, so 'b' stays a separate unit after the lone D800.
  const std::u16string text =
      u"a\U0001F600\u6771\xD800"
      u"b";
  const struct {
    std::u16string_view name;
    std::vector<int32_t> offsets;
  } cases[] = {
      {u"utf-8", {0, 1, 5, 5, 8, 11, 12}},
      {u"utf-16", {0, 2, 6, 6, 8, 10, 12}},
      {u"utf-32", {0, 4, 8, 8, 12, 16, 20}},
      {u"us-ascii", {0, 1, 2, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes;
    std::vector<int32_t> offsets;
    Encoding::FromName(c.name)->GetBytesWithOffsets(text, bytes, offsets);
    EXPECT_EQ(offsets, c.offsets) << Encoding::FromName(c.name)->Name();
    // The final offset must equal the encoded length.
    EXPECT_EQ(static_cast<int32_t>(bytes.size()), c.offsets.back());
  }
}

}  // namespace
}  // namespace Lexana::Core
