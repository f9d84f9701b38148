// A node's link to another node of its lattice (BNext, ENext) that may be made only when it is
// first read: the best path of a parse is searched without the nodes off the path, and the links
// that lead to them are made, with the whole lattice, if someone follows them.
//
//   node->BNext = list;                 // a plain link
//   for (TNode* n = head; n != nullptr; n = n->BNext) ...   // reads as a pointer
//
// A link is read and written by the one thread that uses its node. Copying a link that is not
// made yet makes it first.
#ifndef LEXANA_NODE_LINK_H_
#define LEXANA_NODE_LINK_H_

#include <cstdint>

namespace Lexana::Core {

// What makes the links of a lattice that were left for later: every such link of every node.
class PendingLinks {
 public:
  virtual void Make() = 0;

 protected:
  ~PendingLinks() = default;  // lives in a parse's arena, never destroyed
};

template <class TNode>
class NodeLink {
 public:
  NodeLink() = default;
  NodeLink(TNode* node) : bits_(reinterpret_cast<std::uintptr_t>(node)) {}  // NOLINT: a pointer
  NodeLink(const NodeLink& other) : NodeLink(other.Get()) {}
  NodeLink& operator=(const NodeLink& other) {
    bits_ = reinterpret_cast<std::uintptr_t>(other.Get());
    return *this;
  }
  NodeLink& operator=(TNode* node) {
    bits_ = reinterpret_cast<std::uintptr_t>(node);
    return *this;
  }

  // Leaves the link to `pending`, which makes it when it is first read.
  void SetPending(PendingLinks* pending) {
    bits_ = reinterpret_cast<std::uintptr_t>(pending) | kPending;
  }
  bool IsPending() const { return (bits_ & kPending) != 0; }

  TNode* Get() const {
    // Making the links writes this one too.
    if (IsPending()) reinterpret_cast<PendingLinks*>(bits_ & ~kPending)->Make();
    return reinterpret_cast<TNode*>(bits_);
  }
  operator TNode*() const { return Get(); }  // NOLINT: reads as the pointer it is
  TNode* operator->() const { return Get(); }

 private:
  static constexpr std::uintptr_t kPending = 1;  // nodes and PendingLinks are aligned

  std::uintptr_t bits_ = 0;
};

}  // namespace Lexana::Core

#endif  // LEXANA_NODE_LINK_H_
