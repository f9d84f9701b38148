// The dictionary lookup: which words begin at a position of the text. It holds the
// dictionaries, the unknown-word tokens and the character categories.
//
//   Tokenizer tokenizer;
//   tokenizer.Open("/dir", {"user.dic"});   // char.bin, sys.dic, user dics, unk.dic
//   TNode* words = tokenizer.Lookup(pos, text, param, lattice);  // linked through BNext
//   tokenizer.Lookup(pos, text, param, sink);  // the same words, to a sink of one's own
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
#include <string_view>
#include <vector>

#include "char_info.h"
#include "char_property.h"
#include "dictionary_files.h"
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

// The surface of a word a lookup found: a view of the parse's text, or (`decoded`) a dictionary
// match's bytes decoded into memory of the sink's choice.
struct WordSurface {
  std::u16string_view text;
  bool decoded = false;
};

// A word's token, as one number: the dictionaries' tokens in order, then those of the
// unknown-word dictionary (Tokenizer::ResolveToken).
using TokenRef = uint32_t;

// Where a lookup puts the words it finds. The sink of a lattice makes nodes (NodeSink below); a
// sink has these members:
//   void Start(int32_t begin, int32_t start, uint32_t char_type);  // once, before any word
//   char16_t* DecodeBuffer(std::size_t units);  // room for a surface that must be decoded
//   // The words of one surface, one for each token of [first, last), whose TokenRefs run from
//   // `first_ref`, in this order.
//   void Add(WordSurface surface, const Token* first, const Token* last, TokenRef first_ref,
//            const char* feature_area, MeCabNodeStat stat);
//   bool Empty() const;  // no word added yet

class Tokenizer {
 public:
  // The most code units one lookup reads from its word start, after the whitespace it skips.
  static constexpr int32_t kLookupLengthLimit = 65535;
  // The most prefix matches of one dictionary that one lookup uses.
  static constexpr int32_t kPrefixMatchLimit = 512;

  Tokenizer() = default;
  ~Tokenizer() { Close(); }
  Tokenizer(const Tokenizer&) = delete;  // owns the dictionaries
  Tokenizer& operator=(const Tokenizer&) = delete;

  // Opens, in this order, char.bin, sys.dic, the user dictionaries (each joined with
  // `dic_dir`), unk.dic, and builds the unknown-word tokens of every category. A user
  // dictionary name that is none is an ArgumentNullError naming "path2".
  void Open(const std::string& dic_dir, const std::vector<std::optional<std::string>>& user_dics);

  // Refuses (InvalidDataError) a dictionary whose context ids lie outside the matrix.
  void CheckContextIds(uint32_t matrix_l_size, uint32_t matrix_r_size) const;

  // Gives `sink` the words that begin at `begin` after any whitespace, in the order of their
  // making; nothing when only whitespace remains.
  template <class Sink>
  void Lookup(int32_t begin, const LookupText& text, const MeCabParam& param, Sink& sink) const;

  // The words that begin at `begin` after any whitespace, as new nodes of the lattice,
  // newest first (linked through BNext); null when only whitespace remains.
  template <class TNode>
  TNode* Lookup(int32_t begin, const LookupText& text, const MeCabParam& param,
                MeCabLattice<TNode>& lattice) const;

  // Where the word of a lookup that begins at `begin` starts: past the whitespace there; the
  // text's length when only whitespace remains.
  int32_t SkipWhitespace(int32_t begin, const LookupText& text) const {
    CharInfo kind = space_char_info_;
    int32_t start = begin;
    while (start < text.length) {
      CharInfo info = property_.Lookup(text.chars[start]);
      if (!kind.IsKindOf(info)) break;
      kind = info;
      ++start;
    }
    return start;
  }

  // What a TokenRef of a lookup names.
  struct ResolvedToken {
    const Token* token;
    const char* feature_area;
    MeCabNodeStat stat;
    const MeCabDictionary* dictionary;  // null for an unknown word's token
  };
  ResolvedToken ResolveToken(TokenRef ref) const;

  // The bytes of the dictionary match that made the known word `ref` at byte `offset` of the
  // text, when it decodes to `units` code units.
  int32_t MatchLength(TokenRef ref, const LookupText& text, int32_t offset, int32_t units) const;

  // Closes the dictionaries, once. The nodes of a parse point into their files: a parse
  // keeps Files(), so that its words stay readable after Dispose.
  void Dispose();

  // What the nodes of a parse point into: the mappings of every dictionary file, and whether
  // the tokenizer is closed. None before Open and after Dispose.
  std::shared_ptr<const DictionaryFiles> Files() const { return files_; }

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
  // Marks the files closed for the parses that hold them, and lets go of them.
  void Close() {
    if (files_ != nullptr) files_->closed.store(true, std::memory_order_relaxed);
    files_.reset();
  }

  template <class Sink>
  struct Builder;

  // The end of the text as the scans of a word that starts at `start` see it.
  static int32_t LookupEnd(int32_t start, const LookupText& text) {
    return text.length - start > kLookupLengthLimit ? start + kLookupLengthLimit : text.length;
  }

