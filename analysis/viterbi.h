// The search engine: fills a lattice with the words of a text and links its
// minimum-cost path; on request keeps every edge and computes marginal probabilities.
// The best path alone is searched without full nodes for the words off the path.
//
//   Viterbi<Node> viterbi;                         // owns a Tokenizer and a Connector
//   viterbi.GetTokenizer().Open(dir, {});  viterbi.GetConnector().Open(dir);
//   MeCabLattice<Node> lattice(&Node::NewIn, MeCabParam(), length);
//   viterbi.Analyze(text, length, lattice);
//   MeCabLattice<Node> path(&Node::NewIn, MeCabParam(), MeCabLattice<Node>::BestPathOnly());
//   viterbi.SearchBestPath(text, length, path);    // BOS, EOS and the path's words
//
// After start-up, any number of threads may search at once, each with its own
// lattice: a search writes only its lattice and per-thread scratch memory.
#ifndef LEXANA_VITERBI_H_
#define LEXANA_VITERBI_H_

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "best_path_search.h"
#include "connector.h"
#include "errors.h"
#include "mecab_lattice.h"
#include "mecab_param.h"
#include "mecab_path.h"
#include "tokenizer.h"

namespace Lexana::Core {

template <class TNode>
class Viterbi {
 public:
  // Totals above this count as this, so that adding a step cost never overflows.
  static constexpr int64_t kMaxTotalCost = Core::kMaxTotalCost;

  Viterbi() = default;
  Viterbi(const Viterbi&) = delete;  // owns the dictionaries and the matrix
  Viterbi& operator=(const Viterbi&) = delete;

  // The cost of the best path through a left node of cost `left_cost` and a step to
  // the right node that costs `step`: at most kMaxTotalCost.
  static constexpr int64_t PathCost(int64_t left_cost, int32_t step) {
    return Core::PathCost(left_cost, step);
  }

  Tokenizer& GetTokenizer() { return tokenizer_; }
  const Tokenizer& GetTokenizer() const { return tokenizer_; }
  Connector& GetConnector() { return connector_; }
  const Connector& GetConnector() const { return connector_; }

  // Fills the lattice for the text by its parameters' level and links the best path.
  // ArgumentOutOfRangeError naming LatticeLevel for a level other than 0, 1 and 2;
  // OutOfRangeError for a text holding U+FFFF, which has no character category.
  void Analyze(const char16_t* text, int32_t length, MeCabLattice<TNode>& lattice) const;

  // The best path of the text, as the search of lattice level 0 finds it, made in a lattice
  // without node lists: BOS, EOS and the words of the path, with every field of their own but
  // the links to nodes off the path (BNext, ENext), which stay unset. Returns the lattice's copy
  // of the text. OutOfRangeError for a text holding U+FFFF.
  std::u16string_view SearchBestPath(const char16_t* text, int32_t length,
                                     MeCabLattice<TNode>& lattice) const;

  // The forward search; keeps a MeCabPath for every connected pair when `all_paths`.
  void DoViterbi(const char16_t* text, int32_t length, MeCabLattice<TNode>& lattice,
                 bool all_paths) const;

  // Alpha, Beta and Prob of every node and Z of the lattice, from the kept paths.
  static void ForwardBackward(MeCabLattice<TNode>& lattice);
  static void CalcAlpha(TNode& node, double theta);
  static void CalcBeta(TNode& node, double theta);

  // Closes the dictionaries, then the matrix; once.
  void Dispose() {
    if (disposed_) return;
    tokenizer_.Dispose();
    connector_.Dispose();
    disposed_ = true;
  }

 private:
  // Copies the text into the lattice (word surfaces are views of it), refuses U+FFFF and
  // encodes it for the dictionary searches into scratch of this thread.
  LookupText PrepareText(const char16_t* text, int32_t length, MeCabLattice<TNode>& lattice) const;
  // Gives back the scratch of a very long text.
  static void TrimScratch();

  // Connects every node of the list `rights` (linked through BNext) that begins at `pos`
  // to its best left node, without and with a path for every pair.
  void ConnectBest(TNode* rights, int32_t pos, MeCabLattice<TNode>& lattice) const;
  void ConnectAllPaths(TNode* rights, int32_t pos, MeCabLattice<TNode>& lattice) const;
  // Gives `right` its best left node and cost and enters it in the list of its end.
  static void Link(TNode* right, TNode* best_left, int64_t best, int32_t pos,
                   MeCabLattice<TNode>& lattice);
  static void LinkBestPath(MeCabLattice<TNode>& lattice);

