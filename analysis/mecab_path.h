// One edge of the lattice between two connected nodes, kept when a parse asks for all
// paths. Made in the parse's arena and read by one thread at a time.
#ifndef LEXANA_MECAB_PATH_H_
#define LEXANA_MECAB_PATH_H_

#include <cstdint>
#include <string>

#include "mecab_node.h"

namespace Lexana {

template <class TNode>
class MeCabPath {
 public:
  TNode* RNode = nullptr;
  MeCabPath* RNext = nullptr;  // next path in the RPath list of LNode
  TNode* LNode = nullptr;
  MeCabPath* LNext = nullptr;  // next path in the LPath list of RNode
  int32_t Cost = 0;            // connection cost plus the word cost of RNode
  float Prob = 0;              // never computed

  // "[Cost:..][Prob:..][LNode:..][RNode;..]", for diagnostics.
  std::u16string ToString() const {
    std::u16string out = u"[Cost:";
    Core::AppendNumber(out, Cost);
    out += u"][Prob:";
    Core::AppendNumber(out, Prob);
    out += u"][LNode:";
    out += LNode->ToString();
    out += u"][RNode;";
    out += RNode->ToString();
    out += u"]";
    return out;
  }
};

}  // namespace Lexana

#endif  // LEXANA_MECAB_PATH_H_
