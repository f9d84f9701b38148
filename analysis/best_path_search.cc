#include "best_path_search.h"

#include <algorithm>
#include <limits>

namespace Lexana::Core {

namespace {

// Steps are collected only in texts long enough to make this many; a sentence makes a few dozen.
constexpr std::size_t kFirstCollection = 1 << 16;

}  // namespace

// The lookup's words, as candidates linked newest first.
struct BestPathSearch::Sink {
  BestPathSearch& search;
  int32_t begin = 0;
  int32_t start = 0;
  uint32_t head = kNone;

  void Start(int32_t lookup_begin, int32_t word_start, uint32_t /*char_type*/) {
    begin = lookup_begin;
    start = word_start;
  }
  char16_t* DecodeBuffer(std::size_t units) {
    search.decoded_.resize(units);
    return search.decoded_.data();
  }
  void Add(WordSurface surface, const Token* first, const Token* last, TokenRef first_ref,
           const char* /*feature_area*/, MeCabNodeStat /*stat*/) {
    const auto count = static_cast<uint32_t>(last - first);
    // Kept in locals: the stores to the records could otherwise be the search's own fields.
    Candidate* candidates = search.candidates_.data();
    uint32_t free = search.free_candidate_;
    uint32_t id = search.next_id_;
    uint32_t list = head;
    const uint32_t word_start = static_cast<uint32_t>(start) | (surface.decoded ? kDecoded : 0);
    const int32_t end = start + static_cast<int32_t>(surface.text.size());
    for (uint32_t i = 0; i < count; ++i) {
      if (free == kNone) [[unlikely]] {
        free = search.MoreCandidates(count - i);
        candidates = search.candidates_.data();
      }
      const Token& token = first[i];
      const uint32_t at = free;
      Candidate& candidate = candidates[at];
      free = candidate.next;
      // The cost and the best left are set when the word is connected.
      candidate.token = first_ref + i;
      candidate.id = id++;
      candidate.bpos = begin;
      candidate.start = word_start;
      candidate.end = end;
      candidate.next = list;
      candidate.lc_attr = token.LcAttr;
      candidate.rc_attr = token.RcAttr;
      candidate.w_cost = token.WCost;
      list = at;
    }
    search.free_candidate_ = free;
    search.next_id_ = id;
    head = list;
  }
  bool Empty() const { return head == kNone; }
};

BestPathSearch& BestPathSearch::ForThisThread() {
  thread_local BestPathSearch search;
  return search;
}

void BestPathSearch::Reset(int32_t length) {
  steps_.clear();
  collect_at_ = kFirstCollection;
  // A search that ended freed every record; one cut short by an error did not.
  if (!candidates_free_) {
    candidates_.clear();
    free_candidate_ = kNone;
  }
  candidates_free_ = false;
  ends_.assign(static_cast<std::size_t>(length) + 1, kNone);
  eos_lefts_.clear();
  eos_prev_ = kNone;
  // BOS 0 and EOS 1, then the words from 2 in the order of their making.
  next_id_ = 2;
  steps_.push_back({0, 0, kNone, 0, 0});
}

inline BestPathSearch::Priced BestPathSearch::Price(uint16_t lc_attr,
                                                    const Connector& connector) const {
  const int16_t* const row = connector.Row(lc_attr);
  const Left* const lefts = lefts_.data();
  const uint32_t count = left_count_;
  uint32_t chosen = 0;
  int64_t best = std::numeric_limits<int64_t>::max();
  if (!wide_lists_) [[likely]] {
    // Cost and tie-break in one number, compared without branches: cost * 2^16 + index.
    for (uint32_t i = 0; i < count; ++i) {
      const int64_t key = lefts[i].key + row[lefts[i].rc_attr] * kKeyScale;
      chosen = key < best ? i : chosen;
      best = key < best ? key : best;
    }
    return {best >> kIndexBits, chosen};
  }
  uint32_t best_index = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t cost = lefts[i].cost + row[lefts[i].rc_attr];
    if (cost < best || (cost == best && lefts[i].index < best_index)) {
      best = cost;
      chosen = i;
      best_index = lefts[i].index;
    }
  }
  return {best, chosen};
}

inline uint32_t BestPathSearch::StepOf(Left& left) {
  if (left.step == kNone) {
    const Candidate& candidate = candidates_[left.candidate];
    left.step = static_cast<uint32_t>(steps_.size());
    steps_.push_back(
        {candidate.token, candidate.id, candidate.prev, candidate.bpos, candidate.start});
    FreeCandidate(left.candidate);
  }
  return left.step;
}

