// The compiled char.bin against the category table of the built-in dictionary, code unit by
// code unit.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "char_info.h"
#include "dictionary_format.h"

namespace {

using Lexana::Core::CharInfo;
namespace Format = Lexana::Core::Format;

// One category of char.bin: its name, the length, group and invoke values given to the records of
// its members, and the code units it claims.
struct Category {
  const char* name;
  uint32_t length;
  bool group, invoke;
  std::vector<std::pair<char16_t, char16_t>> members;  // inclusive ranges
};

// Index order is the file's order. DEFAULT's members are everything not listed elsewhere.
const std::vector<Category>& Table() {
  // A category's index is both its bit in a record's type and its number as default type, so
  // reordering this table changes every expected record.
  static const std::vector<Category> table = {
      {"DEFAULT", 0, true, false, {}},
      {"SPACE", 0, true, false, {{0x0009, 0x000B}, {0x0020, 0x0020}}},
      {"KANJI",
       2,
       false,
       false,
       {{0x2E80, 0x2EF3},
        {0x2F00, 0x2FD5},
        {0x3400, 0x4DB5},
        {0x4E00, 0x9FA5},
        {0xF900, 0xFA2D},
        {0xFA30, 0xFA6A}}},
      {"SYMBOL", 0, true, true, {{0x0021, 0x002F}, {0x003A, 0x0040}, {0x005B, 0x0060},
                                 {0x007B, 0x007E}, {0x00A1, 0x00BF}, {0x2000, 0x206F},
                                 {0x20A0, 0x214F}, {0x2190, 0x23FF}, {0x2460, 0x24FF},
                                 {0x2501, 0x26FE}, {0x2700, 0x297F}, {0x2A00, 0x2BFF},
                                 {0x3000, 0x303F}, {0x3200, 0x32FE}, {0x3300, 0x33FF},
                                 {0xFE30, 0xFE6B}, {0xFF01, 0xFF0F}, {0xFF1A, 0xFF1F},
                                 {0xFF3B, 0xFF40}, {0xFF5B, 0xFF65}, {0xFFE0, 0xFFEF}}},
      {"NUMERIC",
       0,
       true,
       true,
       {{0x0030, 0x0039}, {0x2070, 0x209F}, {0x2150, 0x218F}, {0xFF10, 0xFF19}}},
      {"ALPHA",
       0,
       true,
       true,
       {{0x0041, 0x005A},
        {0x0061, 0x007A},
        {0x00C0, 0x0236},
        {0x1E00, 0x1EF9},
        {0xFF21, 0xFF3A},
        {0xFF41, 0xFF5A}}},
      {"HIRAGANA", 2, true, false, {{0x3041, 0x309F}}},
      {"KATAKANA", 2, true, true, {{0x30A1, 0x30FF}, {0x31F0, 0x31FF}, {0xFF66, 0xFF9F}}},
      {"KANJINUMERIC", 0, true, true, {}},  // only in two categories at once, set below
      {"GREEK", 0, true, true, {{0x0374, 0x03FB}}},
      {"CYRILLIC", 0, true, true, {{0x0400, 0x04F9}, {0x0500, 0x050F}}},
  };
  return table;
}

// Indices into Table(): 2 is KANJI, 3 is SYMBOL, 8 is KANJINUMERIC.
constexpr uint32_t kKanji = 2, kSymbol = 3, kKanjiNumeric = 8;
constexpr char16_t kKanjiNumerals[] = {0x4E00, 0x4E03, 0x4E07, 0x4E09, 0x4E5D,
                                       0x4E8C, 0x4E94, 0x5104, 0x5146, 0x516B,
                                       0x516D, 0x5341, 0x5343, 0x56DB, 0x767E};

// Length, group and invoke come from the default category alone, not from every category whose bit
// is set in `type`.
CharInfo Record(uint32_t type, uint32_t default_type) {
  const Category& category = Table()[default_type];
  return CharInfo::Make(type, default_type, category.length, category.group, category.invoke);
}

// Every code unit starts as DEFAULT (type 1, default 0). Each category then claims its ranges in
// table order. The numeral overrides come last, so they win over the KANJI and SYMBOL ranges they
// fall in. For example, 0x4E00 lies in KANJI's range but ends with type 4 | 256 = 260, default 8,
// and KANJINUMERIC's length 0.
std::vector<CharInfo> ExpectedMap() {
  std::vector<CharInfo> map(Format::kCharMapEntries, Record(1, 0));
  for (uint32_t index = 0; index < Table().size(); ++index) {
    for (const auto& [first, last] : Table()[index].members) {
      for (uint32_t code = first; code <= last; ++code) map[code] = Record(1u << index, index);
    }
  }
  for (const char16_t code : kKanjiNumerals) {
    map[code] = Record((1u << kKanji) | (1u << kKanjiNumeric), kKanjiNumeric);
  }
  // 0x3007 lies in SYMBOL's range 0x3000–0x303F and keeps SYMBOL as default, gaining
  // KANJINUMERIC's bit: 8 | 256 = 264.
  map[0x3007] = Record((1u << kSymbol) | (1u << kKanjiNumeric), kSymbol);
  return map;
}

std::string ReadCharBin() {
  std::ifstream in(TAVEL_DICTIONARY_DIR "/char.bin", std::ios::binary);
  // A file that cannot be opened reads as empty, which the size assertion of each test then
  // catches.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The map entry of `code` in the bytes of a char.bin with eleven categories.
CharInfo RecordAt(const std::string& bytes, uint32_t code) {
  uint32_t bits;
  // The file holds a 4-byte category count, then 32 bytes per name, then one 4-byte record per
  // code unit. The count of eleven is assumed here, not read.
  std::memcpy(&bits, bytes.data() + 4 + 32 * 11 + 4 * code, 4);
  return CharInfo(bits);
}

TEST(CharBinTest, HasElevenCategoriesInOrder) {
  const std::string bytes = ReadCharBin();
  // 4 + 32 × 11 + 4 × 65535 = 262496, so the map holds one record for each code unit below U+FFFF.
  ASSERT_EQ(bytes.size(), 262496u);
  int32_t count;
  std::memcpy(&count, bytes.data(), 4);
  ASSERT_EQ(count, 11);
  for (int32_t i = 0; i < count; ++i) {
    const std::string name = Table()[i].name;
    // Each name is padded with NUL bytes to fill its 32-byte field.
    EXPECT_EQ(bytes.substr(4 + 32 * i, 32), name + std::string(32 - name.size(), '\0'));
  }
}

TEST(CharBinTest, EveryCodeUnitHasItsRecord) {
  const std::string bytes = ReadCharBin();
  ASSERT_EQ(bytes.size(), 262496u);
  const std::vector<CharInfo> expected = ExpectedMap();
  int mismatches = 0;
  for (uint32_t code = 0; code < Format::kCharMapEntries; ++code) {
    const uint32_t bits = RecordAt(bytes, code).Bits();
    // Every mismatch is counted, but only the first ten are reported, so a wholly wrong file does
    // not flood the log.
    if (bits != expected[code].Bits() && ++mismatches <= 10) {
      ADD_FAILURE() << "U+" << std::hex << code << ": 0x" << bits << ", expected 0x"
                    << expected[code].Bits();
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(CharBinTest, TheRecordsTheAnalyserReliesOn) {
  const std::string bytes = ReadCharBin();
  ASSERT_EQ(bytes.size(), 262496u);
  // Type is a bit set over Table() indices. 0x0020 gives 2 (SPACE), and 0x000D gives 1 because
  // SPACE stops at 0x000B. 0x4E01 is plain KANJI, with length 2 and group off.
  const struct {
    char16_t code;
    uint32_t type, default_type, length;
    bool group, invoke;
  } cases[] = {
      {0x0020, 2, 1, 0, true, false},  {0x4E00, 260, 8, 0, true, true},
      {0x3007, 264, 3, 0, true, true}, {0x3041, 64, 6, 2, true, false},
      {0x000D, 1, 0, 0, true, false},  {0x3000, 8, 3, 0, true, true},
      {0xFFFE, 1, 0, 0, true, false},  {0x4E01, 4, 2, 2, false, false},
  };
  for (const auto& c : cases) {
    const CharInfo info = RecordAt(bytes, c.code);
    EXPECT_EQ(info.Type(), c.type) << std::hex << int(c.code);
    EXPECT_EQ(info.DefaultType(), c.default_type) << std::hex << int(c.code);
    EXPECT_EQ(info.Length(), c.length) << std::hex << int(c.code);
    EXPECT_EQ(info.Group(), c.group) << std::hex << int(c.code);
    EXPECT_EQ(info.Invoke(), c.invoke) << std::hex << int(c.code);
  }
}

}  // namespace
