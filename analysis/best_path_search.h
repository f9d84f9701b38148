// The best-path search on compact candidates: finds the same minimum-cost path as the search
// over a lattice of full nodes (same words, costs, tie-breaks and node numbers), but keeps of
// each candidate word only what the search needs, and only while it may still matter.
//
//   BestPathSearch& search = BestPathSearch::ForThisThread();
//   search.Run(tokenizer, connector, text, param);
//   for (uint32_t at = search.Last(); at != BestPathSearch::kBos; at = search.At(at).prev) ...
//
// A candidate waits, in a pool of recycled records, for the position where it ends. There the
// candidates that end together are reduced to the cheapest of each right context id (the only
// ones a later word can choose); one that a later word chooses becomes a step: 20 bytes that say
// what the word is and which step precedes it. When the steps grow many, those that no waiting
// word leads to are dropped, so what stays is the best path so far and its few live branches.
//
// Each thread has its own search, reused by every parse of the thread: the path stays readable
// until the thread's next Run. Any number of threads may search at once on one tokenizer and
// connector.
#ifndef LEXANA_BEST_PATH_SEARCH_H_
#define LEXANA_BEST_PATH_SEARCH_H_

#include <cstdint>
#include <limits>
#include <vector>

#include "connector.h"
#include "mecab_param.h"
#include "tokenizer.h"

namespace Lexana::Core {

// Totals above this count as this, so that adding a step cost never overflows.
inline constexpr int64_t kMaxTotalCost = 0x7FFFFFFF80000000;

// The cost of the best path through a left word of cost `left_cost` and a step to the right word
// that costs `step`: at most kMaxTotalCost.
constexpr int64_t PathCost(int64_t left_cost, int32_t step) {
  int64_t total = left_cost + step;
  return total > kMaxTotalCost ? kMaxTotalCost : total;
}

class BestPathSearch {
 public:
  // One word that may lie on the best path.
  struct Step {
    TokenRef token;
    uint32_t id;     // the node number the lattice's NodeFactory would give the word
    uint32_t prev;   // the step of its best left word
    int32_t bpos;    // where its lookup began
    uint32_t start;  // where the word starts, past whitespace; kDecoded marks a decoded surface
  };
  static_assert(sizeof(Step) == 20);

  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  static constexpr uint32_t kBos = 0;  // the step of BOS, which every path begins with
  static constexpr uint32_t kDecoded = 1u << 31;

  static BestPathSearch& ForThisThread();

  BestPathSearch() = default;
  BestPathSearch(const BestPathSearch&) = delete;  // holds indexes into its own pools
  BestPathSearch& operator=(const BestPathSearch&) = delete;

  // Searches the text. OutOfRangeError for a character without category (U+FFFF), from the
  // lookup; the search is then ready for the next Run.
  void Run(const Tokenizer& tokenizer, const Connector& connector, const LookupText& text,
           const MeCabParam& param);

  // The step of the last word of the best path; kBos when the path has no word.
  uint32_t Last() const { return eos_prev_; }
  const Step& At(uint32_t step) const { return steps_[step]; }
  // Where EOS was connected: the end of the last word, or 0.
  int32_t EosPos() const { return eos_pos_; }

  // Gives back the memory of a long text's search, keeping what a short one needs.
  void Trim();

 private:
  // A word a lookup made, waiting for the position where it ends.
  struct Candidate {
    int64_t cost;  // of the best path up to and including the word
    TokenRef token;
    uint32_t id;
    uint32_t prev;  // the step of its best left word
    int32_t bpos;
    uint32_t start;  // with kDecoded
    int32_t end;     // kFree once the record is free
    uint32_t next;   // the next candidate of the same lookup, then of the same end, or free
    uint16_t lc_attr;
    uint16_t rc_attr;
    int16_t w_cost;
  };
  static constexpr int32_t kFree = -1;
  // A cost and a place in a list of up to 2^16 words make one number that orders as the pair:
  // every cost of a text of up to 2^31 units lies within +-2^47, so the number fits in 64 bits.
  static constexpr int kIndexBits = 16;
  static constexpr int64_t kKeyScale = int64_t{1} << kIndexBits;
  static constexpr uint32_t kMaxKeyIndex = kKeyScale - 1;
  // The cheapest word of one right context id that ends at the current position.
  struct Left {
    int64_t cost;
    int64_t key;  // cost * kKeyScale + index, when the list of its end is not wide
    uint32_t candidate;
    uint32_t step;  // made when a word first chooses it
    uint32_t rc_attr;
    uint32_t index;  // the place of the word in the list of its end: the tie-break
  };
  struct Priced {
    int64_t cost;  // of the best left and the connection, without the word cost
    uint32_t left;
  };
  // What the words of one left context id connect to: the step of their best left.
  struct Chosen {
    int64_t cost;  // as Priced
    uint32_t step;
  };
  struct Sink;

  void Reset(int32_t length);
  // Reduces the candidates that end at `pos` to the lefts, one for each right context id.
  void GatherLefts(int32_t pos);
  void SetBosLeft();
  // Prices each candidate of the list `head` (made by the lookup at the current position)
  // against the lefts and files it under its end.
  void ConnectRights(uint32_t head, const Connector& connector);
  // The cheapest left before a word of left context id `lc_attr`, with the cost through it.
  Priced Price(uint16_t lc_attr, const Connector& connector) const;
  // The step of a left, made when first needed.
  uint32_t StepOf(Left& left);
  void NextGeneration();
  // Adds at least `count` records to the pool, free, and returns the first of them: the caller
  // makes them the free list.
  uint32_t MoreCandidates(uint32_t count);
  void FreeCandidate(uint32_t candidate);
  // Frees the candidates of the current lefts that became no step.
  void FreeUnchosenLefts();
  // Keeps the steps that a waiting candidate, the lefts held for EOS or EOS lead to, and drops
  // the others, which no path can reach any more.
  void CollectSteps();

  std::vector<Step> steps_;
  std::size_t collect_at_ = 0;  // the number of steps at which they are collected next
  std::vector<uint32_t> kept_;  // scratch of CollectSteps
  std::vector<Candidate> candidates_;
  uint32_t free_candidate_ = kNone;
  bool candidates_free_ = false;  // every record is on the free list
  // Entry p: the first of the candidates that end at p, the most recently connected first.
  std::vector<uint32_t> ends_;
  uint32_t next_id_ = 0;

  // The lefts of the current position and the prices of its words, with room for one of each
  // context id, and per context id (generation << 32 | entry), valid for the current generation.
  std::vector<Left> lefts_;
  uint32_t left_count_ = 0;
  std::vector<Chosen> prices_;
  uint32_t price_count_ = 0;
  std::vector<uint64_t> left_entry_;
  std::vector<uint64_t> price_entry_;
  uint32_t generation_ = 0;
  bool wide_lists_ = false;  // the list of this position's end is too long for keys

  // The lefts of the last position where a lookup found nothing: EOS connects there when no word
  // ends later.
  std::vector<Left> eos_lefts_;
  int32_t eos_lefts_pos_ = 0;
  std::vector<char16_t> decoded_;  // a decoded surface, of which only the length counts

  uint32_t eos_prev_ = kNone;  // during a search: none yet
  int32_t eos_pos_ = 0;
};

}  // namespace Lexana::Core

#endif  // LEXANA_BEST_PATH_SEARCH_H_
