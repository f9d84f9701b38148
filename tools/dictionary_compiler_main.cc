// dictionary_compiler SOURCE_DIR OUTPUT_DIR: compiles an IPADIC source into char.bin,
// matrix.bin, sys.dic and unk.dic. See tools/README.md.
#include <exception>
#include <iostream>

#include "dictionary_compiler.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " SOURCE_DIR OUTPUT_DIR\n";
    return 2;
  }
  try {
    for (const auto& file : Lexana::Compiler::CompileDictionary(argv[1], argv[2])) {
      std::cout << file.name << ": " << file.size << " bytes (" << file.detail << ")\n";
    }
  } catch (const std::exception& error) {
    std::cerr << argv[0] << ": " << error.what() << "\n";
    return 1;
  }
  return 0;
}
