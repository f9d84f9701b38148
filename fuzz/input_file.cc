/*
 * Every input file goes into one scratch directory, which is made on the first call and kept for
 * the whole process.
 */
#include "input_file.h"

#include "test_dictionary.h"

namespace Fuzz {

const std::string& WriteInputFile(std::string_view name, std::string_view bytes) {
  static const Lexana::Testing::ScratchDirectory directory;
  Lexana::Testing::WriteFile(directory.File(name), bytes);
  return directory.Path();
}

}  // namespace Fuzz