  // Recent words of a best path by their feature: a word that comes back shares the feature
  // caches of its last occurrence, so a text that repeats a few words keeps a few caches.
  class FeatureSharing {
   public:
    void NextParse() {
      if (++parse_ == 0) {
        entries_ = {};
        parse_ = 1;
      }
    }
    void Share(TNode& node) {
      Entry& entry =
          entries_[(reinterpret_cast<std::uintptr_t>(node.FeatureData) >> 3) % entries_.size()];
      if (entry.parse == parse_ && entry.feature == node.FeatureData) {
        node.ShareFeatureCache(*entry.node);
      } else {
        entry = {node.FeatureData, &node, parse_};
      }
    }

   private:
    struct Entry {
      const char* feature = nullptr;
      TNode* node = nullptr;
      uint32_t parse = 0;
    };
    std::array<Entry, 61> entries_{};
    uint32_t parse_ = 0;
  };
  static FeatureSharing& FeatureSharingOfThisThread() {
    thread_local FeatureSharing sharing;
    return sharing;
  }
  // The text encoded for the dictionary searches, and the byte offset of each unit: scratch
  // reused by every parse of this thread.
  static std::vector<uint8_t>& ScratchBytes() {
    thread_local std::vector<uint8_t> bytes;
    return bytes;
  }
  static std::vector<int32_t>& ScratchOffsets() {
    thread_local std::vector<int32_t> offsets;
    return offsets;
  }
  static double LogSumExp(double x, double y);

  Tokenizer tokenizer_;
  Connector connector_;
  bool disposed_ = false;
};

template <class TNode>
void Viterbi<TNode>::Analyze(const char16_t* text, int32_t length,
                             MeCabLattice<TNode>& lattice) const {
  switch (lattice.Param().LatticeLevel) {
    case LatticeLevelKind::BestOnly:
      DoViterbi(text, length, lattice, false);
      break;
    case LatticeLevelKind::AllPaths:
      DoViterbi(text, length, lattice, true);
      break;
    case LatticeLevelKind::Marginals:
      DoViterbi(text, length, lattice, true);
      ForwardBackward(lattice);
      break;
    default:
      throw ArgumentOutOfRangeError(
          "LatticeLevel", "Invalid lattice level " +
                              std::to_string(static_cast<int32_t>(lattice.Param().LatticeLevel)));
  }
  LinkBestPath(lattice);
}

template <class TNode>
LookupText Viterbi<TNode>::PrepareText(const char16_t* text, int32_t length,
                                       MeCabLattice<TNode>& lattice) const {
  Arena& arena = lattice.GetArena();
  char16_t* chars = arena.NewUninitialized<char16_t>(length);
  bool has_unpaired_surrogate = false;
  for (int32_t i = 0; i < length; ++i) {
    char16_t c = text[i];
    chars[i] = c;
    if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      bool paired = IsHighSurrogate(c) ? i + 1 < length && IsLowSurrogate(text[i + 1])
                                       : i > 0 && IsHighSurrogate(text[i - 1]);
      has_unpaired_surrogate |= !paired;
    } else if (c == 0xFFFF) {
      throw OutOfRangeError("U+FFFF at position " + std::to_string(i) +
                            " has no character category");
    }
  }
  std::vector<uint8_t>& bytes = ScratchBytes();
  std::vector<int32_t>& offsets = ScratchOffsets();
  const Core::Encoding& encoding = *tokenizer_.Encoding();
  encoding.GetBytesWithOffsets(std::u16string_view(chars, length), bytes, offsets);
  return {
      chars,          length,
      bytes.data(),   static_cast<int32_t>(bytes.size()),
      offsets.data(), encoding.GetKind() == Core::Encoding::Kind::kUtf8 && !has_unpaired_surrogate};
}

template <class TNode>
void Viterbi<TNode>::TrimScratch() {
  // A very long text leaves no lasting scratch behind.
  constexpr std::size_t kScratchKeptBytes = 64 << 10;
  // (Assigning {} would keep the capacity.)
  if (ScratchBytes().capacity() > kScratchKeptBytes) std::vector<uint8_t>().swap(ScratchBytes());
  if (ScratchOffsets().capacity() * sizeof(int32_t) > kScratchKeptBytes) {
    std::vector<int32_t>().swap(ScratchOffsets());
  }
}

