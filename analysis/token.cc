/*
 * Formats each field of a Token in decimal into one bracketed line for diagnostics.
 */
#include "token.h"

namespace Lexana::Core {

std::string Token::ToString() const {
  return "[LcAttr:" + std::to_string(LcAttr) + "][RcAttr:" + std::to_string(RcAttr) +
         "][PosId:" + std::to_string(PosId) + "][WCost:" + std::to_string(WCost) +
         "][Feature:" + std::to_string(Feature) + "][Compound:" + std::to_string(Compound) + "]";
}

}  // namespace Lexana::Core
