// Fuzz target: a char.bin made of the input. Open either refuses it with one of its errors or
// accepts it; the records of an accepted file are then read, U+FFFF refused with OutOfRangeError.
#include <cstdint>
#include <string>
#include <string_view>

#include "char_property.h"
#include "errors.h"
#include "fuzz_input.h"
#include "input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& directory =
      Fuzz::WriteInputFile("char.bin", std::string_view(reinterpret_cast<const char*>(data), size));
  Lexana::Core::CharProperty property;
  try {
    property.Open(directory);
  } catch (const Lexana::InvalidDataError&) {
    return 0;
  } catch (const Lexana::EndOfFileError&) {
    return 0;
  }
  const std::size_t categories = property.CategoryNames().size();
  for (std::size_t i = 0; i < categories; ++i) {
    if (property.CategoryNameAt(i).size() > Lexana::Core::Format::kCategoryNameSize) {
      Fuzz::Fail("category name " + std::to_string(i) + " is longer than its field");
    }
  }
  const Lexana::Core::CharInfo space = property.GetCharInfo(u' ');
  for (char16_t c : {u'\0', u'\t', u'a', u'\u3042', u'\u4E00', u'\uFFFE'}) {
    Lexana::Core::CharInfo info = property.GetCharInfo(c);
    if (info.DefaultType() >= categories) {
      Fuzz::Fail("an accepted record names the category " + std::to_string(info.DefaultType()) +
                 " of " + std::to_string(categories));
    }
    info.IsKindOf(space);
    info.ToString();
  }
  try {
    property.GetCharInfo(u'\uFFFF');
    Fuzz::Fail("U+FFFF has a record");
  } catch (const Lexana::OutOfRangeError&) {
  }
  return 0;
}
