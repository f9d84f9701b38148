#include "str_utils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Lexana::Core {
namespace {

TEST(StrUtilsTest, GetLengthCountsBytesBeforeTheFirstNul) {
  EXPECT_EQ(StrUtils::GetLength(""), 0);
  EXPECT_EQ(StrUtils::GetLength("abc\0def"), 3);
  EXPECT_EQ(StrUtils::GetLength("\xE6\x9D\xB1"), 3);
}

TEST(StrUtilsTest, SplitCsvRowFollowsQuotes) {
  const struct {
    std::u16string_view row;
    std::vector<std::u16string> fields;
  } cases[] = {
      {u"", {u""}},
      {u"a", {u"a"}},
      {u"a,b,", {u"a", u"b", u""}},
      {u",", {u"", u""}},
      {u"\"a,b\",c", {u"a,b", u"c"}},
      {u"\"\"", {u"\""}},                  // two quotes outside a quoted part
      {u"\"a\"\"b\"", {u"a\"b"}},          // two quotes inside a quoted part
      {u"\"a,b,c", {u"a,b,c"}},            // a quote never closed keeps the rest
      {u"x\"y,z\"w,v", {u"xy,zw", u"v"}},  // quotes delimit anywhere in a field
      {u"\"a\"b,c", {u"ab", u"c"}},
      {u"名詞,一般,*", {u"名詞", u"一般", u"*"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrUtils::SplitCsvRow(c.row), c.fields);
  }
}

TEST(StrUtilsTest, FindUtf8CsvFieldsGivesWhereEachFieldStarts) {
  const struct {
    std::string_view row;
    int32_t capacity;
    std::vector<uint32_t> starts;  // empty: refused
  } cases[] = {
      {"", 8, {0, 1}},
      {"a,bc,", 8, {0, 2, 5, 6}},
      {"名詞,一般", 8, {0, 7, 14}},
      {"1234567,9,123456,", 8, {0, 8, 10, 17, 18}},  // commas on both sides of a word boundary
      {"a,b,c", 3, {}},                              // more fields than the room
      {"a,b,c", 4, {0, 2, 4, 6}},
      {"a,\"b\"", 8, {}},
      {"12345678\"", 8, {}},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> starts(static_cast<std::size_t>(c.capacity));
    int32_t count =
        StrUtils::FindUtf8CsvFields(c.row.data(), c.row.size(), starts.data(), c.capacity);
    if (c.starts.empty()) {
      EXPECT_EQ(count, -1) << c.row;
      continue;
    }
    ASSERT_EQ(count + 1, static_cast<int32_t>(c.starts.size())) << c.row;
    starts.resize(c.starts.size());
    EXPECT_EQ(starts, c.starts) << c.row;
  }
}

}  // namespace
}  // namespace Lexana::Core
