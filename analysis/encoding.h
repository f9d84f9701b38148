// The text encodings a dictionary may name for its keys and features, and the conversions
// between the analyser's UTF-16 text and the dictionary's bytes.
//
//   const Encoding* utf8 = Encoding::FromName(u"UTF-8");   // null for an unknown name
//   std::vector<uint8_t> bytes;
//   utf8->GetBytes(u"東京", bytes);
//   std::u16string text = utf8->GetString(bytes.data(), bytes.size());
//
// The seven encodings are immutable singletons: every member is safe to call from any
// number of threads at once, and the pointers stay valid for the life of the program.
//
// Ill-formed input never fails: the Unicode encodings decode an ill-formed sequence to
// U+FFFD and encode an unpaired surrogate as U+FFFD; ASCII and Latin-1 encode a
// character they cannot hold (a surrogate pair counting as one) as '?', and ASCII
// decodes a byte above 0x7F as '?'.
#ifndef LEXANA_ENCODING_H_
#define LEXANA_ENCODING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Lexana::Core {

// UTF-16 surrogate ranges; code points above U+FFFF are in neither.
constexpr bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

class Encoding {
 public:
  enum class Kind : uint8_t { kUtf16, kUtf16Be, kUtf32, kUtf32Be, kAscii, kLatin1, kUtf8 };

  // The encoding of a dictionary's character-set name, matched without regard to
  // (ASCII) case; null when the name is none of the seven.
  static const Encoding* FromName(std::u16string_view name);
  static const Encoding* FromName(std::string_view name);
  static const Encoding& Utf8();

  Encoding(const Encoding&) = delete;  // compared by identity
  Encoding& operator=(const Encoding&) = delete;

  Kind GetKind() const { return kind_; }
  // The identity of the encoding (65001 for UTF-8).
  int32_t CodePage() const { return code_page_; }
  // The canonical name, e.g. "utf-8".
  std::string_view Name() const { return name_; }
  // Whether ASCII text is its own bytes and no other text holds a zero byte: false for the
  // encodings of 16- and 32-bit units.
  bool IsAsciiCompatible() const {
    return kind_ == Kind::kAscii || kind_ == Kind::kLatin1 || kind_ == Kind::kUtf8;
  }

  // Replaces the content of `out` with the encoded text.
  void GetBytes(std::u16string_view text, std::vector<uint8_t>& out) const;

  // Encodes `text` into `out` (replacing its content) and stores in `offsets[i]` the
  // byte offset at which the code unit i is encoded, for i from 0 to text.size()
  // inclusive. A surrogate pair's bytes are counted at its first unit: the offset of
  // its second unit is already past them. OverflowError when the encoded text is longer
  // than 2^31 - 1 bytes.
  void GetBytesWithOffsets(std::u16string_view text, std::vector<uint8_t>& out,
                           std::vector<int32_t>& offsets) const;

  // Decodes `count` bytes.
  std::u16string GetString(const void* bytes, std::size_t count) const;

  // Decodes `count` bytes into `out`, which has room for MaxCharCount(count) units;
  // returns the number of units written.
  std::size_t GetChars(const void* bytes, std::size_t count, char16_t* out) const;
  static constexpr std::size_t MaxCharCount(std::size_t byte_count) { return byte_count; }

 private:
  constexpr Encoding(Kind kind, int32_t code_page, std::string_view name)
      : kind_(kind), code_page_(code_page), name_(name) {}

  Kind kind_;
  int32_t code_page_;
  std::string_view name_;

  friend struct EncodingTable;
};

}  // namespace Lexana::Core

#endif  // LEXANA_ENCODING_H_
