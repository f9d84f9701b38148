// Text helpers of the analyser: the length of a NUL-terminated byte string and the
// splitting of one comma-separated feature row. Stateless; safe to call concurrently.
#ifndef LEXANA_STR_UTILS_H_
#define LEXANA_STR_UTILS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Lexana::Core {

class StrUtils {
 public:
  // Bytes before the first NUL; OverflowError when there are more than 2^31 - 1.
  static int32_t GetLength(const void* bytes);

  // The fields of one comma-separated row. Double quotes delimit a quoted part anywhere
  // in a field; two double quotes in a row stand for one. A row always has at least one
  // field.
  static std::vector<std::u16string> SplitCsvRow(std::u16string_view row);

  // The same split into caller storage: the field texts go to `chars` (room for
  // row.size() units) and their views to `fields` (room for CsvFieldBound(row) views).
  // Returns the number of fields.
  static int32_t SplitCsvRow(std::u16string_view row, char16_t* chars, std::u16string_view* fields);
  // An upper bound of the number of fields of a row: its commas plus one.
  static std::size_t CsvFieldBound(std::u16string_view row);

  // The fields of a row of `count` UTF-8 bytes that holds no double quote, found on the
  // bytes without decoding them (UTF-8 uses no byte below 0x80 inside a character, so the
  // commas of the bytes are those of the text): stores in `starts` the byte offset at which
  // each field starts and then count + 1, and returns the number of fields. Returns -1 when
  // the row holds a double quote or more than `capacity` - 1 fields.
  static int32_t FindUtf8CsvFields(const char* bytes, std::size_t count, uint32_t* starts,
                                   int32_t capacity);
};

}  // namespace Lexana::Core

#endif  // LEXANA_STR_UTILS_H_
