// Fuzz target: a matrix.bin made of the input. Open either refuses it with one of its errors or
// accepts it; the costs at the corners of an accepted matrix are then read, with any read past the
// file's end reported.
#include <cstdint>
#include <string>
#include <string_view>

#include "connector.h"
#include "dictionary_format.h"
#include "errors.h"
#include "input_file.h"
#include "mapped_tail.h"

namespace {

// The two context ids that a cost reads.
struct Ids {
  uint16_t LCAttr;
  uint16_t RCAttr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& directory = Fuzz::WriteInputFile(
      "matrix.bin", std::string_view(reinterpret_cast<const char*>(data), size));
  Lexana::Core::Connector connector;
  try {
    connector.Open(directory);
  } catch (const Lexana::InvalidDataError&) {
    return 0;
  } catch (const Lexana::FileError&) {
    return 0;  // an empty file cannot be mapped
  }
  const Fuzz::MappedTail tail(
      reinterpret_cast<const char*>(connector.Row(0)) - sizeof(Lexana::Core::Format::MatrixHeader),
      size);
  const uint16_t last_left = connector.LSize() - 1;   // a left node's right context id
  const uint16_t last_right = connector.RSize() - 1;  // a right node's left context id
  // Kept, so that the reads are not optimised away.
  [[maybe_unused]] static volatile int32_t sink;
  for (Ids left : {Ids{0, 0}, Ids{0, last_left}}) {
    for (Ids right : {Ids{0, 0}, Ids{last_right, 0}}) sink = connector.Cost(left, right);
  }
  return 0;
}
