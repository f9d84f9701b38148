/*
 * Converts between the analyser's UTF-16 text and the bytes of seven encodings, and finds an
 * encoding by name in a fixed table of singletons. Encoding walks the text unit by unit, joins
 * each surrogate pair into one code point and hands it to PutCodePoint. UTF-8 takes a faster path
 * that writes one- to three-byte characters inline. When given an offsets array, the encoder
 * records where each unit's bytes start, plus the total length. Decoding dispatches on the kind to
 * a routine that writes units into a buffer the caller sized, substituting U+FFFD or '?' for what
 * it cannot read.
 */
#include "encoding.h"

#include <array>

#include "errors.h"
#include "utf8_decoder.h"

namespace Lexana::Core {

// Holds the singletons and is Encoding's friend so it can use the private constexpr constructor.
// FromName returns the first entry whose name matches, and Utf8() depends on UTF-8 staying the
// last entry.
struct EncodingTable {
  // In the order in which names are matched.
  static constexpr std::array<Encoding, 7> kAll = {
      Encoding(Encoding::Kind::kUtf16, 1200, "utf-16"),
      Encoding(Encoding::Kind::kUtf16Be, 1201, "utf-16BE"),
      Encoding(Encoding::Kind::kUtf32, 12000, "utf-32"),
      Encoding(Encoding::Kind::kUtf32Be, 12001, "utf-32BE"),
      Encoding(Encoding::Kind::kAscii, 20127, "us-ascii"),
      Encoding(Encoding::Kind::kLatin1, 28591, "iso-8859-1"),
      Encoding(Encoding::Kind::kUtf8, 65001, "utf-8"),
  };
};

namespace {

// Written for any unit or sequence that the Unicode encodings cannot encode or decode.
constexpr char16_t kReplacement = 0xFFFD;

// Folds only A to Z. Every other unit, including non-ASCII letters, passes through unchanged.
char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

template <class Char>
bool EqualsIgnoringCase(std::basic_string_view<Char> a, std::string_view b) {
  // Lengths must match exactly, so "utf-8 " with a trailing space is rejected.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Both sides widen to char16_t, so one template serves UTF-16 and narrow names.
    if (AsciiLower(static_cast<char16_t>(a[i])) != AsciiLower(static_cast<char16_t>(b[i]))) {
      return false;
    }
  }
  return true;
}

template <class Char>
const Encoding* Find(std::basic_string_view<Char> name) {
  // A linear scan in table order where the first match wins. An empty or unknown name falls
  // through to null.
  for (const Encoding& encoding : EncodingTable::kAll) {
    if (EqualsIgnoringCase(name, encoding.Name())) return &encoding;
  }
  return nullptr;
}

// Calls `emit(code_point, first_unit, unit_count)` for each character of the text; an
// unpaired surrogate comes as itself, with one unit.
template <class Emit>
void ForEachCodePoint(std::u16string_view text, Emit&& emit) {
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(text[i + 1])) {
      // For the pair D83D DE00: (0x3D << 10) is 0xF400, plus 0x200 is 0xF600, plus 0x10000 gives
      // U+1F600.
      emit(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00), i, 2);
      // Skips the low surrogate just consumed so it is not emitted again.
      ++i;
    } else {
      emit(c, i, 1);
    }
  }
}

// Writes the bytes of one character. An unpaired surrogate becomes U+FFFD in the
// Unicode encodings; a character that ASCII or Latin-1 cannot hold becomes '?'.
uint8_t* PutCodePoint(Encoding::Kind kind, char32_t c, uint8_t* out) {
  using Kind = Encoding::Kind;
  // Callers join pairs before calling, so any value in D800 to DFFF that reaches here is unpaired.
  bool unpaired = c >= 0xD800 && c <= 0xDFFF;
  switch (kind) {
    case Kind::kUtf8:
      if (unpaired) c = kReplacement;
      // Picks one to four bytes by range. For example, U+00E9 gives 0xC0|(0xE9>>6) = C3 and
      // 0x80|(0xE9&0x3F) = A9.
      if (c < 0x80) {
        *out++ = static_cast<uint8_t>(c);
      } else if (c < 0x800) {
        *out++ = static_cast<uint8_t>(0xC0 | (c >> 6));
        *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        *out++ = static_cast<uint8_t>(0xE0 | (c >> 12));
        *out++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
      } else {
        *out++ = static_cast<uint8_t>(0xF0 | (c >> 18));
        *out++ = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
      }
      return out;
    case Kind::kUtf16:
    case Kind::kUtf16Be: {
      if (unpaired) c = kReplacement;
      char16_t units[2];
      int count = 1;
      if (c >= 0x10000) {
        // For U+1F600, 0xF600 above 0x10000 splits into top ten bits 0x3D (D83D) and low ten bits
        // 0x200 (DE00).
        units[0] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        units[1] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        count = 2;
      } else {
        units[0] = static_cast<char16_t>(c);
      }
      // kUtf16 writes each unit low byte first, kUtf16Be high byte first, so U+6771 becomes 71 67
      // or 67 71.
      for (int i = 0; i < count; ++i) {
        uint8_t low = units[i] & 0xFF;
        uint8_t high = units[i] >> 8;
        *out++ = kind == Kind::kUtf16 ? low : high;
        *out++ = kind == Kind::kUtf16 ? high : low;
      }
      return out;
    }
    case Kind::kUtf32:
    case Kind::kUtf32Be:
      if (unpaired) c = kReplacement;
      for (int i = 0; i < 4; ++i) {
        // Byte i takes shift 8*i in little-endian and 8*(3-i) in big-endian, so U+1F600 is 00 F6
        // 01 00 or 00 01 F6 00.
        int shift = kind == Kind::kUtf32 ? 8 * i : 8 * (3 - i);
        *out++ = static_cast<uint8_t>(c >> shift);
      }
      return out;
    // A pair arrives as one code point of at least 0x10000, so it yields a single '?'. A lone
    // surrogate also yields '?'.
    case Kind::kAscii:
      *out++ = c < 0x80 ? static_cast<uint8_t>(c) : '?';
      return out;
    // Code points below 0x100 are written as the byte of the same value.
    case Kind::kLatin1:
      *out++ = c < 0x100 ? static_cast<uint8_t>(c) : '?';
      return out;
  }
  // Reached only for a value outside the enumerators; nothing is written.
  return out;
}

