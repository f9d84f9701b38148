#include "log_text.h"

#include <algorithm>
#include <cstdint>

namespace Tavel {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The length of the well-formed UTF-8 sequence at `at` of at least two bytes, with its code point
// in `code_point`; 0 when the byte there begins none.
std::size_t SequenceLength(std::string_view text, std::size_t at, char32_t& code_point) {
  const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(text[at + k]); };
  const uint8_t lead = byte(0);
  std::size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const uint8_t next = byte(k);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return length;
}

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
    std::size_t length = c < 0x80 ? 1 : SequenceLength(text, at, code_point);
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
    if (out.size() + piece.size() > max_bytes) {
      return out + "...[cut: " + std::to_string(text.size()) + " bytes]";
    }
    out += piece;
    at += length;
  }
  return out;
}

}  // namespace Tavel
