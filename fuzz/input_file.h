// Fuzz inputs as files, for the targets that read dictionary files from a directory.
//
//   const std::string& dir = Fuzz::WriteInputFile("char.bin", bytes);   // dir + "/char.bin"
//
// The directory is made under TMPDIR once per process and removed when the process ends.
// Thread safety: none; the targets run one input at a time.
#ifndef TAVEL_FUZZ_INPUT_FILE_H_
#define TAVEL_FUZZ_INPUT_FILE_H_

#include <string>
#include <string_view>

namespace Fuzz {

// Writes `bytes` as the file `name` of the process's scratch directory, replacing it, and
// returns the directory.
const std::string& WriteInputFile(std::string_view name, std::string_view bytes);

}  // namespace Fuzz

#endif  // TAVEL_FUZZ_INPUT_FILE_H_
