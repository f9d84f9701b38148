/*
 * Tests BodyEncoding. They check that no charset and the UTF-8 labels pass bytes through
 * unchanged, and that each listed charset turns sample bodies into the expected UTF-8. They also
 * check that only labels on the allow list are accepted, that unknown names give an exact error
 * message, and that malformed bytes raise JsonError. A large body must convert whole.
 */
#include "body_encoding.h"

#include <gtest/gtest.h>

#include "errors.h"
#include "json_contract.h"

namespace Tavel {
namespace {

TEST(BodyEncodingTest, Utf8IsReadAsItIs) {
  // The cases cover an absent charset and both letter cases of the label, since labels are
  // compared ignoring ASCII case.
  for (std::optional<std::string_view> charset :
       {std::optional<std::string_view>(), std::optional<std::string_view>("utf-8"),
        std::optional<std::string_view>("UTF-8")}) {
    BodyEncoding encoding = BodyEncoding::FromCharset(charset);
    EXPECT_TRUE(encoding.IsUtf8());
    // Invalid UTF-8 is left for the JSON reader to refuse.
    EXPECT_EQ(encoding.ToUtf8("\xC3\x28"), "\xC3\x28");
  }
}

// One parameterised case: a charset label, a body encoded in it, and the UTF-8 that ToUtf8 must
// return.
struct ConversionCase {
  std::string charset;
  std::string body;
  std::string utf8;
};

// Lets gtest name each case by its charset instead of printing its raw bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.charset; }

class BodyConversionTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(BodyConversionTest, ConvertsToUtf8) {
  const ConversionCase& c = GetParam();
  EXPECT_EQ(BodyEncoding::FromCharset(c.charset).ToUtf8(c.body), c.utf8) << c.charset;
}

// Bodies holding zero bytes are built with an explicit length, since a literal alone would end at
// its first zero byte.
INSTANTIATE_TEST_SUITE_P(
    Charsets, BodyConversionTest,
    testing::Values(ConversionCase{"utf-16", std::string("{\0}\0", 4), "{}"},
                    ConversionCase{"UTF-16", std::string("\xFF\xFE{\0B0}\0", 8), "{\xE3\x81\x82}"},
                    ConversionCase{"utf-16be", std::string("\0{\x6F\x22\0}", 6), "{\xE6\xBC\xA2}"},
                    ConversionCase{"utf8", "{\"a\":\"\xE3\x81\x82\"}", "{\"a\":\"\xE3\x81\x82\"}"},
                    ConversionCase{"iso-8859-1", "\xE9", "\xC3\xA9"},
                    // The web's Shift_JIS keeps 0x5C a backslash, as JSON escapes need.
                    ConversionCase{"shift_jis", "\"\\\\\x8A\xBF\"", "\"\\\\\xE6\xBC\xA2\""},
                    ConversionCase{"euc-jp", "\xB4\xC1", "\xE6\xBC\xA2"},
                    // A byte order mark is obeyed; without one UTF-16 and UTF-32 are little-endian.
                    ConversionCase{"utf-16", std::string("\xFE\xFF\0{\0}", 6), "{}"},
                    ConversionCase{"utf-32", std::string("{\0\0\0}\0\0\0", 8), "{}"},
                    ConversionCase{"UTF-32", std::string("\0\0\xFE\xFF\0\0\x6F\x22", 8),
                                   "\xE6\xBC\xA2"},
                    ConversionCase{"utf-32be", std::string("\0\0\x6F\x22", 4), "\xE6\xBC\xA2"},
                    ConversionCase{"utf-32le", std::string("\x22\x6F\0\0", 4), "\xE6\xBC\xA2"},
                    ConversionCase{"Windows-31J", "\x8A\xBF", "\xE6\xBC\xA2"},
                    ConversionCase{"iso-2022-jp", "\x1B$B4A\x1B(B{}", "\xE6\xBC\xA2{}"},
                    ConversionCase{"US-ASCII", "{}", "{}"}));

// Only the charsets a client plausibly sends are read; any other name is refused as one that
// names no encoding, even when the C library could convert it.
TEST(BodyEncodingTest, OnlyTheCharsetsOfTheAllowListAreRead) {
  // Labels must match a list entry whole, ignoring only case. A trailing space or an iconv suffix
  // such as //translit is refused. So are encodings iconv can convert but the list leaves out.
  const struct {
    std::string_view charset;
    bool accepted;
  } cases[] = {
      {"UTF-8", true},          {"utf8", true},
      {"utf-16", true},         {"UTF-16LE", true},
      {"utf-16be", true},       {"utf16", true},
      {"utf-32", true},         {"UTF-32LE", true},
      {"utf-32be", true},       {"us-ascii", true},
      {"ascii", true},          {"ANSI_X3.4-1968", true},
      {"iso-8859-1", true},     {"ISO_8859-1", true},
      {"latin1", true},         {"Shift_JIS", true},
      {"shift-jis", true},      {"sjis", true},
      {"windows-31j", true},    {"CP932", true},
      {"ms_kanji", true},       {"EUC-JP", true},
      {"eucjp", true},          {"x-euc-jp", true},
      {"ISO-2022-JP", true},    {"csISO2022JP", true},
      {"utf-7", false},         {"UTF-7-IMAP", false},
      {"tscii", false},         {"ucs-2", false},
      {"utf-16 ", false},       {"windows-1252", false},
      {"koi8-r", false},        {"big5", false},
      {"ibm037", false},        {"euc-jisx0213", false},
      {"iso-2022-jp-2", false}, {"wchar_t", false},
      {"char", false},          {"utf-16//translit", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    if (c.accepted) {
      EXPECT_NO_THROW(BodyEncoding::FromCharset(c.charset));
    } else {
      EXPECT_THROW(BodyEncoding::FromCharset(c.charset), Lexana::InvalidOperationError);
    }
  }
  // UTF-8 under either name is read as it is, not converted.
  EXPECT_TRUE(BodyEncoding::FromCharset("UTF8").IsUtf8());
}

// The empty name and near misses of allowed labels all reach the throw, whose message quotes the
// charset exactly as given.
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

// Each body makes iconv fail with an error other than E2BIG, and ToUtf8 turns that into JsonError.
TEST(BodyEncodingTest, BytesInvalidInTheEncodingCannotBeReadAsJson) {
  BodyEncoding utf16 = BodyEncoding::FromCharset("utf-16le");
  EXPECT_THROW(utf16.ToUtf8(std::string("{\0}", 3)), JsonError);         // a byte short
  EXPECT_THROW(utf16.ToUtf8(std::string("\x00\xD8{\0", 4)), JsonError);  // lone surrogate
  EXPECT_THROW(BodyEncoding::FromCharset("us-ascii").ToUtf8("\xFF"), JsonError);
}

// The 200000 input bytes give a first buffer of 2 × 200000 + 16 = 400016 bytes. That holds the
// expected 300000 output bytes, so the test checks that the final resize keeps exactly what iconv
// wrote.
TEST(BodyEncodingTest, LargeBodiesConvertWhole) {
  std::string body;
  for (int i = 0; i < 100000; ++i) body += std::string("\x42\x30", 2);  // あ in UTF-16LE
  std::string utf8 = BodyEncoding::FromCharset("utf-16le").ToUtf8(body);
  ASSERT_EQ(utf8.size(), 300000u);
  EXPECT_EQ(utf8.substr(utf8.size() - 3), "\xE3\x81\x82");
}

}  // namespace
}  // namespace Tavel