void BestPathSearch::Run(const Tokenizer& tokenizer, const Connector& connector,
                         const LookupText& text, const MeCabParam& param) {
  if (left_entry_.size() < connector.LSize()) {
    lefts_.resize(connector.LSize());
    left_entry_.assign(connector.LSize(), 0);
  }
  if (price_entry_.size() < connector.RSize()) {
    prices_.resize(connector.RSize());
    price_entry_.assign(connector.RSize(), 0);
  }
  Reset(text.length);

  for (int32_t pos = 0; pos < text.length; ++pos) {
    if (pos == 0) {
      NextGeneration();
      SetBosLeft();
    } else if (ends_[pos] == kNone) {
      continue;
    } else {
      NextGeneration();
      GatherLefts(pos);
      eos_lefts_.clear();
    }
    Sink sink{*this};
    tokenizer.Lookup(pos, text, param, sink);
    if (sink.Empty()) {
      for (uint32_t i = 0; i < left_count_; ++i) StepOf(lefts_[i]);
      eos_lefts_.assign(lefts_.begin(), lefts_.begin() + left_count_);
      eos_lefts_pos_ = pos;
    } else {
      ConnectRights(sink.head, connector);
    }
    FreeUnchosenLefts();
    if (steps_.size() >= collect_at_) CollectSteps();
  }

  // EOS connects at the last position where words end: the end of the text, or where a lookup
  // found only whitespace.
  NextGeneration();
  if (text.length == 0) {
    SetBosLeft();
    eos_pos_ = 0;
  } else if (ends_[text.length] != kNone) {
    GatherLefts(text.length);
    eos_pos_ = text.length;
  } else {
    std::copy(eos_lefts_.begin(), eos_lefts_.end(), lefts_.begin());
    left_count_ = static_cast<uint32_t>(eos_lefts_.size());
    eos_pos_ = eos_lefts_pos_;
  }
  eos_prev_ = StepOf(lefts_[Price(0, connector).left]);
  FreeUnchosenLefts();
  candidates_free_ = true;

  // Only the path is read now: a long text's steps are cut down to it.
  if (steps_.size() > kFirstCollection) {
    eos_lefts_.clear();
    CollectSteps();
    if (steps_.capacity() > 2 * steps_.size()) steps_.shrink_to_fit();
  }
}

void BestPathSearch::SetBosLeft() {
  lefts_[0] = {0, 0, kNone, kBos, 0, 0};
  left_count_ = 1;
  wide_lists_ = false;
}

void BestPathSearch::NextGeneration() {
  // A generation fills the high half of an entry: when it wraps, entries of a round long past
  // would look current, so they are cleared.
  if (++generation_ == 0) {
    std::fill(left_entry_.begin(), left_entry_.end(), 0);
    std::fill(price_entry_.begin(), price_entry_.end(), 0);
    generation_ = 1;
  }
  left_count_ = 0;
  price_count_ = 0;
}

void BestPathSearch::GatherLefts(int32_t pos) {
  const uint64_t generation = generation_;
  const Candidate* const candidates = candidates_.data();
  Left* const lefts = lefts_.data();
  uint64_t* const left_entry = left_entry_.data();
  uint32_t count = 0;
  uint32_t index = 0;
  for (uint32_t at = ends_[pos]; at != kNone; ++index) {
    const Candidate& candidate = candidates[at];
    const uint32_t next = candidate.next;
    uint64_t& entry = left_entry[candidate.rc_attr];
    if (entry >> 32 == generation) {
      // Of two words of one right context id, the cheaper (the first of equal ones) is the only
      // one a later word can choose.
      Left& same = lefts[static_cast<uint32_t>(entry)];
      if (candidate.cost < same.cost) {
        FreeCandidate(same.candidate);
        same.cost = candidate.cost;
        same.key = candidate.cost * kKeyScale + index;
        same.candidate = at;
        same.index = index;
      } else {
        FreeCandidate(at);
      }
    } else {
      entry = generation << 32 | count;
      lefts[count++] = {
          candidate.cost, candidate.cost * kKeyScale + index, at, kNone, candidate.rc_attr, index};
    }
    at = next;
  }
  ends_[pos] = kNone;
  left_count_ = count;
  wide_lists_ = index > kMaxKeyIndex;
}

