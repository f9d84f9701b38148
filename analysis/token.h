// One word entry of a compiled dictionary, read in place from the token area.
#ifndef LEXANA_TOKEN_H_
#define LEXANA_TOKEN_H_

#include <cstdint>
#include <string>

namespace Lexana::Core {

struct Token {
  uint16_t LcAttr;    // left context id
  uint16_t RcAttr;    // right context id
  uint16_t PosId;     // part-of-speech id
  int16_t WCost;      // word cost
  uint32_t Feature;   // offset of the feature string in the feature area
  uint32_t Compound;  // carried, never read

  // "[LcAttr:..][RcAttr:..][PosId:..][WCost:..][Feature:..][Compound:..]", for diagnostics.
  std::string ToString() const;
};

}  // namespace Lexana::Core

#endif  // LEXANA_TOKEN_H_