  CharProperty property_;
  std::vector<std::unique_ptr<MeCabDictionary>> dictionaries_;
  MeCabDictionary unk_dictionary_;
  std::vector<std::vector<Token>> unk_tokens_;
  // The TokenRef of the first token of each dictionary, then of unk.dic, then the end.
  std::vector<TokenRef> token_ref_base_;
  // For each category, the TokenRef of its first unknown-word token.
  std::vector<TokenRef> unk_token_ref_;
  const Core::Encoding* encoding_ = nullptr;
  CharInfo space_char_info_;
  std::shared_ptr<DictionaryFiles> files_;
  bool disposed_ = false;
};

// The nodes of one lookup, made in a lattice and linked through BNext, newest first.
template <class TNode>
struct NodeSink {
  MeCabLattice<TNode>& lattice;
  const Core::Encoding* encoding;
  int32_t begin = 0;
  int32_t start = 0;
  uint32_t char_type = 0;
  TNode* list = nullptr;

  void Start(int32_t lookup_begin, int32_t word_start, uint32_t type) {
    begin = lookup_begin;
    start = word_start;
    char_type = type;
  }
  char16_t* DecodeBuffer(std::size_t units) {
    return lattice.GetArena().template NewUninitialized<char16_t>(units);
  }
  void Add(WordSurface surface, const Token* first, const Token* last, TokenRef /*first_ref*/,
           const char* feature_area, MeCabNodeStat stat) {
    for (const Token* token = first; token != last; ++token) {
      Add(surface, *token, feature_area, stat);
    }
  }
  void Add(WordSurface surface, const Token& token, const char* feature_area, MeCabNodeStat stat) {
    TNode* node = lattice.NodeFactory();
    node->Surface = surface.text;
    node->NodeLength = static_cast<int32_t>(surface.text.size());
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
  bool Empty() const { return list == nullptr; }
};

// The surfaces of the dictionary matches at one word start.
template <class Sink>
struct Tokenizer::Builder {
  const LookupText& text;
  Sink& sink;
  const Core::Encoding* encoding;
  int32_t start;
  int32_t surface_end = start;  // the unit where the last view surface ended

  // The text a dictionary match of `length` bytes at the word start decodes to.
  WordSurface Surface(int32_t length) {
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
      return {{text.chars + start, static_cast<std::size_t>(surface_end - start)}, false};
    }
    char16_t* chars = sink.DecodeBuffer(Core::Encoding::MaxCharCount(length));
    return {{chars, encoding->GetChars(key, length, chars)}, true};
  }
};

template <class Sink>
void Tokenizer::Lookup(int32_t begin, const LookupText& text, const MeCabParam& param,
                       Sink& sink) const {
  const char16_t* chars = text.chars;
  const int32_t start = SkipWhitespace(begin, text);
  if (start == text.length) return;
  // Capped from the word start, so that the words after a long whitespace run are found.
  const int32_t end = LookupEnd(start, text);

  const CharInfo first = property_.Lookup(chars[start]);
  sink.Start(begin, start, first.DefaultType());
  Builder<Sink> builder{text, sink, encoding_, start};

  // No dictionary word begins between the two units of a surrogate pair; unknown words may.
  bool inside_pair = start > 0 && IsLowSurrogate(chars[start]) && IsHighSurrogate(chars[start - 1]);
  if (!inside_pair) {
    const uint8_t* key = text.bytes + text.offsets[start];
    int32_t key_length = text.byte_count - text.offsets[start];
    PrefixMatch matches[kPrefixMatchLimit];
    for (std::size_t d = 0; d < dictionaries_.size(); ++d) {
      const MeCabDictionary& dictionary = *dictionaries_[d];
      int32_t count = std::min(
          dictionary.DoubleArray().CommonPrefixSearch(key, key_length, matches, kPrefixMatchLimit),
          kPrefixMatchLimit);
      for (int32_t i = 0; i < count; ++i) {
        WordSurface surface = builder.Surface(matches[i].Length);
        const uint32_t index = Format::KeyTokenIndex(matches[i].Value);
        const Token* first = dictionary.TokenArea() + index;
        sink.Add(surface, first, first + Format::KeyTokenCount(matches[i].Value),
                 token_ref_base_[d] + index, dictionary.FeatureArea(), MeCabNodeStat::Known);
      }
    }
  }
  if (!sink.Empty() && !first.Invoke()) return;

  const std::vector<Token>& unk_tokens = unk_tokens_[first.DefaultType()];
  const TokenRef unk_ref = unk_token_ref_[first.DefaultType()];
  const char* unk_features = unk_dictionary_.FeatureArea();
  auto make_unknown = [&](int32_t word_end) {
    const WordSurface surface{{chars + start, static_cast<std::size_t>(word_end - start)}, false};
    sink.Add(surface, unk_tokens.data(), unk_tokens.data() + unk_tokens.size(), unk_ref,
             unk_features, MeCabNodeStat::Unknown);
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

  if (sink.Empty()) make_unknown(start + 1);
}

template <class TNode>
TNode* Tokenizer::Lookup(int32_t begin, const LookupText& text, const MeCabParam& param,
                         MeCabLattice<TNode>& lattice) const {
  NodeSink<TNode> sink{lattice, encoding_};
  Lookup(begin, text, param, sink);
  return sink.list;
}

}  // namespace Lexana::Core

#endif  // LEXANA_TOKENIZER_H_
