// The lattice of one parse: BOS, EOS, the nodes by begin and end position, the best
// path. It owns an arena that holds the text, every node and path of the parse and the
// node lists, so everything its nodes reach stays valid while the lattice lives.
//
// A lattice belongs to the parse that made it and is then used by one thread at a
// time. It moves, never copies (its nodes point into its arena).
#ifndef LEXANA_MECAB_LATTICE_H_
#define LEXANA_MECAB_LATTICE_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "arena.h"
#include "mecab_node.h"
#include "mecab_param.h"
#include "mecab_path.h"

namespace Lexana {

template <class TNode>
class MeCabLattice {
 public:
  // Makes one new, empty node in the given arena.
  using NodeAllocatorFn = TNode* (*)(Core::Arena&);

  MeCabLattice(NodeAllocatorFn node_allocator, const MeCabParam& param, int32_t length)
      : arena_(Core::Arena::Create()), node_allocator_(node_allocator), param_(param) {
    BeginNodeList = {arena_->NewArray<TNode*>(length + 1), static_cast<std::size_t>(length) + 1};
    EndNodeList = {arena_->NewArray<TNode*>(length + 1), static_cast<std::size_t>(length) + 1};
    BosNode = NodeFactory();
    BosNode->IsBest = true;
    BosNode->Stat = MeCabNodeStat::Bos;
    EndNodeList[0] = BosNode;
    EosNode = NodeFactory();
    EosNode->IsBest = true;
    EosNode->Stat = MeCabNodeStat::Eos;
    BeginNodeList[length] = EosNode;
  }
  MeCabLattice(MeCabLattice&&) noexcept = default;
  MeCabLattice& operator=(MeCabLattice&&) noexcept = default;

  // A new node of this lattice, numbered in order of creation (BOS 0, EOS 1, ...).
  TNode* NodeFactory() {
    TNode* node = node_allocator_(*arena_);
    node->Id = next_id_++;
    return node;
  }

  const MeCabParam& Param() const { return param_; }
  Core::Arena& GetArena() { return *arena_; }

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
  Core::ArenaPtr arena_;
  NodeAllocatorFn node_allocator_;
  uint32_t next_id_ = 0;
  MeCabParam param_;
};

}  // namespace Lexana

#endif  // LEXANA_MECAB_LATTICE_H_
