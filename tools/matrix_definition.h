// The connection costs of matrix.def and the matrix.bin compiled from them.
//
//   SourceFile source = SourceFile::Read(dir / "matrix.def");
//   ConnectionMatrix matrix = ConnectionMatrix::Parse(source);
//   std::string bytes = matrix.ToMatrixBin();
//
// matrix.def starts with "LSize RSize" (1 to 65535 each); every further line is
// "RIGHT_ID LEFT_ID COST": the right context id of the left word (below LSize), the left
// context id of the right word (below RSize) and the cost (a signed 16-bit number). Pairs that
// no line names cost 0; a later line for the same pair replaces an earlier one. Comments run
// from '#' to the end of a line. Read-only after parsing.
#ifndef TAVEL_TOOLS_MATRIX_DEFINITION_H_
#define TAVEL_TOOLS_MATRIX_DEFINITION_H_

#include <cstdint>
#include <string>
#include <vector>

#include "source_file.h"

namespace Lexana::Compiler {

class ConnectionMatrix {
 public:
  static ConnectionMatrix Parse(SourceFile& source);

  uint16_t LSize() const { return l_size_; }
  uint16_t RSize() const { return r_size_; }

  std::string ToMatrixBin() const;

 private:
  uint16_t l_size_ = 0;
  uint16_t r_size_ = 0;
  std::vector<int16_t> costs_;  // in file order
};

}  // namespace Lexana::Compiler

#endif  // TAVEL_TOOLS_MATRIX_DEFINITION_H_
