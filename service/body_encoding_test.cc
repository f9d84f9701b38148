#include "body_encoding.h"

#include <gtest/gtest.h>

#include "errors.h"
#include "json_contract.h"

namespace Tavel {
namespace {

TEST(BodyEncodingTest, Utf8IsReadAsItIs) {
  for (std::optional<std::string_view> charset :
       {std::optional<std::string_view>(), std::optional<std::string_view>("utf-8"),
        std::optional<std::string_view>("UTF-8")}) {
    BodyEncoding encoding = BodyEncoding::FromCharset(charset);
    EXPECT_TRUE(encoding.IsUtf8());
    // Invalid UTF-8 is left for the JSON reader to refuse.
    EXPECT_EQ(encoding.ToUtf8("\xC3\x28"), "\xC3\x28");
  }
}

struct ConversionCase {
  std::string charset;
  std::string body;
  std::string utf8;
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.charset; }

class BodyConversionTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(BodyConversionTest, ConvertsToUtf8) {
  const ConversionCase& c = GetParam();
  EXPECT_EQ(BodyEncoding::FromCharset(c.charset).ToUtf8(c.body), c.utf8) << c.charset;
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, BodyConversionTest,
    testing::Values(ConversionCase{"utf-16", std::string("{\0}\0", 4), "{}"},
                    ConversionCase{"UTF-16", std::string("\xFF\xFE{\0B0}\0", 8), "{\xE3\x81\x82}"},
                    ConversionCase{"utf-16be", std::string("\0{\x6F\x22\0}", 6), "{\xE6\xBC\xA2}"},
                    ConversionCase{"utf8", "{\"a\":\"\xE3\x81\x82\"}", "{\"a\":\"\xE3\x81\x82\"}"},
                    ConversionCase{"iso-8859-1", "\xE9", "\xC3\xA9"},
                    // The web's Shift_JIS keeps 0x5C a backslash, as JSON escapes need.
                    ConversionCase{"shift_jis", "\"\\\\\x8A\xBF\"", "\"\\\\\xE6\xBC\xA2\""},
                    ConversionCase{"euc-jp", "\xB4\xC1", "\xE6\xBC\xA2"}));

TEST(BodyEncodingTest, UnknownCharsetIsAnError) {
  for (std::string charset : {"foo", "", "utf-8//IGNORE", "utf-16/"}) {
    try {
      BodyEncoding::FromCharset(charset);
      ADD_FAILURE() << charset;
    } catch (const Lexana::InvalidOperationError& error) {
      EXPECT_EQ(std::string(error.what()),
                "Unable to read the request as JSON because the request content type charset '" +
                    charset + "' is not a known encoding.");
    }
  }
}

TEST(BodyEncodingTest, BytesInvalidInTheEncodingCannotBeReadAsJson) {
  BodyEncoding utf16 = BodyEncoding::FromCharset("utf-16le");
  EXPECT_THROW(utf16.ToUtf8(std::string("{\0}", 3)), JsonError);         // a byte short
  EXPECT_THROW(utf16.ToUtf8(std::string("\x00\xD8{\0", 4)), JsonError);  // lone surrogate
  EXPECT_THROW(BodyEncoding::FromCharset("us-ascii").ToUtf8("\xFF"), JsonError);
}

TEST(BodyEncodingTest, LargeBodiesConvertWhole) {
  std::string body;
  for (int i = 0; i < 100000; ++i) body += std::string("\x42\x30", 2);  // あ in UTF-16LE
  std::string utf8 = BodyEncoding::FromCharset("utf-16le").ToUtf8(body);
  ASSERT_EQ(utf8.size(), 300000u);
  EXPECT_EQ(utf8.substr(utf8.size() - 3), "\xE3\x81\x82");
}

}  // namespace
}  // namespace Tavel
