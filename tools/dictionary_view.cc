/*
 * Checks the header of a compiled dictionary against the size of the bytes it was given, then
 * splits the bytes after the header into three areas that follow one another: double-array units,
 * tokens, and NUL-ended feature strings. The view keeps pointers into those bytes and copies none
 * of the areas. Feature then reads one token's string out of the feature area.
 */
#include "dictionary_view.h"

#include <cstring>
#include <string>

#include "errors.h"

namespace Lexana::Compiler {

DictionaryView::DictionaryView(std::string_view bytes) {
  if (bytes.size() < Format::kHeaderSize) throw InvalidDataError("shorter than the header");
  // Copying the header, rather than casting the pointer, lets it be read from bytes at any
  // alignment.
  std::memcpy(&header_, bytes.data(), sizeof(header_));
  // The magic is the file length XORed with kMagicXor, so a second XOR gives back the length.
  // Compile writes it this way.
  if ((header_.magic ^ Format::kMagicXor) != bytes.size()) {
    throw InvalidDataError("the magic does not match the length " + std::to_string(bytes.size()));
  }
  if (header_.version != Format::kVersion) throw InvalidDataError("not version 102");
  // Adding in 64 bits keeps the sum of the three area sizes from wrapping.
  const uint64_t areas = uint64_t{header_.d_size} + header_.t_size + header_.f_size;
  if (Format::kHeaderSize + areas != bytes.size() || header_.d_size % 8 != 0 ||
      header_.t_size != uint64_t{header_.lex_size} * sizeof(Core::Token)) {
    throw InvalidDataError("the areas do not fill the file");
  }
  const char* units = bytes.data() + Format::kHeaderSize;
  // Set takes the trie area's size in bytes, not in units.
  trie_.Set(reinterpret_cast<const Format::DoubleArrayUnit*>(units), header_.d_size);
  tokens_ = {reinterpret_cast<const Core::Token*>(units + header_.d_size), header_.lex_size};
  features_ = bytes.substr(Format::kHeaderSize + header_.d_size + header_.t_size);
}

std::string_view DictionaryView::Feature(const Core::Token& token) const {
  // An offset equal to the area's size is refused as well, since even an empty feature needs its
  // NUL there.
  if (token.Feature >= features_.size()) throw InvalidDataError("feature offset out of range");
  const std::string_view rest = features_.substr(token.Feature);
  const std::size_t end = rest.find('\0');
  // A string that runs to the end of the area without a NUL is refused rather than read past the
  // end.
  if (end == std::string_view::npos) throw InvalidDataError("feature without its NUL");
  return rest.substr(0, end);
}

}  // namespace Lexana::Compiler