// The most bytes one character (one or two units) takes in any of the encodings.
constexpr std::size_t kMaxBytesPerUnit = 3;

// UTF-8 of a text, with the byte offset of every unit when `offsets` is given. The hot
// path of every parse.
std::size_t EncodeUtf8(std::u16string_view text, uint8_t* out, int32_t* offsets) {
  uint8_t* const start = out;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Recorded before the unit's bytes, so offsets[i] is where unit i begins.
    if (offsets != nullptr) offsets[i] = static_cast<int32_t>(out - start);
    char32_t c = text[i];
    // One- to three-byte characters are written inline with no call. Only surrogates go through
    // PutCodePoint.
    if (c < 0x80) {
      *out++ = static_cast<uint8_t>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<uint8_t>(0xC0 | (c >> 6));
      *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
    } else if (!IsHighSurrogate(c) && !IsLowSurrogate(c)) {
      *out++ = static_cast<uint8_t>(0xE0 | (c >> 12));
      *out++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
    } else if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(text[i + 1])) {
      // A valid pair becomes four bytes and consumes two units.
      out = PutCodePoint(Encoding::Kind::kUtf8,
                         0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00), out);
      ++i;
      // The second unit's offset is taken after the four bytes. For "a" followed by U+1F600 the
      // offsets are 0, 1, 5.
      if (offsets != nullptr) offsets[i] = static_cast<int32_t>(out - start);
    } else {
      // A lone high or low surrogate encodes as EF BF BD.
      out = PutCodePoint(Encoding::Kind::kUtf8, kReplacement, out);
    }
  }
  // offsets needs text.size() + 1 entries; the last one equals the total length.
  if (offsets != nullptr) offsets[n] = static_cast<int32_t>(out - start);
  return static_cast<std::size_t>(out - start);
}

std::size_t Encode(Encoding::Kind kind, std::u16string_view text, uint8_t* out, int32_t* offsets) {
  if (kind == Encoding::Kind::kUtf8) return EncodeUtf8(text, out, offsets);
  uint8_t* const start = out;
  // Offsets follow the same rule as EncodeUtf8: each unit's start, with a pair's second unit
  // placed after the pair's bytes.
  ForEachCodePoint(text, [&](char32_t c, std::size_t first, int units) {
    if (offsets != nullptr) offsets[first] = static_cast<int32_t>(out - start);
    out = PutCodePoint(kind, c, out);
    // In UTF-16, "a" followed by U+1F600 gives offsets 0, 2, 6.
    if (units == 2 && offsets != nullptr) offsets[first + 1] = static_cast<int32_t>(out - start);
  });
  if (offsets != nullptr) offsets[text.size()] = static_cast<int32_t>(out - start);
  return static_cast<std::size_t>(out - start);
}

// Adapts DecodeUtf8's per-unit callback to a raw buffer. out must have room for
// MaxCharCount(count) units.
std::size_t DecodeUtf8Into(const uint8_t* in, std::size_t count, char16_t* out) {
  char16_t* const start = out;
  DecodeUtf8(in, count, [&out](char16_t unit) { *out++ = unit; });
  return static_cast<std::size_t>(out - start);
}