template <class TNode>
std::u16string_view Viterbi<TNode>::SearchBestPath(const char16_t* text, int32_t length,
                                                   MeCabLattice<TNode>& lattice) const {
  const LookupText lookup_text = PrepareText(text, length, lattice);
  BestPathSearch& search = BestPathSearch::ForThisThread();
  search.Run(tokenizer_, connector_, lookup_text, lattice.Param());

  std::size_t count = 0;
  for (uint32_t at = search.Last(); at != BestPathSearch::kBos; at = search.At(at).prev) ++count;
  TNode** words = lattice.GetArena().template NewUninitialized<TNode*>(count);
  TNode* const eos = lattice.EosNode;
  eos->BPos = eos->EPos = search.EosPos();
  // The path runs from its end back to BOS: each word ends where the next one's lookup began.
  TNode* next = eos;
  int32_t end = search.EosPos();
  FeatureSharing& sharing = FeatureSharingOfThisThread();
  sharing.NextParse();
  std::size_t index = count;
  for (uint32_t at = search.Last(); at != BestPathSearch::kBos; at = search.At(at).prev) {
    const BestPathSearch::Step& step = search.At(at);
    const auto resolved = tokenizer_.ResolveToken(step.token);
    const auto start = static_cast<int32_t>(step.start & ~BestPathSearch::kDecoded);
    TNode* node = lattice.NodeWithId(step.id);
    if ((step.start & BestPathSearch::kDecoded) != 0) {
      const int32_t offset = lookup_text.offsets[start];
      const int32_t bytes = tokenizer_.MatchLength(step.token, lookup_text, offset, end - start);
      char16_t* chars = lattice.GetArena().template NewUninitialized<char16_t>(
          Core::Encoding::MaxCharCount(bytes));
      node->Surface = {chars,
                       tokenizer_.Encoding()->GetChars(lookup_text.bytes + offset, bytes, chars)};
    } else {
      node->Surface = {lookup_text.chars + start, static_cast<std::size_t>(end - start)};
    }
    node->NodeLength = end - start;
    node->RLength = end - step.bpos;
    node->BPos = step.bpos;
    node->EPos = end;
    node->LCAttr = resolved.token->LcAttr;
    node->RCAttr = resolved.token->RcAttr;
    node->PosId = resolved.token->PosId;
    node->WCost = resolved.token->WCost;
    node->FeatureData = resolved.feature_area + resolved.token->Feature;
    node->Encoding = tokenizer_.Encoding();
    node->Stat = resolved.stat;
    node->CharType = tokenizer_.Property().Lookup(lookup_text.chars[start]).DefaultType();
    node->IsBest = true;
    sharing.Share(*node);
    node->Next = next;
    next->Prev = node;
    words[--index] = node;
    next = node;
    end = step.bpos;
  }
  lattice.BosNode->Next = next;
  next->Prev = lattice.BosNode;
  lattice.BestResult = {words, count};

  // The costs, from BOS on, as the search summed them.
  int64_t cost = 0;
  for (TNode* node = lattice.BosNode; node != eos;) {
    TNode* right = node->Next;
    cost = PathCost(cost + connector_.Row(right->LCAttr)[node->RCAttr], right->WCost);
    right->Cost = cost;
    node = right;
  }
  search.Trim();
  TrimScratch();
  return {lookup_text.chars, static_cast<std::size_t>(length)};
}

template <class TNode>
void Viterbi<TNode>::DoViterbi(const char16_t* text, int32_t length, MeCabLattice<TNode>& lattice,
                               bool all_paths) const {
  const LookupText lookup_text = PrepareText(text, length, lattice);
  const MeCabParam& param = lattice.Param();
  for (int32_t pos = 0; pos < length; ++pos) {
    if (lattice.EndNodeList[pos] == nullptr) continue;
    TNode* head = tokenizer_.Lookup(pos, lookup_text, param, lattice);
    lattice.BeginNodeList[pos] = head;
    if (all_paths) {
      ConnectAllPaths(head, pos, lattice);
    } else {
      ConnectBest(head, pos, lattice);
    }
  }
  TrimScratch();

  int32_t last = length;
  while (lattice.EndNodeList[last] == nullptr) --last;
  if (all_paths) {
    ConnectAllPaths(lattice.EosNode, last, lattice);
  } else {
    ConnectBest(lattice.EosNode, last, lattice);
  }
}

