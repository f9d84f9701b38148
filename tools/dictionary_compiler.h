// Compiles a MeCab-format IPADIC source directory (UTF-8) into the four dictionary files that
// the analyser reads: char.bin, matrix.bin, sys.dic and unk.dic.
//
//   std::vector<CompiledFile> files = CompileDictionary("seed/lib/dict", "out");
//
// Inputs: matrix.def, char.def, unk.def, every *.csv (taken in byte order of the file names)
// and, when present, pos-id.def. A malformed input fails with an InvalidDataError that names
// the file and the line; an unreadable one with a FileError. Each output is written under a
// temporary name and renamed into place, so a failed run leaves no partial file behind.
// Not safe to run twice at once on one output directory.
#ifndef TAVEL_TOOLS_DICTIONARY_COMPILER_H_
#define TAVEL_TOOLS_DICTIONARY_COMPILER_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Lexana::Compiler {

struct CompiledFile {
  std::string name;
  uint64_t size;
  std::string detail;  // the header's figures for the two dictionaries
};

std::vector<CompiledFile> CompileDictionary(const std::filesystem::path& source_dir,
                                            const std::filesystem::path& output_dir);

}  // namespace Lexana::Compiler

#endif  // TAVEL_TOOLS_DICTIONARY_COMPILER_H_
