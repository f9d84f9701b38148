#include "str_utils.h"

#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace Lexana::Core