template <class TNode>
void Viterbi<TNode>::ConnectBest(TNode* rights, int32_t pos, MeCabLattice<TNode>& lattice) const {
  // Left nodes of one right context id differ only by their cost, and right nodes of one
  // left context id only by their word cost, which does not change which left node is
  // best. So each right context id keeps its cheapest left node (the first of equal ones)
  // and each left context id of the right nodes is priced once; `index`, a left node's
  // place in its list, keeps the tie-break of the list order. (No total comes near the
  // clamp: a text of 2^31 units costs at most 2^47.)
  struct Left {
    int64_t cost;
    TNode* node;
    uint32_t rc_attr;
    uint32_t index;
  };
  struct Priced {
    int64_t cost;  // of the best left node and the connection, without the word cost
    TNode* left;
  };
  // Scratch of this thread: the gathered left nodes and the prices of this position, with room
  // for one of each context id, and per context id (generation << 32 | entry), valid for the
  // current generation only.
  struct Scratch {
    std::vector<Left> lefts;
    std::vector<Priced> prices;
    std::vector<uint64_t> left_entry;
    std::vector<uint64_t> price_entry;
    uint32_t generation = 0;
  };
  thread_local Scratch scratch;
  if (scratch.left_entry.size() < connector_.LSize()) {
    scratch.lefts.resize(connector_.LSize());
    scratch.left_entry.resize(connector_.LSize());
  }
  if (scratch.price_entry.size() < connector_.RSize()) {
    scratch.prices.resize(connector_.RSize());
    scratch.price_entry.resize(connector_.RSize());
  }
  // A generation fills the high half of an entry: when it wraps, entries of a round long
  // past would look current, so they are cleared.
  if (++scratch.generation == 0) {
    std::fill(scratch.left_entry.begin(), scratch.left_entry.end(), 0);
    std::fill(scratch.price_entry.begin(), scratch.price_entry.end(), 0);
    scratch.generation = 1;
  }
  const uint64_t generation = scratch.generation;
  Left* const lefts = scratch.lefts.data();
  Priced* const prices = scratch.prices.data();
  uint64_t* const left_entry = scratch.left_entry.data();
  uint64_t* const price_entry = scratch.price_entry.data();
  uint32_t left_count = 0;
  uint32_t price_count = 0;

  uint32_t index = 0;
  for (TNode* left = lattice.EndNodeList[pos]; left != nullptr; left = left->ENext, ++index) {
    uint64_t& entry = left_entry[left->RCAttr];
    if (entry >> 32 == generation) {
      Left& same = lefts[static_cast<uint32_t>(entry)];
      if (left->Cost < same.cost) same = {left->Cost, left, left->RCAttr, index};
    } else {
      entry = generation << 32 | left_count;
      lefts[left_count++] = {left->Cost, left, left->RCAttr, index};
    }
  }

  for (TNode* right = rights; right != nullptr; right = right->BNext) {
    uint64_t& entry = price_entry[right->LCAttr];
    if (entry >> 32 != generation) {
      const int16_t* row = connector_.Row(right->LCAttr);
      Priced best{std::numeric_limits<int64_t>::max(), nullptr};
      uint32_t best_index = 0;
      for (const Left* left = lefts; left != lefts + left_count; ++left) {
        int64_t cost = left->cost + row[left->rc_attr];
        if (cost < best.cost || (cost == best.cost && left->index < best_index)) {
          best = {cost, left->node};
          best_index = left->index;
        }
      }
      entry = generation << 32 | price_count;
      prices[price_count++] = best;
    }
    const Priced& best = prices[static_cast<uint32_t>(entry)];
    Link(right, best.left, PathCost(best.cost, right->WCost), pos, lattice);
  }
}

