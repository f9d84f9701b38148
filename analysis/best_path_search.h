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
// ones a later word can choose), which become steps: 24 bytes that say what the word is and which
// step precedes it. A step that no later word chose is freed at once, with every step that only
// it held, so what stays is the best path so far and its few live branches.
//
// Each thread has its own search, reused by every parse of the thread: the path stays readable
// until the thread's next Run. Any number of threads may search at once on one tokenizer and
// connector.
#ifndef LEXANA_BEST_PATH_SEARCH_H_
#define LEXANA_BEST_PATH_SEARCH_H_

#include <cstdint>
#include <limits>
#include <memory>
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
    uint32_t refs;   // the words and holds that keep it; the next free step when free
  };
  static_assert(sizeof(Step) == 24);

  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  static constexpr uint32_t kBos = 0;  // the step of BOS, which every path begins with
  static constexpr uint32_t kDecoded = 1u << 31;

  static BestPathSearch& ForThisThread();

  BestPathSearch();
  ~BestPathSearch();
  BestPathSearch(const BestPathSearch&) = delete;  // holds indexes into its own pools
  BestPathSearch& operator=(const BestPathSearch&) = delete;

  // Searches the text. OutOfRangeError for a character without category (U+FFFF), from the
  // lookup; the search is then ready for the next Run.
  void Run(const Tokenizer& tokenizer, const Connector& connector, const LookupText& text,
           const MeCabParam& param);

  // The step of the last word of the best path; kBos when the path has no word.
  uint32_t Last() const { return eos_prev_; }
  const Step& At(uint32_t step) const;
  // Where EOS was connected: the end of the last word, or 0.
  int32_t EosPos() const { return eos_pos_; }

  // Gives back the memory of a long text's search, keeping what a short one needs.
  void Trim();

 private:
  struct Candidate;
  struct Left;
  struct Priced;
  class Pools;
  struct Sink;

  void Reset(int32_t length);
  // Reduces the candidates that end at `pos` to the lefts, one step for each right context id.
  void GatherLefts(int32_t pos);
  // Prices each candidate of the list `head` (made by the lookup at `pos`) against the lefts
  // and files it under its end.
  void ConnectRights(uint32_t head, const Connector& connector);
  // The cheapest left before a word of left context id `lc_attr`: cost and step.
  const Priced& Price(uint16_t lc_attr, const Connector& connector);
  void NextGeneration();
  void Release(uint32_t step);
  void FreeCandidate(uint32_t candidate);
  // Keeps the lefts of `pos` for EOS, which connects at the last position where words end.
  void HoldForEos(int32_t pos);
  void ReleaseEosHold();

  std::unique_ptr<Pools> pools_;
  uint32_t eos_prev_ = kBos;
  int32_t eos_pos_ = 0;
};

}  // namespace Lexana::Core

#endif  // LEXANA_BEST_PATH_SEARCH_H_
