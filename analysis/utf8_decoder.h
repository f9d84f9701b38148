// Decoding of UTF-8 bytes into UTF-16 code units, one unit at a time, for callers that
// consume the units as they come (a decoder into a buffer, a splitter of feature rows).
//
//   DecodeUtf8(bytes, count, [&](char16_t unit) { *out++ = unit; });
//   Utf8Sequence sequence = ReadUtf8Sequence(bytes + at, count - at);  // one, to check it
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

// A sequence of two to four bytes, as its lead byte begins it.
struct Utf8Sequence {
  int length = 0;           // by the lead byte; 0 when the byte begins none
  int taken = 0;            // the bytes of its maximal valid prefix, the lead byte included
  char32_t code_point = 0;  // once taken == length
};

// The sequence that the byte `in[0]` (0x80 or above) begins, of the `count` bytes there.
inline Utf8Sequence ReadUtf8Sequence(const uint8_t* in, std::size_t count) {
  Utf8Sequence sequence;
  const uint8_t lead = in[0];
  // The range of the second byte, by the lead byte: overlong forms, surrogates and values above
  // U+10FFFF are ill-formed.
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    sequence.length = 2;
    sequence.code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    sequence.length = 3;
    sequence.code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    sequence.length = 4;
    sequence.code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return sequence;
  }
  sequence.taken = 1;
  while (sequence.taken < sequence.length && static_cast<std::size_t>(sequence.taken) < count) {
    const uint8_t next = in[sequence.taken];
    if (next < (sequence.taken == 1 ? low : 0x80) || next > (sequence.taken == 1 ? high : 0xBF)) {
      break;
    }
    sequence.code_point = (sequence.code_point << 6) | (next & 0x3F);
    ++sequence.taken;
  }
  return sequence;
}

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
    const Utf8Sequence sequence = ReadUtf8Sequence(in + i, count - i);
    if (sequence.length == 0 || sequence.taken < sequence.length) {
      put(kReplacement);
      i += sequence.length == 0 ? 1 : sequence.taken;
      continue;
    }
    const char32_t c = sequence.code_point;
    if (c >= 0x10000) {
      put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      put(static_cast<char16_t>(c));
    }
    i += sequence.length;
  }
}

}  // namespace Lexana::Core

#endif  // LEXANA_UTF8_DECODER_H_
