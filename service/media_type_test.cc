/*
 * Runs each case of a table through ParseMediaType and, for values that parse, also checks
 * IsJsonMediaType and the charset.
 */
#include "media_type.h"

#include <gtest/gtest.h>

namespace Tavel {
namespace {

struct MediaTypeCase {
  std::string value;
  bool parses;
  bool json = false;
  std::optional<std::string> charset = std::nullopt;
};

// Lets gtest name a failing case by its value.
void PrintTo(const MediaTypeCase& c, std::ostream* os) { *os << '"' << c.value << '"'; }

class MediaTypeTest : public testing::TestWithParam<MediaTypeCase> {};

TEST_P(MediaTypeTest, ParsesAndClassifies) {
  const MediaTypeCase& c = GetParam();
  std::optional<MediaType> type = ParseMediaType(c.value);
  ASSERT_EQ(type.has_value(), c.parses) << c.value;
  if (!type) return;
  EXPECT_EQ(IsJsonMediaType(*type), c.json) << c.value;
  EXPECT_EQ(type->Charset, c.charset) << c.value;
}

// Spaces around a semicolon and at either end are accepted, but not around an equals sign. The
// first charset wins over a later one, and an empty parameter is skipped. The +json suffix counts
// in any case, while application subtypes that merely begin with json, and text/json, do not.
INSTANTIATE_TEST_SUITE_P(
    Values, MediaTypeTest,
    testing::Values(MediaTypeCase{"application/json", true, true},
                    MediaTypeCase{"APPLICATION/JSON", true, true},
                    MediaTypeCase{"application/json;charset=UTF-8", true, true, "UTF-8"},
                    MediaTypeCase{" application/json ; Charset = \"utf-16\" ", false},
                    MediaTypeCase{" application/json ; Charset=\"utf-16\" ", true, true, "utf-16"},
                    MediaTypeCase{"application/json; a=b; charset=x; charset=y", true, true, "x"},
                    MediaTypeCase{"application/json;;charset=x", true, true, "x"},
                    MediaTypeCase{"application/ld+json", true, true},
                    MediaTypeCase{"application/problem+JSON", true, true},
                    MediaTypeCase{"application/jsonx", true, false},
                    MediaTypeCase{"application/json-seq", true, false},
                    MediaTypeCase{"text/json", true, false},
                    MediaTypeCase{"text/plain", true, false},
                    MediaTypeCase{"application/x-www-form-urlencoded", true, false},
                    MediaTypeCase{"", false}, MediaTypeCase{"application", false},
                    MediaTypeCase{"application/", false}, MediaTypeCase{"/json", false},
                    MediaTypeCase{"application/json charset=x", false},
                    MediaTypeCase{"application/json; charset", false},
                    MediaTypeCase{"application/json; charset=\"open", false}));

}  // namespace
}  // namespace Tavel