template <class TNode>
void Viterbi<TNode>::ConnectAllPaths(TNode* rights, int32_t pos,
                                     MeCabLattice<TNode>& lattice) const {
  for (TNode* right = rights; right != nullptr; right = right->BNext) {
    const int16_t* row = connector_.Row(right->LCAttr);
    int64_t best = std::numeric_limits<int64_t>::max();
    TNode* best_left = nullptr;
    for (TNode* left = lattice.EndNodeList[pos]; left != nullptr; left = left->ENext) {
      int32_t step = row[left->RCAttr] + right->WCost;
      int64_t total = PathCost(left->Cost, step);
      if (total < best) {
        best = total;
        best_left = left;
      }
      auto* path = lattice.GetArena().template New<MeCabPath<TNode>>();
      path->Cost = step;
      path->LNode = left;
      path->RNode = right;
      path->LNext = right->LPath;
      right->LPath = path;
      path->RNext = left->RPath;
      left->RPath = path;
    }
    Link(right, best_left, best, pos, lattice);
  }
}

template <class TNode>
void Viterbi<TNode>::Link(TNode* right, TNode* best_left, int64_t best, int32_t pos,
                          MeCabLattice<TNode>& lattice) {
  right->Prev = best_left;
  right->Cost = best;
  right->BPos = pos;
  right->EPos = pos + right->RLength;
  if (right->Stat != MeCabNodeStat::Eos) {
    right->ENext = lattice.EndNodeList[right->EPos];
    lattice.EndNodeList[right->EPos] = right;
  }
}

template <class TNode>
void Viterbi<TNode>::LinkBestPath(MeCabLattice<TNode>& lattice) {
  TNode* node = lattice.EosNode->Prev;
  node->Next = lattice.EosNode;
  std::size_t count = 0;
  for (TNode* n = node; n->Prev != nullptr; n = n->Prev) ++count;
  TNode** words = lattice.GetArena().template NewUninitialized<TNode*>(count);
  std::size_t index = count;
  while (node->Prev != nullptr) {
    node->IsBest = true;
    node->Prev->Next = node;
    words[--index] = node;
    node = node->Prev;
  }
  lattice.BestResult = {words, count};
}

template <class TNode>
void Viterbi<TNode>::ForwardBackward(MeCabLattice<TNode>& lattice) {
  const double theta = lattice.Param().Theta;
  const auto length = lattice.BeginNodeList.size() - 1;
  for (std::size_t pos = 0; pos <= length; ++pos) {
    for (TNode* node = lattice.BeginNodeList[pos]; node != nullptr; node = node->BNext) {
      CalcAlpha(*node, theta);
    }
  }
  for (std::size_t pos = length + 1; pos-- > 0;) {
    for (TNode* node = lattice.EndNodeList[pos]; node != nullptr; node = node->ENext) {
      CalcBeta(*node, theta);
    }
  }
  lattice.Z = lattice.EosNode->Alpha;
  for (std::size_t pos = 0; pos <= length; ++pos) {
    for (TNode* node = lattice.BeginNodeList[pos]; node != nullptr; node = node->BNext) {
      float sum = node->Alpha + node->Beta - lattice.Z;
      node->Prob = static_cast<float>(std::exp(static_cast<double>(sum)));
    }
  }
}

template <class TNode>
void Viterbi<TNode>::CalcAlpha(TNode& node, double theta) {
  node.Alpha = 0;
  bool first = true;
  for (auto* path = node.LPath; path != nullptr; path = path->LNext) {
    double y = -theta * path->Cost + path->LNode->Alpha;
    node.Alpha = static_cast<float>(first ? y : LogSumExp(node.Alpha, y));
    first = false;
  }
}

template <class TNode>
void Viterbi<TNode>::CalcBeta(TNode& node, double theta) {
  node.Beta = 0;
  bool first = true;
  for (auto* path = node.RPath; path != nullptr; path = path->RNext) {
    double y = -theta * path->Cost + path->RNode->Beta;
    node.Beta = static_cast<float>(first ? y : LogSumExp(node.Beta, y));
    first = false;
  }
}

template <class TNode>
double Viterbi<TNode>::LogSumExp(double x, double y) {
  // A NaN operand gives NaN; -0 counts below +0.
  auto min = [](double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
    if (a == b) return std::signbit(a) ? a : b;
    return a < b ? a : b;
  };
  auto max = [](double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
    if (a == b) return std::signbit(a) ? b : a;
    return a > b ? a : b;
  };
  double lo = min(x, y);
  double hi = max(x, y);
  if (hi > lo + 50) return hi;
  return hi + std::log(std::exp(lo - hi) + 1);
}

}  // namespace Lexana::Core

#endif  // LEXANA_VITERBI_H_
