// The on-disk formats of the compiled dictionary: sys.dic, unk.dic and user
// dictionaries (one shared layout), char.bin and matrix.bin. This header is the one
// definition of those formats; the analyser reads them and the dictionary compiler in
// tools/ writes them. All integers are little-endian, and the structs below are read
// and written in place (the system is x86-64 only).
#ifndef LEXANA_DICTIONARY_FORMAT_H_
#define LEXANA_DICTIONARY_FORMAT_H_

#include <bit>
#include <cstddef>
#include <cstdint>

#include "char_info.h"
#include "token.h"

static_assert(std::endian::native == std::endian::little,
              "the dictionary files are read in place as little-endian");

namespace Lexana::Core::Format {

// ---- sys.dic / unk.dic / user dictionaries -------------------------------------------

// Magic = file length XOR this value.
inline constexpr uint32_t kMagicXor = 0xEF718F77u;
inline constexpr uint32_t kVersion = 102;
inline constexpr std::size_t kCharSetSize = 32;

enum DicType : uint32_t {
  kSystemDictionary = 0,
  kUserDictionary = 1,
  kUnknownDictionary = 2,
};

// The 72-byte header; the double-array area, the token area and the feature area
// follow it without gaps.
struct DictionaryHeader {
  uint32_t magic;
  uint32_t version;
  uint32_t dic_type;
  uint32_t lex_size;  // number of tokens
  uint32_t l_size;
  uint32_t r_size;
  uint32_t d_size;  // bytes of the double-array area
  uint32_t t_size;  // bytes of the token area (16 * lex_size)
  uint32_t f_size;  // bytes of the feature area
  uint32_t reserved;
  char char_set[kCharSetSize];  // ASCII, NUL-terminated, NUL-padded
};
static_assert(sizeof(DictionaryHeader) == 72);
inline constexpr std::size_t kHeaderSize = sizeof(DictionaryHeader);

// One unit of the double-array trie. A node with base b has its child for byte c at
// unit b + c + 1 (when that unit's check equals b), and is terminal when unit b has
// check b and a negative base, the key's value being -base - 1.
struct DoubleArrayUnit {
  int32_t base;
  uint32_t check;
};
static_assert(sizeof(DoubleArrayUnit) == 8);

// Empty units that end every compiled area, so that b + 256 stays inside it.
inline constexpr std::size_t kTrailingEmptyUnits = 257;

static_assert(sizeof(Token) == 16);

// The value of a key names its run of tokens: (first token index << 8) | count.
inline constexpr uint32_t kMaxTokensPerKey = 255;
constexpr int32_t MakeKeyValue(uint32_t first_token, uint32_t count) {
  return static_cast<int32_t>((first_token << 8) | count);
}
constexpr uint32_t KeyTokenIndex(int32_t value) { return static_cast<uint32_t>(value) >> 8; }
constexpr uint32_t KeyTokenCount(int32_t value) { return static_cast<uint32_t>(value) & 0xFF; }
// The token index must fit in the 23 bits left beside the count in a non-negative value.
inline constexpr uint32_t kMaxTokenIndex = (1u << 23) - 1;

// ---- char.bin ---------------------------------------------------------------------------
// int32 category count n; n names of 32 bytes (ASCII, NUL-terminated and NUL-padded);
// one CharInfo (uint32) for each UTF-16 code unit U+0000 to U+FFFE.
inline constexpr std::size_t kCategoryNameSize = 32;
inline constexpr std::size_t kCharMapEntries = 65535;
inline constexpr std::size_t kMaxCategories = 18;  // bits of CharInfo::Type
constexpr uint64_t CharBinSize(uint64_t category_count) {
  return 4 + kCategoryNameSize * category_count + 4 * kCharMapEntries;
}

// ---- matrix.bin -------------------------------------------------------------------------
// uint16 LSize, uint16 RSize, then LSize * RSize int16 costs; the cost of a left word with
// right context id a before a right word with left context id b is entry LSize * b + a.
struct MatrixHeader {
  uint16_t l_size;
  uint16_t r_size;
};
static_assert(sizeof(MatrixHeader) == 4);
constexpr uint64_t MatrixBinSize(uint64_t l_size, uint64_t r_size) {
  return sizeof(MatrixHeader) + 2 * l_size * r_size;
}
constexpr uint64_t MatrixIndex(uint64_t l_size, uint16_t left_rc_attr, uint16_t right_lc_attr) {
  return l_size * right_lc_attr + left_rc_attr;
}

}  // namespace Lexana::Core::Format

#endif  // LEXANA_DICTIONARY_FORMAT_H_
