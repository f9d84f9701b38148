// The words that a parse found, in text order, without BOS and EOS. It owns the
// lattice and so everything the nodes reach, the mapped dictionary files included; it
// moves, never copies.
//
//   MeCabParseResult<Node> words = tagger->Parse(u"東京都に住む");
//   for (Node& word : words) Use(word.Surface, word.GetFeatureAt(7));
//
// Used by one thread at a time; the nodes' features are readable as long as the result
// lives, also after the tagger that made them is disposed or destroyed. The nodes are the
// words of the best path with BOS and EOS; the rest of the lattice is made, by the tagger,
// when a word's BNext or ENext is first read or Lattice() is first called
// (ObjectDisposedError once the tagger is disposed).
#ifndef LEXANA_MECAB_PARSE_RESULT_H_
#define LEXANA_MECAB_PARSE_RESULT_H_

#include <cstddef>
#include <iterator>
#include <utility>

#include "mecab_lattice.h"

namespace Lexana {

template <class TNode>
class MeCabParseResult {
 public:
  class iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = TNode;
    using difference_type = std::ptrdiff_t;
    using pointer = TNode*;
    using reference = TNode&;

    iterator() = default;
    explicit iterator(TNode* const* at) : at_(at) {}
    TNode& operator*() const { return **at_; }
    TNode* operator->() const { return *at_; }
    TNode& operator[](difference_type n) const { return *at_[n]; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) { return iterator(at_++); }
    iterator& operator--() {
      --at_;
      return *this;
    }
    iterator operator--(int) { return iterator(at_--); }
    iterator& operator+=(difference_type n) {
      at_ += n;
      return *this;
    }
    iterator& operator-=(difference_type n) {
      at_ -= n;
      return *this;
    }
    friend iterator operator+(iterator it, difference_type n) { return it += n; }
    friend iterator operator+(difference_type n, iterator it) { return it += n; }
    friend iterator operator-(iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(iterator a, iterator b) { return a.at_ - b.at_; }
    friend auto operator<=>(iterator a, iterator b) = default;

   private:
    TNode* const* at_ = nullptr;
  };

  explicit MeCabParseResult(MeCabLattice<TNode> lattice) : lattice_(std::move(lattice)) {}
  MeCabParseResult(MeCabParseResult&&) noexcept = default;
  MeCabParseResult& operator=(MeCabParseResult&&) noexcept = default;

  std::size_t size() const { return lattice_.BestResult.size(); }
  bool empty() const { return lattice_.BestResult.empty(); }
  TNode& operator[](std::size_t i) const { return *lattice_.BestResult[i]; }
  iterator begin() const { return iterator(lattice_.BestResult.data()); }
  iterator end() const { return iterator(lattice_.BestResult.data() + size()); }

  // The whole lattice of the parse (BOS, EOS, every candidate word); its node lists are made
  // on the first call.
  const MeCabLattice<TNode>& Lattice() const {
    lattice_.MakeLists();
    return lattice_;
  }

 private:
  mutable MeCabLattice<TNode> lattice_;
};

}  // namespace Lexana

#endif  // LEXANA_MECAB_PARSE_RESULT_H_
