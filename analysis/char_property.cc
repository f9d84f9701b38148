/*
 * Loads char.bin into the category names and a table of 65536 CharInfo records. The file is
 * refused unless its size, its category count and every record's default category agree, and
 * lookups then read the table directly.
 */
#include "char_property.h"

#include <cstdio>
#include <cstring>

#include "errors.h"
#include "path.h"
#include "regular_file.h"

namespace Lexana::Core {

namespace {

// 65536 records, so that the unchecked lookup of U+FFFF reads an empty one.
constexpr std::size_t kMapSize = Format::kCharMapEntries + 1;

// Turns a short read into EndOfFileError naming the file.
void ReadExactly(RegularFile& file, void* out, std::size_t count, const std::string& path) {
  if (!file.Read(out, count)) {
    throw EndOfFileError("Unable to read beyond the end of the stream. " + path);
  }
}

}  // namespace

// The array form of make_unique value-initializes, so every record starts as bits 0, and the
// U+FFFF slot, which Open never fills, stays empty.
CharProperty::CharProperty() : map_(std::make_unique<CharInfo[]>(kMapSize)) {}

void CharProperty::Open(const std::string& dic_dir) {
  const std::string path = JoinPath(dic_dir, "char.bin");
  RegularFile in = RegularFile::Open(path);
  int32_t count = 0;
  ReadExactly(in, &count, sizeof count, path);

  // Checked before names_ grows: 9 categories need 4 + 288 + 262140 = 262432 bytes. A negative
  // count fails here, before the cast.
  if (count < 0 || in.Size() != Format::CharBinSize(static_cast<uint64_t>(count))) {
    throw InvalidDataError("invalid file size. " + path);
  }
  // A record names its categories in 18 bits.
  if (static_cast<std::size_t>(count) > Format::kMaxCategories) {
    throw InvalidDataError("too many character categories. " + path + " (" + std::to_string(count) +
                           ", at most " + std::to_string(Format::kMaxCategories) + ")");
  }

  names_.resize(static_cast<std::size_t>(count));
  for (CategoryName& name : names_) ReadExactly(in, name.data(), name.size(), path);
  // Only the first 65535 records are read; the last slot keeps its empty record.
  ReadExactly(in, map_.get(), sizeof(CharInfo) * Format::kCharMapEntries, path);

  for (std::size_t c = 0; c < Format::kCharMapEntries; ++c) {
    // A default category must index names_, so that its name can be looked up.
    if (map_[c].DefaultType() >= names_.size()) {
      char code[8];
      std::snprintf(code, sizeof code, "%04zX", c);
      throw InvalidDataError("invalid character category. " + path + " (U+" + code +
                             " has the default category " + std::to_string(map_[c].DefaultType()) +
                             " of " + std::to_string(names_.size()) + ")");
    }
  }
}

CharInfo CharProperty::GetCharInfo(char16_t c) const {
  if (c >= Format::kCharMapEntries) {
    throw OutOfRangeError("Index was outside the bounds of the array.");
  }
  return map_[c];
}

std::string_view CharProperty::CategoryNameAt(std::size_t i) const {
  const CategoryName& name = names_.at(i);
  return std::string_view(name.data(), strnlen(name.data(), name.size()));
}

}  // namespace Lexana::Core
