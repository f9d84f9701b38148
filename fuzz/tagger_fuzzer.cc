// Fuzz target: the analyser on the built-in dictionary, parsing the input as UTF-16 text (see
// FuzzInput::TakeLongText). A text holding U+FFFF fails with OutOfRangeError; every other text
// parses, and its words tile it (CheckParse).
//
// Needs TMPDIR to name a directory of its own: the built-in dictionary is unpacked there.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_input.h"
#include "mecab_ipadic_tagger.h"
#include "parse_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto tagger = Lexana::Specialized::MeCabIpaDicTagger::Create();
  Fuzz::FuzzInput input(data, size);
  const std::u16string text = input.TakeLongText();
  Fuzz::CheckParse(*tagger, text);
  return 0;
}