std::size_t DecodeUtf16(const uint8_t* in, std::size_t count, bool big_endian, char16_t* out) {
  char16_t* const start = out;
  // A trailing odd byte is left out of the unit count and handled after the loop.
  std::size_t units = count / 2;
  auto unit_at = [&](std::size_t k) -> char16_t {
    uint8_t first = in[2 * k], second = in[2 * k + 1];
    // Big-endian treats the first byte as the high one; little-endian treats the second as the
    // high one.
    return big_endian ? static_cast<char16_t>(first << 8 | second)
                      : static_cast<char16_t>(second << 8 | first);
  };
  for (std::size_t k = 0; k < units; ++k) {
    char16_t c = unit_at(k);
    // A well-formed pair is copied as two units. A surrogate without its partner becomes U+FFFD.
    if (IsHighSurrogate(c) && k + 1 < units && IsLowSurrogate(unit_at(k + 1))) {
      *out++ = c;
      *out++ = unit_at(++k);
    } else {
      *out++ = IsHighSurrogate(c) || IsLowSurrogate(c) ? kReplacement : c;
    }
  }
  // A trailing odd byte gives one U+FFFD, so 41 00 42 decodes to "A" plus U+FFFD.
  if (count % 2 != 0) *out++ = kReplacement;
  return static_cast<std::size_t>(out - start);
}

std::size_t DecodeUtf32(const uint8_t* in, std::size_t count, bool big_endian, char16_t* out) {
  char16_t* const start = out;
  // Reads only whole four-byte groups.
  for (std::size_t k = 0; k + 4 <= count; k += 4) {
    char32_t c = 0;
    for (int b = 0; b < 4; ++b) {
      int shift = big_endian ? 8 * (3 - b) : 8 * b;
      c |= static_cast<char32_t>(in[k + b]) << shift;
    }
    // Values above U+10FFFF or inside the surrogate range become U+FFFD. For example,
    // little-endian 00 00 11 00 is 0x110000.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      *out++ = kReplacement;
    } else if (c >= 0x10000) {
      *out++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(c);
    }
  }
  // A trailing partial group of one to three bytes yields a single U+FFFD.
  if (count % 4 != 0) *out++ = kReplacement;
  return static_cast<std::size_t>(out - start);
}

}  // namespace

const Encoding* Encoding::FromName(std::u16string_view name) { return Find(name); }

const Encoding* Encoding::FromName(std::string_view name) { return Find(name); }

// Depends on UTF-8 being the last entry of kAll.
const Encoding& Encoding::Utf8() { return EncodingTable::kAll.back(); }

void Encoding::GetBytes(std::u16string_view text, std::vector<uint8_t>& out) const {
  // Sizes for four bytes per unit, then shrinks to the count Encode returns.
  out.resize(text.size() * 4);
  out.resize(Encode(kind_, text, out.data(), nullptr));
}

void Encoding::GetBytesWithOffsets(std::u16string_view text, std::vector<uint8_t>& out,
                                   std::vector<int32_t>& offsets) const {
  // UTF-32 spends 4 bytes on a unit; the others at most 3.
  std::size_t per_unit = kind_ == Kind::kUtf32 || kind_ == Kind::kUtf32Be ? 4 : kMaxBytesPerUnit;
  // A pair is two units, so its four UTF-8 or UTF-32 bytes fit within two units' share.
  out.resize(text.size() * per_unit);
  // One entry per unit plus the end offset.
  offsets.resize(text.size() + 1);
  out.resize(Encode(kind_, text, out.data(), offsets.data()));
  // Offsets are 32-bit: a text whose encoding outgrows them cannot be searched.
  if (out.size() > static_cast<std::size_t>(INT32_MAX)) {
    // Raised after encoding has finished, once the total length is known.
    throw OverflowError("Arithmetic operation resulted in an overflow.");
  }
}

std::u16string Encoding::GetString(const void* bytes, std::size_t count) const {
  if (kind_ == Kind::kUtf8) {
    // Appended to room for the most units there can be, not written over zeros: a request's text
    // is up to a megabyte, and zeroing would touch pages that its units never fill.
    std::u16string text;
    // MaxCharCount is the byte count itself.
    text.reserve(MaxCharCount(count));
    DecodeUtf8(static_cast<const uint8_t*>(bytes), count,
               [&text](char16_t unit) { text.push_back(unit); });
    return text;
  }
  // Other kinds decode into a zero-filled buffer of that size, then shrink it to the units
  // written.
  std::u16string text(MaxCharCount(count), u'\0');
  text.resize(GetChars(bytes, count, text.data()));
  return text;
}

std::size_t Encoding::GetChars(const void* bytes, std::size_t count, char16_t* out) const {
  const auto* in = static_cast<const uint8_t*>(bytes);
  switch (kind_) {
    case Kind::kUtf8:
      return DecodeUtf8Into(in, count, out);
    case Kind::kUtf16:
    case Kind::kUtf16Be:
      return DecodeUtf16(in, count, kind_ == Kind::kUtf16Be, out);
    case Kind::kUtf32:
    case Kind::kUtf32Be:
      return DecodeUtf32(in, count, kind_ == Kind::kUtf32Be, out);
    case Kind::kAscii:
      // The single-byte kinds write one unit per byte, so both return count.
      for (std::size_t i = 0; i < count; ++i) out[i] = in[i] < 0x80 ? in[i] : u'?';
      return count;
    case Kind::kLatin1:
      // Each Latin-1 byte maps to the code point of the same value.
      for (std::size_t i = 0; i < count; ++i) out[i] = in[i];
      return count;
  }
  // Reached only for a value outside the enumerators.
  return 0;
}

}  // namespace Lexana::Core
