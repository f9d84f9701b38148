// The character category table read from char.bin: one CharInfo for each UTF-16 code
// unit U+0000 to U+FFFE, and the names of the categories.
//
//   CharProperty property;
//   property.Open("/dir");                    // reads /dir/char.bin
//   CharInfo space = property.GetCharInfo(u' ');
//
// Open runs once, on one thread; afterwards any number of threads may read it at once.
#ifndef LEXANA_CHAR_PROPERTY_H_
#define LEXANA_CHAR_PROPERTY_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "char_info.h"
#include "dictionary_format.h"

namespace Lexana::Core {

class CharProperty {
 public:
  using CategoryName = std::array<char, Format::kCategoryNameSize>;

  CharProperty();

  // Reads char.bin of the directory. InvalidDataError for a file of the wrong size, with
  // more categories than a record can name, or with a record whose default category is
  // not one of them; EndOfFileError for a file that ends early.
  void Open(const std::string& dic_dir);

  // The record of a code unit; OutOfRangeError for U+FFFF, which has none.
  CharInfo GetCharInfo(char16_t c) const;
  // The record of a code unit, for a caller that knows it is not U+FFFF (which gives an
  // empty record here).
  CharInfo Lookup(char16_t c) const { return map_[c]; }

  // The category names as stored (NUL padding included), in category index order.
  const std::vector<CategoryName>& CategoryNames() const { return names_; }
  // Category name i up to its first NUL (all 32 bytes when it has none).
  std::string_view CategoryNameAt(std::size_t i) const;

 private:
  std::vector<CategoryName> names_;
  std::unique_ptr<CharInfo[]> map_;  // 65536 records, the last (U+FFFF) empty
};

}  // namespace Lexana::Core

#endif  // LEXANA_CHAR_PROPERTY_H_