void BestPathSearch::ConnectRights(uint32_t head, const Connector& connector) {
  Candidate* const candidates = candidates_.data();
  uint32_t* const ends = ends_.data();
  Left* const lefts = lefts_.data();
  uint64_t* const price_entry = price_entry_.data();
  Chosen* const prices = prices_.data();
  const uint64_t generation = generation_;
  // The lookup's list runs newest first, and each word goes to the head of the list of its
  // end: the order of the lists of full nodes, on which ties depend.
  for (uint32_t at = head; at != kNone;) {
    Candidate& right = candidates[at];
    const uint32_t next = right.next;
    // Words of one left context id differ only by their word cost, which does not change which
    // left is best: each left context id is priced once.
    uint64_t& entry = price_entry[right.lc_attr];
    if (entry >> 32 != generation) {
      entry = generation << 32 | price_count_;
      const Priced priced = Price(right.lc_attr, connector);
      // The words of this id choose that left: its step is made now.
      prices[price_count_++] = {priced.cost, StepOf(lefts[priced.left])};
    }
    const Chosen& best = prices[static_cast<uint32_t>(entry)];
    right.prev = best.step;
    right.cost = PathCost(best.cost, right.w_cost);
    right.next = ends[right.end];
    ends[right.end] = at;
    at = next;
  }
}

uint32_t BestPathSearch::MoreCandidates(uint32_t count) {
  // As many as the pool holds already, so that a long text grows it a few times only.
  const auto size = static_cast<uint32_t>(candidates_.size());
  const uint32_t added = std::max(count, size);
  candidates_.resize(size + added);
  uint32_t free = kNone;
  for (uint32_t at = size + added; at-- > size;) {
    candidates_[at].end = kFree;
    candidates_[at].next = free;
    free = at;
  }
  return free;
}

void BestPathSearch::FreeUnchosenLefts() {
  // A left that no word chose can lie on no path; a chosen one lives on as its step.
  for (uint32_t i = 0; i < left_count_; ++i) {
    if (lefts_[i].step == kNone) FreeCandidate(lefts_[i].candidate);
  }
}

void BestPathSearch::FreeCandidate(uint32_t candidate) {
  candidates_[candidate].end = kFree;
  candidates_[candidate].next = free_candidate_;
  free_candidate_ = candidate;
}

void BestPathSearch::CollectSteps() {
  // Mark what the waiting words and the lefts held for EOS lead to...
  kept_.assign(steps_.size(), kNone);
  const auto keep = [this](uint32_t step) {
    for (; step != kNone && kept_[step] == kNone; step = steps_[step].prev) kept_[step] = 0;
  };
  keep(kBos);
  for (const Candidate& candidate : candidates_) {
    if (candidate.end != kFree) keep(candidate.prev);
  }
  for (const Left& left : eos_lefts_) keep(left.step);
  keep(eos_prev_);
  // ...and move it to the front, in order: a step's left word always came before it.
  uint32_t count = 0;
  for (std::size_t step = 0; step < steps_.size(); ++step) {
    if (kept_[step] == kNone) continue;
    Step kept = steps_[step];
    if (kept.prev != kNone) kept.prev = kept_[kept.prev];
    kept_[step] = count;
    steps_[count++] = kept;
  }
  steps_.resize(count);
  for (Candidate& candidate : candidates_) {
    if (candidate.end != kFree) candidate.prev = kept_[candidate.prev];
  }
  for (Left& left : eos_lefts_) left.step = kept_[left.step];
  if (eos_prev_ != kNone) eos_prev_ = kept_[eos_prev_];
  collect_at_ = std::max(kFirstCollection, 2 * static_cast<std::size_t>(count));
}

void BestPathSearch::Trim() {
  // A short text's search needs a few hundred steps and candidates; every worker keeps what it
  // kept. (Assigning {} would keep the capacity: the vectors are swapped with empty ones.)
  constexpr std::size_t kKeptBytes = 64 << 10;
  if (steps_.capacity() * sizeof(Step) > kKeptBytes) std::vector<Step>().swap(steps_);
  if (kept_.capacity() * sizeof(uint32_t) > kKeptBytes) std::vector<uint32_t>().swap(kept_);
  if (candidates_.capacity() * sizeof(Candidate) > kKeptBytes) {
    std::vector<Candidate>().swap(candidates_);
    free_candidate_ = kNone;
  }
  if (ends_.capacity() * sizeof(uint32_t) > kKeptBytes) std::vector<uint32_t>().swap(ends_);
  if (decoded_.capacity() * sizeof(char16_t) > kKeptBytes) std::vector<char16_t>().swap(decoded_);
}

}  // namespace Lexana::Core
