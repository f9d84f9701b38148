// The lattice of one parse: BOS, EOS, the nodes by begin and end position, the best
// path. It owns an arena that holds the text, every node and path of the parse and the
// node lists, and keeps the dictionary files that its nodes' features point into (see
// KeepFiles), so everything its nodes reach stays valid while the lattice lives.
//
// A lattice of the best path alone (BestPathOnly) holds BOS, EOS and the words of the path;
// its node lists, and the links of its words to the nodes off the path, are made when first
// asked for (MakeLists, or reading such a link).
//
// A lattice belongs to the parse that made it and is then used by one thread at a
// time. It moves, never copies (its nodes point into its arena).
#ifndef LEXANA_MECAB_LATTICE_H_
#define LEXANA_MECAB_LATTICE_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "arena.h"
#include "dictionary_files.h"
#include "mecab_node.h"
#include "mecab_param.h"
#include "mecab_path.h"
#include "node_link.h"

namespace Lexana {

namespace Core {

// The node lists of a lattice of the best path alone, once its links are made.
template <class TNode>
class PendingLattice : public PendingLinks {
 public:
  std::span<TNode*> BeginNodeList;
  std::span<TNode*> EndNodeList;

 protected:
  ~PendingLattice() = default;
};

}  // namespace Core

template <class TNode>
class MeCabLattice {
 public:
  // Makes one new, empty node in the given arena.
  using NodeAllocatorFn = TNode* (*)(Core::Arena&);

  MeCabLattice(NodeAllocatorFn node_allocator, const MeCabParam& param, int32_t length)
      : owned_arena_(Core::Arena::Create()),
        arena_(owned_arena_.get()),
        node_allocator_(node_allocator),
        param_(param) {
    MakeListsAndEnds(length);
  }

  // A lattice of the best path alone: BOS and EOS, and no node lists yet.
  struct BestPathOnly {};
  MeCabLattice(NodeAllocatorFn node_allocator, const MeCabParam& param, BestPathOnly)
      : owned_arena_(Core::Arena::Create()),
        arena_(owned_arena_.get()),
        node_allocator_(node_allocator),
        param_(param) {
    MakeEnds();
  }

  // The whole lattice of a text whose best path is known, in the arena of that path: its
  // NodeFactory hands out the nodes of `path` (BOS, EOS and the words, by increasing Id) where
  // it would make new nodes of the same Id.
  MeCabLattice(NodeAllocatorFn node_allocator, const MeCabParam& param, int32_t length,
               Core::Arena& arena, std::span<TNode* const> path)
      : arena_(&arena), node_allocator_(node_allocator), param_(param), adopted_(path) {
    MakeListsAndEnds(length);
  }

  MeCabLattice(MeCabLattice&&) noexcept = default;
  MeCabLattice& operator=(MeCabLattice&&) noexcept = default;

  // A new node of this lattice, numbered in order of creation (BOS 0, EOS 1, ...).
  TNode* NodeFactory() {
    if (adopted_next_ < adopted_.size() && adopted_[adopted_next_]->Id == next_id_) {
      ++next_id_;
      return adopted_[adopted_next_++];
    }
    TNode* node = node_allocator_(*arena_);
    node->Id = next_id_++;
    return node;
  }

  // A new node numbered `id`, the number the lattice of every candidate gives the same word.
  TNode* NodeWithId(uint32_t id) {
    TNode* node = node_allocator_(*arena_);
    node->Id = id;
    return node;
  }

  // Leaves the node lists, and the links of the best path's words to nodes off the path, to
  // `pending`.
  void SetPending(Core::PendingLattice<TNode>* pending) {
    pending_ = pending;
    for (TNode* word : BestResult) {
      word->BNext.SetPending(pending);
      word->ENext.SetPending(pending);
    }
  }
  // Makes the node lists when they were left for later.
  void MakeLists() {
    if (pending_ == nullptr) return;
    pending_->Make();
    BeginNodeList = pending_->BeginNodeList;
    EndNodeList = pending_->EndNodeList;
    pending_ = nullptr;
  }

  const MeCabParam& Param() const { return param_; }
  Core::Arena& GetArena() { return *arena_; }

  // Keeps `files` (the tokenizer's Files) as long as the lattice, so that its nodes'
  // features stay readable when the tagger is disposed or destroyed first.
  void KeepFiles(std::shared_ptr<const Core::DictionaryFiles> files) { files_ = std::move(files); }
  const Core::DictionaryFiles* Files() const { return files_.get(); }

  // Entry p: the nodes whose lookup began at p, linked through BNext; the last entry
  // holds EOS.
  std::span<TNode*> BeginNodeList;
  // Entry p: the nodes that end at p, linked through ENext; entry 0 holds BOS.
  std::span<TNode*> EndNodeList;
  TNode* BosNode = nullptr;
  TNode* EosNode = nullptr;
  // The words of the best path in text order, without BOS and EOS.
  std::span<TNode* const> BestResult;
  // Log partition value, the Alpha of EOS after the forward-backward step; 0 otherwise.
  float Z = 0;

 private:
  void MakeEnds() {
    BosNode = NodeFactory();
    BosNode->IsBest = true;
    BosNode->Stat = MeCabNodeStat::Bos;
    EosNode = NodeFactory();
    EosNode->IsBest = true;
    EosNode->Stat = MeCabNodeStat::Eos;
  }
  void MakeListsAndEnds(int32_t length) {
    BeginNodeList = {arena_->NewArray<TNode*>(length + 1), static_cast<std::size_t>(length) + 1};
    EndNodeList = {arena_->NewArray<TNode*>(length + 1), static_cast<std::size_t>(length) + 1};
    MakeEnds();
    EndNodeList[0] = BosNode;
    BeginNodeList[length] = EosNode;
  }

  Core::ArenaPtr owned_arena_;  // none when the lattice is made in another lattice's arena
  Core::Arena* arena_;
  std::shared_ptr<const Core::DictionaryFiles> files_;
  NodeAllocatorFn node_allocator_;
  uint32_t next_id_ = 0;
  MeCabParam param_;
  std::span<TNode* const> adopted_;
  std::size_t adopted_next_ = 0;
  Core::PendingLattice<TNode>* pending_ = nullptr;
};

}  // namespace Lexana

#endif  // LEXANA_MECAB_LATTICE_H_
