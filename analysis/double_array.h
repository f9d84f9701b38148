// Read-only view of a compiled double-array trie that maps byte keys to values, with
// the two searches the analyser needs. It owns no memory: the units live in a mapped
// dictionary file.
//
//   DoubleArray trie;
//   trie.Set(units, d_size);
//   if (!trie.Validate(lex_size).empty()) ...  // refuse the file
//   int32_t value = trie.ExactMatchSearch(key, length);  // -1: not a key
//
// The searches make no bounds tests: run them only on a trie that passed Validate. Once
// set, any number of threads may search at once.
#ifndef LEXANA_DOUBLE_ARRAY_H_
#define LEXANA_DOUBLE_ARRAY_H_

#include <cstdint>
#include <string>

#include "dictionary_format.h"

namespace Lexana::Core {

// One match of a common-prefix search: the key's value and the prefix length in bytes.
struct PrefixMatch {
  int32_t Value;
  int32_t Length;
};

class DoubleArray {
 public:
  DoubleArray() = default;

  // Points the view at `size_bytes` bytes of units.
  void Set(const Format::DoubleArrayUnit* units, uint32_t size_bytes) {
    units_ = units;
    size_ = size_bytes;
  }
  const Format::DoubleArrayUnit* Units() const { return units_; }
  uint32_t Size() const { return size_; }

  // The value of the whole key, or -1 when the key is not in the trie.
  int32_t ExactMatchSearch(const uint8_t* key, int32_t length) const;

  // Counts the prefixes of the key that are in the trie (shortest first) and stores the
  // first `capacity` of them in `results`.
  int32_t CommonPrefixSearch(const uint8_t* key, int32_t length, PrefixMatch* results,
                             int32_t capacity) const;

  // Checks that no search, on any key, can read outside the units, and that every key's
  // run of tokens lies inside a token area of `token_count` tokens. Returns an empty
  // string when the trie is sound, else a short description of the first fault. One pass
  // over the units (a few milliseconds for IPADIC); it also judges units that no search
  // reaches, so a trie with stray units may be refused although no search would fail.
  std::string Validate(uint32_t token_count) const;

 private:
  const Format::DoubleArrayUnit* units_ = nullptr;
  uint32_t size_ = 0;
};

}  // namespace Lexana::Core

#endif  // LEXANA_DOUBLE_ARRAY_H_
