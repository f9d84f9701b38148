#include "char_property.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "errors.h"
#include "path.h"

namespace Lexana::Core {

namespace {

// 65536 records, so that the unchecked lookup of U+FFFF reads an empty one.
constexpr std::size_t kMapSize = Format::kCharMapEntries + 1;

void ReadExactly(std::ifstream& in, void* out, std::size_t count, const std::string& path) {
  in.read(static_cast<char*>(out), static_cast<std::streamsize>(count));
  if (static_cast<std::size_t>(in.gcount()) != count) {
    throw EndOfFileError("Unable to read beyond the end of the stream. " + path);
  }
}

}  // namespace

CharProperty::CharProperty() : map_(std::make_unique<CharInfo[]>(kMapSize)) {}

void CharProperty::Open(const std::string& dic_dir) {
  const std::string path = JoinPath(dic_dir, "char.bin");
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw FileError("Could not open file '" + path + "': " + std::strerror(errno));
  }
  int32_t count = 0;
  ReadExactly(in, &count, sizeof count, path);

  struct stat info;
  bool regular = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  if (count < 0 || (regular && static_cast<uint64_t>(info.st_size) !=
                                   Format::CharBinSize(static_cast<uint64_t>(count)))) {
    throw InvalidDataError("invalid file size. " + path);
  }
  // A record names its categories in 18 bits.
  if (static_cast<std::size_t>(count) > Format::kMaxCategories) {
    throw InvalidDataError("too many character categories. " + path + " (" + std::to_string(count) +
                           ", at most " + std::to_string(Format::kMaxCategories) + ")");
  }

  names_.resize(static_cast<std::size_t>(count));
  for (CategoryName& name : names_) ReadExactly(in, name.data(), name.size(), path);
  ReadExactly(in, map_.get(), sizeof(CharInfo) * Format::kCharMapEntries, path);

  for (std::size_t c = 0; c < Format::kCharMapEntries; ++c) {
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
