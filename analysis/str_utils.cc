#include "str_utils.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "errors.h"

namespace Lexana::Core {

int32_t StrUtils::GetLength(const void* bytes) {
  constexpr std::size_t kMax = std::numeric_limits<int32_t>::max();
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

std::vector<std::u16string> StrUtils::SplitCsvRow(std::u16string_view row) {
  std::u16string chars(row.size(), u'\0');
  std::vector<std::u16string_view> views(CsvFieldBound(row));
  views.resize(static_cast<std::size_t>(SplitCsvRow(row, chars.data(), views.data())));
  return {views.begin(), views.end()};
}

}  // namespace Lexana::Core
