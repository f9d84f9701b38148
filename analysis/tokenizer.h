// The dictionary lookup: which words begin at a position of the text. It holds the
// dictionaries, the unknown-word tokens and the character categories.
//
//   Tokenizer tokenizer;
//   tokenizer.Open("/dir", {"user.dic"});   // char.bin, sys.dic, user dics, unk.dic
//   TNode* words = tokenizer.Lookup(pos, text, param, lattice);  // linked through BNext
//
// Open and Dispose run on one thread. After Open, any number of threads may run Lookup
// at once: a lookup writes only the nodes it makes in its own lattice.
#ifndef LEXANA_TOKENIZER_H_
#define LEXANA_TOKENIZER_H_

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "char_info.h"
#include "char_property.h"
#include "dictionary_format.h"
#include "double_array.h"
#include "encoding.h"
#include "mecab_dictionary.h"
#include "mecab_lattice.h"
#include "mecab_param.h"
#include "token.h"

namespace Lexana::Core {

// The text of one parse as the lookups read it.
struct LookupText {
  const char16_t* chars = nullptr;  // the parse's copy of the text
  int32_t length = 0;
  const uint8_t* bytes = nullptr;  // the text encoded once in the dictionary's encoding
  int32_t byte_count = 0;
  const int32_t* offsets = nullptr;  // byte offset of each code unit, length + 1 entries
  // Dictionary surfaces may be views of `chars`: UTF-8 bytes of a text without unpaired
  // surrogates decode back to the same code units.
  bool surfaces_are_views = false;
};

class Tokenizer {
 public:
  // The most code units one lookup reads from its word start, after the whitespace it skips.
  static constexpr int32_t kLookupLengthLimit = 65535;
  // The most prefix matches of one dictionary that one lookup uses.
  static constexpr int32_t kPrefixMatchLimit = 512;

  Tokenizer() = default;
  Tokenizer(const Tokenizer&) = delete;  // owns the dictionaries
  Tokenizer& operator=(const Tokenizer&) = delete;

  // Opens, in this order, char.bin, sys.dic, the user dictionaries (each joined with
  // `dic_dir`), unk.dic, and builds the unknown-word tokens of every category. A user
  // dictionary name that is none is an ArgumentNullError naming "path2".
  void Open(const std::string& dic_dir, const std::vector<std::optional<std::string>>& user_dics);

  // Refuses (InvalidDataError) a dictionary whose context ids lie outside the matrix.
  void CheckContextIds(uint32_t matrix_l_size, uint32_t matrix_r_size) const;

  // The words that begin at `begin` after any whitespace, newest first (linked through
  // BNext); null when only whitespace remains.
  template <class TNode>
  TNode* Lookup(int32_t begin, const LookupText& text, const MeCabParam& param,
                MeCabLattice<TNode>& lattice) const;

  // Closes the dictionaries, once.
  void Dispose();

  // The system dictionary first, then the user dictionaries in the order given.
  const std::vector<std::unique_ptr<MeCabDictionary>>& Dictionaries() const {
    return dictionaries_;
  }
  const MeCabDictionary& UnkDictionary() const { return unk_dictionary_; }
  // For each category index, the unknown-word tokens of that category.
  const std::vector<std::vector<Token>>& UnkTokens() const { return unk_tokens_; }
  const CharProperty& Property() const { return property_; }
  const Core::Encoding* Encoding() const { return encoding_; }
  CharInfo SpaceCharInfo() const { return space_char_info_; }

 private:
  template <class TNode>
  struct Builder;

  CharProperty property_;
  std::vector<std::unique_ptr<MeCabDictionary>> dictionaries_;
  MeCabDictionary unk_dictionary_;
  std::vector<std::vector<Token>> unk_tokens_;
  const Core::Encoding* encoding_ = nullptr;
  CharInfo space_char_info_;
  bool disposed_ = false;
};

// The nodes of one lookup: where they start, and how each is filled.
template <class TNode>
struct Tokenizer::Builder {
  const LookupText& text;
  MeCabLattice<TNode>& lattice;
  const Core::Encoding* encoding;
  int32_t begin;
  int32_t start;
  uint32_t char_type;
  TNode* list = nullptr;
  int32_t surface_end = start;  // the unit where the last view surface ended

  void Add(std::u16string_view surface, const Token& token, const char* feature_area,
           MeCabNodeStat stat) {
    TNode* node = lattice.NodeFactory();
    node->Surface = surface;
    node->NodeLength = static_cast<int32_t>(surface.size());
    node->RLength = node->NodeLength + (start - begin);
    node->LCAttr = token.LcAttr;
    node->RCAttr = token.RcAttr;
    node->PosId = token.PosId;
    node->WCost = token.WCost;
    node->FeatureData = feature_area + token.Feature;
    node->Encoding = encoding;
    node->Stat = stat;
    node->CharType = char_type;
    node->BNext = list;
    list = node;
  }

