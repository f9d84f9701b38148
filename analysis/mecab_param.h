// The parameters of one parse. A plain value; each parse reads its own copy.
#ifndef LEXANA_MECAB_PARAM_H_
#define LEXANA_MECAB_PARAM_H_

#include <cstdint>

namespace Lexana {

// What a parse keeps and computes.
enum class LatticeLevelKind : int32_t {
  BestOnly = 0,   // the best path only
  AllPaths = 1,   // also one MeCabPath for every connected pair of nodes
  Marginals = 2,  // also the forward-backward scores and marginal probabilities
};

class MeCabParam {
 public:
  LatticeLevelKind LatticeLevel = LatticeLevelKind::BestOnly;
  // Factor applied to the costs in the forward-backward scores.
  float Theta = 0.75f;
  // Largest number of characters after the first in an unknown word made by grouping.
  int32_t MaxGroupingSize = 24;
};

}  // namespace Lexana

#endif  // LEXANA_MECAB_PARAM_H_
