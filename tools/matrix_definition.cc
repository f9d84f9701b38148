/*
 * Reads matrix.def into a dense table of 16-bit connection costs and writes it out as matrix.bin.
 * Parse treats the first line that holds any words as the two sizes and creates every cell at 0.
 * It then stores each later cost line in the cell that Format::MatrixIndex gives for its pair.
 * ToMatrixBin copies the sizes, then the table, into one byte string.
 */
#include "matrix_definition.h"

#include <cstring>
#include <limits>

#include "dictionary_format.h"
#include "text_fields.h"

namespace Lexana::Compiler {

namespace Format = Core::Format;

ConnectionMatrix ConnectionMatrix::Parse(SourceFile& source) {
  ConnectionMatrix result;
  std::string_view line;
  std::vector<std::string_view> words;
  bool have_sizes = false;
  while (source.NextLine(line)) {
    SplitWords(line, words);
    if (words.empty()) continue;
    if (!have_sizes) {
      const auto l_size = words.size() == 2 ? ParseInteger(words[0], 1, 65535) : std::nullopt;
      const auto r_size = words.size() == 2 ? ParseInteger(words[1], 1, 65535) : std::nullopt;
      if (!l_size || !r_size) source.Fail("expected \"LSize RSize\", each 1 to 65535");
      result.l_size_ = static_cast<uint16_t>(*l_size);
      result.r_size_ = static_cast<uint16_t>(*r_size);
      // One cell per pair, each set to 0 so that a pair no line names costs 0; for "3 2" that is 6
      // cells.
      result.costs_.assign(static_cast<std::size_t>(*l_size) * *r_size, 0);
      have_sizes = true;
      continue;
    }
    if (words.size() != 3) source.Fail("expected \"RIGHT_ID LEFT_ID COST\"");
    // Right ids are bounded by LSize and left ids by RSize, so under "3 2" a right id of 3 fails
    // but a right id of 2 passes.
    const auto right_id = ParseInteger(words[0], 0, result.l_size_ - 1);
    const auto left_id = ParseInteger(words[1], 0, result.r_size_ - 1);
    const auto cost = ParseInteger(words[2], std::numeric_limits<int16_t>::min(),
                                   std::numeric_limits<int16_t>::max());
    if (!right_id)
      source.Fail("right context id must be 0 to " + std::to_string(result.l_size_ - 1));
    if (!left_id) source.Fail("left context id must be 0 to " + std::to_string(result.r_size_ - 1));
    if (!cost) source.Fail("cost must be a number from -32768 to 32767");
    result.costs_[Format::MatrixIndex(result.l_size_, static_cast<uint16_t>(*right_id),
                                      static_cast<uint16_t>(*left_id))] =
        static_cast<int16_t>(*cost);
  }
  // An empty or comment-only file has no line to blame, so the error names only the file.
  if (!have_sizes) FailInFile(source.Name(), "no \"LSize RSize\" line");
  return result;
}

std::string ConnectionMatrix::ToMatrixBin() const {
  std::string bytes(Format::MatrixBinSize(l_size_, r_size_), '\0');
  const Format::MatrixHeader header{l_size_, r_size_};
  std::memcpy(bytes.data(), &header, sizeof(header));
  // Both copies keep the host's byte order, and the costs start right after the header.
  std::memcpy(bytes.data() + sizeof(header), costs_.data(), costs_.size() * sizeof(int16_t));
  return bytes;
}

}  // namespace Lexana::Compiler
