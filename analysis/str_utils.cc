/*
 * Splits comma-separated rows in two ways. A quote-aware state machine copies UTF-16 field text
 * into caller storage, and a quote-free scan of UTF-8 bytes, eight at a time, only records where
 * fields start.
 */
#include "str_utils.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "errors.h"

namespace Lexana::Core {

int32_t StrUtils::GetLength(const void* bytes) {
  constexpr std::size_t kMax = std::numeric_limits<int32_t>::max();
  // At most kMax + 1 bytes are scanned, which is enough to detect a string that is too long.
  std::size_t length = strnlen(static_cast<const char*>(bytes), kMax + 1);
  if (length > kMax) throw OverflowError("Arithmetic operation resulted in an overflow.");
  return static_cast<int32_t>(length);
}

std::size_t StrUtils::CsvFieldBound(std::u16string_view row) {
  return static_cast<std::size_t>(std::count(row.begin(), row.end(), u',')) + 1;
}

int32_t StrUtils::SplitCsvRow(std::u16string_view row, char16_t* chars,
                              std::u16string_view* fields) {
  enum class State { kNormal, kAfterLeftQuote, kInsideQuote, kAfterRightQuote };
  State state = State::kNormal;
  char16_t* field_start = chars;
  char16_t* out = chars;
  int32_t count = 0;
  // Each input unit writes at most one unit, so out stays within the row.size() units of chars.
  auto end_field = [&] {
    fields[count++] = std::u16string_view(field_start, static_cast<std::size_t>(out - field_start));
    field_start = out;
  };
  for (char16_t c : row) {
    switch (state) {
      case State::kNormal:
        if (c == u'"') {
          state = State::kAfterLeftQuote;
        } else if (c == u',') {
          end_field();
        } else {
          *out++ = c;
        }
        break;
      case State::kAfterLeftQuote:
        *out++ = c;
        // The unit after an opening quote is taken as text even if it is a comma or a quote, so
        // two quotes outside a quoted part give one quote.
        state = c == u'"' ? State::kNormal : State::kInsideQuote;
        break;
      case State::kInsideQuote:
        if (c == u'"') {
          state = State::kAfterRightQuote;
        } else {
          *out++ = c;
        }
        break;
      case State::kAfterRightQuote:
        if (c == u'"') {
          *out++ = c;
          state = State::kInsideQuote;
        } else if (c == u',') {
          end_field();
          state = State::kNormal;
        } else {
          *out++ = c;
          state = State::kNormal;
        }
        break;
    }
  }
  end_field();
  return count;
}

namespace {

static_assert(std::endian::native == std::endian::little, "byte lanes count from the low end");

constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;

// A lane of 0x80 for each byte of `word` that equals `byte`, and 0 for every other byte.
uint64_t ByteMatches(uint64_t word, uint8_t byte) {
  uint64_t x = word ^ (0x0101010101010101ULL * byte);
  // Adding the low seven bits sets a lane's high bit unless they are zero, with no carry between
  // lanes. ORing x adds the lanes whose high bit is set, so the complement leaves 0x80 only where
  // x is zero.
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

}  // namespace

int32_t StrUtils::FindUtf8CsvFields(const char* bytes, std::size_t count, uint32_t* starts,
                                    int32_t capacity) {
  int32_t fields = 0;
  auto start_field = [&](std::size_t at) {
    // One slot stays free for the closing count + 1. For "a,b,c" with capacity 3, the third field
    // is refused.
    if (fields == capacity - 1) return false;
    starts[fields++] = static_cast<uint32_t>(at);
    return true;
  };
  start_field(0);
  // Eight bytes at a time: the rows are short, but read for every word of a parse.
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    if (ByteMatches(word, '"') != 0) return -1;
    for (uint64_t commas = ByteMatches(word, ','); commas != 0; commas &= commas - 1) {
      // On this little-endian host, the lowest set bit's index divided by 8 is the comma's byte
      // within the word. For "1234567," that is 63 / 8 = 7, so the next field starts at i + 8.
      if (!start_field(i + static_cast<std::size_t>(std::countr_zero(commas)) / 8 + 1)) return -1;
    }
  }
  for (; i < count; ++i) {
    if (bytes[i] == '"') return -1;
    if (bytes[i] == ',' && !start_field(i + 1)) return -1;
  }
  starts[fields] = static_cast<uint32_t>(count + 1);
  return fields;
}

std::vector<std::u16string> StrUtils::SplitCsvRow(std::u16string_view row) {
  std::u16string chars(row.size(), u'\0');
  std::vector<std::u16string_view> views(CsvFieldBound(row));
  views.resize(static_cast<std::size_t>(SplitCsvRow(row, chars.data(), views.data())));
  return {views.begin(), views.end()};
}

}  // namespace Lexana::Core
