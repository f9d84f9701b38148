/*
 * Walks the text one character at a time: each byte or well-formed UTF-8 sequence becomes a kept
 * piece or an escape, and pieces are appended until the next would pass `max_bytes`, when the
 * output ends with the cut mark.
 */
#include "log_text.h"

#include <algorithm>
#include <cstdint>

#include "utf8_decoder.h"

namespace Tavel {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsEscapedCodePoint(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string LogText(std::string_view text, std::size_t max_bytes, LineBreaks line_breaks) {
  std::string out;
  out.reserve(std::min(text.size(), max_bytes));
  char escape[6];
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<uint8_t>(text[at]);
    std::string_view piece;
    char32_t code_point = 0;
    std::size_t length = 1;
    if (c >= 0x80) {
      // Well-formed sequences are kept whole; a byte of any other is escaped on its own.
      const Lexana::Core::Utf8Sequence sequence = Lexana::Core::ReadUtf8Sequence(
          reinterpret_cast<const uint8_t*>(text.data()) + at, text.size() - at);
      // Zero marks a sequence not taken whole: only its first byte is escaped below, and reading
      // goes on at the next byte.
      length = sequence.taken == sequence.length ? sequence.length : 0;
      code_point = sequence.code_point;
    }
    const bool control =
        c == 0x7F || (c < 0x20 && !(c == '\n' && line_breaks == LineBreaks::kKeep));
    if (control || length == 0) {
      escape[0] = '\\';
      escape[1] = 'x';
      escape[2] = kHex[c >> 4];
      escape[3] = kHex[c & 0xF];
      piece = std::string_view(escape, 4);
      length = 1;
    } else if (length > 1 && IsEscapedCodePoint(code_point)) {
      escape[0] = '\\';
      escape[1] = 'u';
      for (int k = 0; k < 4; ++k) escape[2 + k] = kHex[(code_point >> (12 - 4 * k)) & 0xF];
      piece = std::string_view(escape, 6);
    } else {
      piece = text.substr(at, length);
    }
    // A piece is never split: with a bound of 5, one three-byte character fits, a second would
    // make 6, so the text is cut after the first.
    if (out.size() + piece.size() > max_bytes) {
      return out + "...[cut: " + std::to_string(text.size()) + " bytes]";
    }
    out += piece;
    at += length;
  }
  return out;
}

}  // namespace Tavel
