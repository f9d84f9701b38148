/*
 * Tests CharDefinition::Parse and ToCharBin on text handed directly to SourceFile. One test checks
 * the records of chosen code units against CharInfo::Make values built by hand. Another reads the
 * count, two name slots and one map word back out of char.bin at computed offsets. The rest check
 * that malformed input fails with a message naming the file and line, and that the category limit
 * holds.
 */
#include "char_definition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dictionary_format.h"
#include "error_message.h"

namespace Lexana::Compiler {

namespace Format = Core::Format;
namespace {

using Core::CharInfo;

CharDefinition Parse(std::string text) {
  SourceFile source("char.def", std::move(text));
  return CharDefinition::Parse(source);
}

// Declaration order fixes the indices used below: DEFAULT 0, SPACE 1, KANJI 2, SYMBOL 3,
// KANJINUMERIC 4. Their type bits are therefore 1, 2, 4, 8 and 16.
constexpr const char* kCategories =
    "# NAME INVOKE GROUP LENGTH\n"
    "DEFAULT 0 1 0  # mandatory\n"
    "SPACE\t0 1 0\n"
    "KANJI 0 0 2\n"
    "SYMBOL 1 1 0\n"
    "KANJINUMERIC 1 1 0\n";

TEST(CharDefinitionTest, RangesGiveTypesDefaultsAndSettings) {
  const CharDefinition chars = Parse(std::string(kCategories) +
                                     "0x0020 SPACE\n"
                                     "0x00D0 SPACE\n"
                                     "0x00C0..0x00FF SYMBOL  # replaces 0x00D0's record\n"
                                     "0x4E00..0x4E05 KANJI\n"
                                     "0x4E00 KANJINUMERIC KANJI\n"
                                     "0x3000..0x303F SYMBOL\n"
                                     "0x3007 SYMBOL KANJINUMERIC\n"
                                     "0xFFF0..0xFFFF SYMBOL\n");
  // Arguments are Make(type bits, default index, length, group, invoke). For example, U+00D0 is
  // first SPACE, but the later SYMBOL range gives it 8, 3, 0, group and invoke. U+4E01 comes only
  // from the KANJI range: 4, 2, length 2, neither flag.
  const struct {
    char16_t code;
    CharInfo expected;
  } cases[] = {
      {0x0000, CharInfo::Make(1, 0, 0, true, false)},  // named by no line: DEFAULT
      {0x000D, CharInfo::Make(1, 0, 0, true, false)},
      {0x0020, CharInfo::Make(2, 1, 0, true, false)},
      {0x00D0, CharInfo::Make(8, 3, 0, true, true)},
      {0x4E00, CharInfo::Make(4 | 16, 4, 0, true, true)},  // the first category is the default
      {0x4E01, CharInfo::Make(4, 2, 2, false, false)},
      {0x4E06, CharInfo::Make(1, 0, 0, true, false)},
      {0x3007, CharInfo::Make(8 | 16, 3, 0, true, true)},
      {0xFFFE, CharInfo::Make(8, 3, 0, true, true)},  // a range past U+FFFE stops there
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chars.At(c.code).Bits(), c.expected.Bits()) << "U+" << std::hex << int(c.code);
  }
  ASSERT_EQ(chars.Categories().size(), 5u);
  EXPECT_EQ(chars.FindCategory("KANJI"), 2u);
  EXPECT_EQ(chars.FindCategory("KANJ"), std::nullopt);
}

TEST(CharDefinitionTest, CharBinHoldsCountNamesAndMap) {
  const CharDefinition chars = Parse(std::string(kCategories) + "0x0020 SPACE\n");
  const std::string bytes = chars.ToCharBin();
  ASSERT_EQ(bytes.size(), Format::CharBinSize(5));
  int32_t count;
  std::memcpy(&count, bytes.data(), 4);
  EXPECT_EQ(count, 5);
  // Name slots are 32 bytes here: DEFAULT is padded by 25 NULs, and KANJINUMERIC, the fifth slot
  // at 4 + 4 * 32, is padded by 20.
  EXPECT_EQ(bytes.substr(4, 32), std::string("DEFAULT") + std::string(25, '\0'));
  EXPECT_EQ(bytes.substr(4 + 4 * 32, 32), std::string("KANJINUMERIC") + std::string(20, '\0'));
  uint32_t space;
  // The map begins after the 4-byte count and five 32-byte names, at 164. Each code unit takes 4
  // bytes, so U+0020 sits at 164 + 128 = 292.
  std::memcpy(&space, bytes.data() + 4 + 5 * 32 + 4 * 0x20, 4);
  EXPECT_EQ(space, CharInfo::Make(2, 1, 0, true, false).Bits());
}

TEST(CharDefinitionTest, RefusesMalformedLinesNamingTheLine) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"DEFAULT 0 1\n", "char.def:1: expected a category line"},
      {"DEFAULT 0 2 0\n", "char.def:1: category DEFAULT: INVOKE and GROUP must be 0 or 1"},
      {"DEFAULT 0 1 16\n",
       "char.def:1: category DEFAULT: INVOKE and GROUP must be 0 or 1, "
       "LENGTH 0 to 15"},
      {"DEFAULT 0 1 0\nDEFAULT 0 1 0\n", "char.def:2: category DEFAULT is declared twice"},
      {"DEFAULT 0 1 0\n" + std::string(32, 'A') + " 0 1 0\n", "char.def:2: category name"},
      {"DEFAULT 0 1 0\n0x0020 SPACE\n", "char.def:2: unknown category SPACE"},
      {"DEFAULT 0 1 0\n0x0020\n", "char.def:2: code range without a category"},
      {"DEFAULT 0 1 0\n0x10000 DEFAULT\n", "char.def:2: bad code range \"0x10000\""},
      {"DEFAULT 0 1 0\n0xZZ DEFAULT\n", "char.def:2: bad code range"},
      {"DEFAULT 0 1 0\n0x0030..0x0020 DEFAULT\n", "char.def:2: code range \"0x0030..0x0020\" ends"},
      {"SPACE 0 1 0\n", "char.def: the category DEFAULT is not declared"},
  };
  for (const auto& c : cases) {
    // Only the message prefix is compared, so a case can stop before the later part of a message,
    // such as the byte limit in the long-name case.
    EXPECT_EQ(InvalidDataMessage([&] { Parse(c.text); }).substr(0, c.message.size()), c.message)
        << c.text;
  }
}

TEST(CharDefinitionTest, AllowsEighteenCategoriesAndNoMore) {
  std::string text = "DEFAULT 0 1 0\n";
  for (int i = 1; i < 18; ++i) text += "C" + std::to_string(i) + " 0 1 0\n";
  EXPECT_EQ(Parse(text).Categories().size(), 18u);
  EXPECT_EQ(InvalidDataMessage([&] { Parse(text + "C18 0 1 0\n"); }),
            "char.def:19: more than 18 categories");
}

}  // namespace
}  // namespace Lexana::Compiler
