#include "best_path_search.h"

#include <algorithm>
#include <limits>

namespace Lexana::Core {

// A word a lookup made, waiting for the position where it ends.
struct BestPathSearch::Candidate {
  int64_t cost;  // of the best path up to and including the word
  TokenRef token;
  uint32_t id;
  uint32_t prev;  // the step of its best left word
  int32_t bpos;
  uint32_t start;  // with kDecoded
  int32_t end;
  uint32_t next;  // the next candidate of the same lookup, then of the same end, or free
  uint16_t lc_attr;
  uint16_t rc_attr;
  int16_t w_cost;
};

// The cheapest word of one right context id that ends at the current position.
struct BestPathSearch::Left {
  int64_t cost;
  uint32_t at;  // its candidate while the lefts are gathered, then its step
  uint32_t rc_attr;
  uint32_t index;  // the place of the word in the list of its end: the tie-break
};

struct BestPathSearch::Priced {
  int64_t cost;  // of the best left word and the connection, without the word cost
  uint32_t step;
};

class BestPathSearch::Pools {
 public:
  static constexpr uint32_t kBlockBits = 13;
  static constexpr uint32_t kBlockSize = 1u << kBlockBits;

  Step& StepAt(uint32_t step) { return blocks[step >> kBlockBits][step & (kBlockSize - 1)]; }

  uint32_t NewStep() {
    if (free_step != kNone) {
      uint32_t step = free_step;
      free_step = StepAt(step).refs;
      return step;
    }
    if (step_count == blocks.size() * kBlockSize)
      blocks.push_back(std::make_unique<Step[]>(kBlockSize));
    return step_count++;
  }
  void FreeStep(uint32_t step) {
    StepAt(step).refs = free_step;
    free_step = step;
  }

  uint32_t NewCandidate() {
    if (free_candidate != kNone) {
      uint32_t candidate = free_candidate;
      free_candidate = candidates[candidate].next;
      return candidate;
    }
    candidates.emplace_back();
    return static_cast<uint32_t>(candidates.size() - 1);
  }

  // Steps, in blocks that never move.
  std::vector<std::unique_ptr<Step[]>> blocks;
  uint32_t step_count = 0;
  uint32_t free_step = kNone;

  std::vector<Candidate> candidates;
  uint32_t free_candidate = kNone;
  // Entry p: the first of the candidates that end at p, the most recently connected first.
  std::vector<uint32_t> ends;
  uint32_t next_id = 0;

  // The lefts of the current position and the prices of its words, with room for one of each
  // context id, and per context id (generation << 32 | entry), valid for the current generation.
  std::vector<Left> lefts;
  uint32_t left_count = 0;
  std::vector<Priced> prices;
  uint32_t price_count = 0;
  std::vector<uint64_t> left_entry;
  std::vector<uint64_t> price_entry;
  uint32_t generation = 0;

  std::vector<Left> eos_hold;
  int32_t eos_hold_pos = 0;
  std::vector<char16_t> decoded;  // a decoded surface, of which only the length counts
};

// The lookup's words, as candidates linked newest first.
struct BestPathSearch::Sink {
  Pools& pools;
  int32_t begin = 0;
  int32_t start = 0;
  uint32_t head = kNone;