  // The text a dictionary match of `length` bytes at the word start decodes to.
  std::u16string_view Surface(int32_t length) {
    const uint8_t* key = text.bytes + text.offsets[start];
    int32_t end_offset = text.offsets[start] + length;
    bool ends_on_character =
        end_offset == text.byte_count || (text.bytes[end_offset] & 0xC0) != 0x80;
    if (text.surfaces_are_views && ends_on_character) {
      // The unit where the match ends, found from the last one: matches come shortest first.
      if (text.offsets[surface_end] > end_offset) surface_end = start;
      while (text.offsets[surface_end] < end_offset) ++surface_end;
      // A pair's second unit has the offset past the pair's bytes, as the unit after it.
      if (surface_end < text.length && surface_end > start &&
          IsLowSurrogate(text.chars[surface_end]) && IsHighSurrogate(text.chars[surface_end - 1])) {
        ++surface_end;
      }
      return {text.chars + start, static_cast<std::size_t>(surface_end - start)};
    }
    char16_t* chars = lattice.GetArena().template NewUninitialized<char16_t>(
        Core::Encoding::MaxCharCount(length));
    return {chars, encoding->GetChars(key, length, chars)};
  }
};

template <class TNode>
TNode* Tokenizer::Lookup(int32_t begin, const LookupText& text, const MeCabParam& param,
                         MeCabLattice<TNode>& lattice) const {
  const char16_t* chars = text.chars;
  CharInfo kind = space_char_info_;
  int32_t start = begin;
  while (start < text.length) {
    CharInfo info = property_.Lookup(chars[start]);
    if (!kind.IsKindOf(info)) break;
    kind = info;
    ++start;
  }
  if (start == text.length) return nullptr;
  // Capped from the word start, so that the words after a long whitespace run are found.
  int32_t end = text.length - start > kLookupLengthLimit ? start + kLookupLengthLimit : text.length;

  const CharInfo first = property_.Lookup(chars[start]);
  Builder<TNode> builder{text, lattice, encoding_, begin, start, first.DefaultType()};

  // No dictionary word begins between the two units of a surrogate pair; unknown words may.
  bool inside_pair = start > 0 && IsLowSurrogate(chars[start]) && IsHighSurrogate(chars[start - 1]);
  if (!inside_pair) {
    const uint8_t* key = text.bytes + text.offsets[start];
    int32_t key_length = text.byte_count - text.offsets[start];
    PrefixMatch matches[kPrefixMatchLimit];
    for (const auto& dictionary : dictionaries_) {
      int32_t count = std::min(
          dictionary->DoubleArray().CommonPrefixSearch(key, key_length, matches, kPrefixMatchLimit),
          kPrefixMatchLimit);
      for (int32_t i = 0; i < count; ++i) {
        std::u16string_view surface = builder.Surface(matches[i].Length);
        const Token* token = dictionary->TokenArea() + Format::KeyTokenIndex(matches[i].Value);
        const Token* last = token + Format::KeyTokenCount(matches[i].Value);
        for (; token != last; ++token) {
          builder.Add(surface, *token, dictionary->FeatureArea(), MeCabNodeStat::Known);
        }
      }
    }
  }
  if (builder.list != nullptr && !first.Invoke()) return builder.list;

  const std::vector<Token>& unk_tokens = unk_tokens_[first.DefaultType()];
  const char* unk_features = unk_dictionary_.FeatureArea();
  auto make_unknown = [&](int32_t word_end) {
    std::u16string_view surface(chars + start, static_cast<std::size_t>(word_end - start));
    for (const Token& token : unk_tokens) {
      builder.Add(surface, token, unk_features, MeCabNodeStat::Unknown);
    }
  };

  int32_t group_end = -1;
  if (first.Group()) {
    CharInfo group_kind = first;
    int32_t scan = start + 1;
    int32_t count = 0;
    // Once the run is too long for a group word and passes the last length word, reading
    // on changes nothing: without this stop, a long run costs a scan at every position.
    const int32_t last_length_end = start + static_cast<int32_t>(first.Length());
    while (scan < end && (count <= param.MaxGroupingSize || scan <= last_length_end)) {
      CharInfo info = property_.Lookup(chars[scan]);
      if (!group_kind.IsKindOf(info)) break;
      group_kind = info;
      ++scan;
      ++count;
    }
    if (count <= param.MaxGroupingSize) make_unknown(scan);
    group_end = scan;
  }

  int32_t candidate_end = start + 1;
  for (uint32_t step = 1; step <= first.Length(); ++step) {
    if (candidate_end == group_end) break;
    make_unknown(candidate_end);
    if (candidate_end == end || !first.IsKindOf(property_.Lookup(chars[candidate_end]))) break;
    ++candidate_end;
  }

  if (builder.list == nullptr) make_unknown(start + 1);
  return builder.list;
}

}  // namespace Lexana::Core

#endif  // LEXANA_TOKENIZER_H_
