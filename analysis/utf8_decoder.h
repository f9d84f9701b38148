// Decoding of UTF-8 bytes into UTF-16 code units, one unit at a time, for callers that
// consume the units as they come (a decoder into a buffer, a splitter of feature rows).
//
//   DecodeUtf8(bytes, count, [&](char16_t unit) { *out++ = unit; });
//
// An ill-formed sequence decodes to one U+FFFD: a byte that begins none, or the maximal
// valid prefix of a sequence that breaks off (so overlong forms, surrogates and values
// above U+10FFFF are ill-formed). A byte below 0x80 is never part of a sequence, so
// decoding the runs between two ASCII bytes one by one gives the same units as decoding
// the whole. Stateless; safe to call concurrently.
#ifndef LEXANA_UTF8_DECODER_H_
#define LEXANA_UTF8_DECODER_H_

#include <cstddef>
#include <cstdint>

namespace Lexana::Core {

template <class Put>
inline void DecodeUtf8(const uint8_t* in, std::size_t count, Put&& put) {
  constexpr char16_t kReplacement = 0xFFFD;
  std::size_t i = 0;
  while (i < count) {
    const uint8_t b = in[i];
    if (b < 0x80) {
      put(static_cast<char16_t>(b));
      ++i;
      continue;
    }
    // Japanese text is mostly well-formed three-byte characters.
    if ((b & 0xF0) == 0xE0 && count - i >= 3 && (in[i + 1] & 0xC0) == 0x80 &&
        (in[i + 2] & 0xC0) == 0x80) {
      const auto c =
          static_cast<char16_t>((b & 0x0F) << 12 | (in[i + 1] & 0x3F) << 6 | (in[i + 2] & 0x3F));
      if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
        put(c);
        i += 3;
        continue;
      }
    }
    // The length and the range of the second byte by the lead byte.
    int length = 0;
    uint8_t low = 0x80, high = 0xBF;
    char32_t c = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      c = b & 0x0F;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      c = b & 0x07;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    }
    if (length == 0) {
      put(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int taken = 1;
    while (taken < length && j < count) {
      const uint8_t next = in[j];
      const uint8_t lo = taken == 1 ? low : 0x80;
      const uint8_t hi = taken == 1 ? high : 0xBF;
      if (next < lo || next > hi) break;
      c = (c << 6) | (next & 0x3F);
      ++j;
      ++taken;
    }
    if (taken < length) {
      put(kReplacement);
    } else if (c >= 0x10000) {
      put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      put(static_cast<char16_t>(c));
    }
    i = j;
  }
}

}  // namespace Lexana::Core

#endif  // LEXANA_UTF8_DECODER_H_