  void Start(int32_t lookup_begin, int32_t word_start, uint32_t /*char_type*/) {
    begin = lookup_begin;
    start = word_start;
  }
  char16_t* DecodeBuffer(std::size_t units) {
    pools.decoded.resize(units);
    return pools.decoded.data();
  }
  void Add(WordSurface surface, const Token& token, TokenRef ref, const char* /*feature_area*/,
           MeCabNodeStat /*stat*/) {
    const uint32_t at = pools.NewCandidate();
    pools.candidates[at] = {0,
                            ref,
                            pools.next_id++,
                            kNone,
                            begin,
                            static_cast<uint32_t>(start) | (surface.decoded ? kDecoded : 0),
                            start + static_cast<int32_t>(surface.text.size()),
                            head,
                            token.LcAttr,
                            token.RcAttr,
                            token.WCost};
    head = at;
  }
  bool Empty() const { return head == kNone; }
};

BestPathSearch& BestPathSearch::ForThisThread() {
  thread_local BestPathSearch search;
  return search;
}

BestPathSearch::BestPathSearch() : pools_(std::make_unique<Pools>()) {}
BestPathSearch::~BestPathSearch() = default;

const BestPathSearch::Step& BestPathSearch::At(uint32_t step) const { return pools_->StepAt(step); }

void BestPathSearch::Reset(int32_t length) {
  Pools& p = *pools_;
  p.step_count = 0;
  p.free_step = kNone;
  p.candidates.clear();
  p.free_candidate = kNone;
  p.ends.assign(static_cast<std::size_t>(length) + 1, kNone);
  p.eos_hold.clear();
  // BOS 0 and EOS 1, then the words from 2 in the order of their making.
  p.next_id = 2;
  const uint32_t bos = p.NewStep();
  // Every path holds BOS, and so does the search: it is never freed.
  p.StepAt(bos) = {0, 0, kNone, 0, 0, 1};
}

void BestPathSearch::Run(const Tokenizer& tokenizer, const Connector& connector,
                         const LookupText& text, const MeCabParam& param) {
  Pools& p = *pools_;
  if (p.left_entry.size() < connector.LSize()) {
    p.lefts.resize(connector.LSize());
    p.left_entry.assign(connector.LSize(), 0);
  }
  if (p.price_entry.size() < connector.RSize()) {
    p.prices.resize(connector.RSize());
    p.price_entry.assign(connector.RSize(), 0);
  }
  Reset(text.length);

  for (int32_t pos = 0; pos < text.length; ++pos) {
    NextGeneration();
    if (pos == 0) {
      p.lefts[0] = {0, kBos, 0, 0};
      p.left_count = 1;
    } else if (p.ends[pos] == kNone) {
      continue;
    } else {
      GatherLefts(pos);
      ReleaseEosHold();
    }
    Sink sink{p};
    tokenizer.Lookup(pos, text, param, sink);
    if (sink.Empty()) {
      HoldForEos(pos);
    } else {
      ConnectRights(sink.head, connector);
    }
    // A left that no word chose can lie on no path.
    for (uint32_t i = 0; i < p.left_count; ++i) {
      if (p.StepAt(p.lefts[i].at).refs == 0) Release(p.lefts[i].at);
    }
  }

  // EOS connects at the last position where words end: the end of the text, or where a lookup
  // found only whitespace.
  NextGeneration();
  if (text.length == 0) {
    p.lefts[0] = {0, kBos, 0, 0};
    p.left_count = 1;
    eos_pos_ = 0;
  } else if (p.ends[text.length] != kNone) {
    GatherLefts(text.length);
    eos_pos_ = text.length;
  } else {
    std::copy(p.eos_hold.begin(), p.eos_hold.end(), p.lefts.begin());
    p.left_count = static_cast<uint32_t>(p.eos_hold.size());
    eos_pos_ = p.eos_hold_pos;
  }
  eos_prev_ = Price(0, connector).step;
}

void BestPathSearch::NextGeneration() {
  Pools& p = *pools_;
  // A generation fills the high half of an entry: when it wraps, entries of a round long past
  // would look current, so they are cleared.
  if (++p.generation == 0) {
    std::fill(p.left_entry.begin(), p.left_entry.end(), 0);
    std::fill(p.price_entry.begin(), p.price_entry.end(), 0);
    p.generation = 1;
  }
  p.left_count = 0;
  p.price_count = 0;
}

void BestPathSearch::GatherLefts(int32_t pos) {
  Pools& p = *pools_;
  const uint64_t generation = p.generation;
  uint32_t index = 0;
  for (uint32_t at = p.ends[pos]; at != kNone; ++index) {
    const Candidate& candidate = p.candidates[at];
    const uint32_t next = candidate.next;
    uint64_t& entry = p.left_entry[candidate.rc_attr];
    if (entry >> 32 == generation) {
      // Of two words of one right context id, the cheaper (the first of equal ones) is the only
      // one a later word can choose.
      Left& same = p.lefts[static_cast<uint32_t>(entry)];
      if (candidate.cost < same.cost) {
        FreeCandidate(same.at);
        same = {candidate.cost, at, candidate.rc_attr, index};
      } else {
        FreeCandidate(at);
      }
    } else {
      entry = generation << 32 | p.left_count;
      p.lefts[p.left_count++] = {candidate.cost, at, candidate.rc_attr, index};
    }
    at = next;
  }
  p.ends[pos] = kNone;

  for (uint32_t i = 0; i < p.left_count; ++i) {
    Left& left = p.lefts[i];
    const Candidate& candidate = p.candidates[left.at];
    const uint32_t step = p.NewStep();
    // The step takes over the candidate's hold on its left word.
    p.StepAt(step) = {candidate.token, candidate.id,    candidate.prev,
                      candidate.bpos,  candidate.start, 0};
    p.candidates[left.at].next = p.free_candidate;
    p.free_candidate = left.at;
    left.at = step;
  }
}

const BestPathSearch::Priced& BestPathSearch::Price(uint16_t lc_attr, const Connector& connector) {
  Pools& p = *pools_;
  uint64_t& entry = p.price_entry[lc_attr];
  if (entry >> 32 != p.generation) {
    // Words of one left context id differ only by their word cost, which does not change which
    // left is best: each left context id is priced once. No total comes near the clamp: a text
    // of 2^31 units costs at most 2^47.
    const int16_t* row = connector.Row(lc_attr);
    Priced best{std::numeric_limits<int64_t>::max(), kNone};
    uint32_t best_index = 0;
    for (const Left* left = p.lefts.data(); left != p.lefts.data() + p.left_count; ++left) {
      int64_t cost = left->cost + row[left->rc_attr];
      if (cost < best.cost || (cost == best.cost && left->index < best_index)) {
        best = {cost, left->at};
        best_index = left->index;
      }
    }
    entry = static_cast<uint64_t>(p.generation) << 32 | p.price_count;
    p.prices[p.price_count++] = best;
  }
  return p.prices[static_cast<uint32_t>(entry)];
}

void BestPathSearch::ConnectRights(uint32_t head, const Connector& connector) {
  Pools& p = *pools_;
  // The lookup's list runs newest first, and each word goes to the head of the list of its
  // end: the order of the lists of full nodes, on which ties depend.
  for (uint32_t at = head; at != kNone;) {
    Candidate& right = p.candidates[at];
    const uint32_t next = right.next;
    const Priced& best = Price(right.lc_attr, connector);
    right.prev = best.step;
    right.cost = PathCost(best.cost, right.w_cost);
    ++p.StepAt(best.step).refs;
    right.next = p.ends[right.end];
    p.ends[right.end] = at;
    at = next;
  }
}

void BestPathSearch::Release(uint32_t step) {
  Pools& p = *pools_;
  while (step != kNone) {
    Step& s = p.StepAt(step);
    if (s.refs > 1) {
      --s.refs;
      return;
    }
    const uint32_t prev = s.prev;
    p.FreeStep(step);
    step = prev;
  }
}

void BestPathSearch::FreeCandidate(uint32_t candidate) {
  Pools& p = *pools_;
  Release(p.candidates[candidate].prev);
  p.candidates[candidate].next = p.free_candidate;
  p.free_candidate = candidate;
}

void BestPathSearch::HoldForEos(int32_t pos) {
  Pools& p = *pools_;
  p.eos_hold_pos = pos;
  p.eos_hold.assign(p.lefts.begin(), p.lefts.begin() + p.left_count);
  for (const Left& left : p.eos_hold) ++p.StepAt(left.at).refs;
}

void BestPathSearch::ReleaseEosHold() {
  Pools& p = *pools_;
  for (const Left& left : p.eos_hold) Release(left.at);
  p.eos_hold.clear();
}

void BestPathSearch::Trim() {
  Pools& p = *pools_;
  // A short text's search fits in one block of steps and a few hundred candidates.
  constexpr std::size_t kKeptBytes = 1 << 20;
  if (p.blocks.size() > 1) p.blocks.resize(1);
  // (Assigning {} would keep the capacity: the vectors are swapped with empty ones.)
  if (p.candidates.capacity() * sizeof(Candidate) > kKeptBytes) {
    std::vector<Candidate>().swap(p.candidates);
  }
  if (p.ends.capacity() * sizeof(uint32_t) > kKeptBytes) std::vector<uint32_t>().swap(p.ends);
  if (p.decoded.capacity() * sizeof(char16_t) > kKeptBytes) std::vector<char16_t>().swap(p.decoded);
}

}  // namespace Lexana::Core
