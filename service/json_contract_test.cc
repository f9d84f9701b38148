/*
 * Checks the JSON reader and writer through Input and Output. Parameterised tables hold bodies
 * that must read into given flags and text, or must throw JsonError. Single tests cover the null
 * literal, the nesting limit, long texts, the writer's escaping and a round trip. Each table row
 * carries its own name, which both PrintTo and the instantiation's name generator use, so a
 * failing row is reported by that name.
 */
#include "json_contract.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace Tavel {
namespace {

// One body and the Input it must read into. The defaults match Input's own, so a row giving only a
// name and JSON expects no member to have changed anything.
struct ReadCase {
  std::string name;
  std::string json;
  bool prefix = true;
  bool postfix = true;
  bool lyric = true;
  std::optional<std::u16string> text = std::nullopt;
};

// gtest finds this overload to print a parameter, so a failure shows the row's name rather than
// its JSON bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadInputTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadInputTest, BindsMembers) {
  const ReadCase& c = GetParam();
  std::optional<Input> input = ReadJson<Input>(c.json);
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ(input->Prefix, c.prefix);
  EXPECT_EQ(input->Postfix, c.postfix);
  EXPECT_EQ(input->Lyric, c.lyric);
  EXPECT_EQ(input->Text, c.text);
}

// The last argument names each generated test after its row, so row names must be unique and made
// of letters, digits and underscores. In LaterMemberWins, "Text":"a" then "text":"b" gives "b",
// because names match without regard to case and the later member wins. In the skipped-members
// row, the Text nested inside "x" is not bound, because only members of the top-level object are
// matched.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ReadInputTest,
    testing::Values(
        ReadCase{"EmptyObjectKeepsDefaults", "{}"},
        ReadCase{"AllMembers", R"({"Prefix":false,"Postfix":false,"Lyric":false,"Text":"漢字"})",
                 false, false, false, u"漢字"},
        ReadCase{"NamesWithoutRegardToCase", R"({"prefix":false,"POSTFIX":false,"text":"a"})",
                 false, false, true, u"a"},
        ReadCase{"LaterMemberWins", R"({"Text":"a","text":"b","Lyric":false,"lyric":true})", true,
                 true, true, u"b"},
        ReadCase{"NullTextIsNoText", R"({"Text":"a","Text":null})"},
        ReadCase{"UnknownMembersOfAnyTypeSkipped",
                 R"({"x":[1,{"Text":"no"}],"y":{"Prefix":1},"z":null,"w":1e999,"Text":"t"})", true,
                 true, true, u"t"},
        ReadCase{"EscapesAndSurrogatePairs", R"({"Text":"\u3042\n\ud842\udfb7\"\\"})", true, true,
                 true, u"あ\n𠮷\"\\"},
        ReadCase{"ByteOrderMarkAndWhitespace", "\xEF\xBB\xBF \n{ \"Text\" : \"a\" }\r\n", true,
                 true, true, u"a"},
        ReadCase{"OverflowingNumberInStringStaysText", R"({"Text":"1e999"})", true, true, true,
                 u"1e999"}),
    [](const auto& info) { return info.param.name; });

// null, with or without whitespace around it, reads as no Input at all, unlike {}, which reads as
// an Input of defaults.
TEST(ReadJsonTest, NullLiteralGivesNoValue) {
  EXPECT_FALSE(ReadJson<Input>("null").has_value());
  EXPECT_FALSE(ReadJson<Input>(" null \n").has_value());
}

// A body that must throw; only its name and text are needed.
struct MalformedCase {
  std::string name;
  std::string json;
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class MalformedBodyTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedBodyTest, IsAJsonError) {
  EXPECT_THROW(ReadJson<Input>(GetParam().json), JsonError);
}

// Top level must be one object or null with nothing after it, flags must be booleans, and text a
// string or null. A number that overflows is skipped in an unknown member but throws for Text, and
// a malformed number throws even in an unknown member. The NUL rows give the length explicitly so
// the string keeps the bytes after the NUL. TooDeep is the object plus 64 arrays, 65 levels.
INSTANTIATE_TEST_SUITE_P(
    Bodies, MalformedBodyTest,
    testing::Values(
        MalformedCase{"Empty", ""}, MalformedCase{"Blank", "  \n"}, MalformedCase{"Unclosed", "{"},
        MalformedCase{"Array", "[]"}, MalformedCase{"String", R"("text")"},
        MalformedCase{"Number", "1"}, MalformedCase{"True", "true"},
        MalformedCase{"TrailingText", "{} x"}, MalformedCase{"TwoObjects", "{}{}"},
        MalformedCase{"NulAfterObject", std::string("{}\0{", 4)},
        MalformedCase{"NulInside", std::string("{\"Text\":\"a\0\"}", 13)},
        MalformedCase{"InvalidUtf8", "{\"Text\":\"\xC3\x28\"}"},
        MalformedCase{"LoneSurrogateEscape", R"({"Text":"\ud800"})"},
        MalformedCase{"FlagAsString", R"({"Prefix":"true"})"},
        MalformedCase{"FlagAsNull", R"({"Lyric":null})"},
        MalformedCase{"FlagAsNumber", R"({"Postfix":1})"},
        MalformedCase{"TextAsNumber", R"({"Text":5})"},
        MalformedCase{"TextAsObject", R"({"Text":{}})"},
        MalformedCase{"TextAsArray", R"({"Text":["a"]})"},
        MalformedCase{"OverflowingNumberInReadMember", R"({"Text":1e999})"},
        MalformedCase{"DoubledSign", R"({"x":--1e999})"},
        MalformedCase{"NumberGlued", R"({"x":1e999e5})"}, MalformedCase{"Comment", R"({/* c */})"},
        MalformedCase{"TrailingComma", R"({"Text":"a",})"},
        MalformedCase{"TooDeep", "{\"x\":" + std::string(64, '[') + std::string(64, ']') + "}"}),
    [](const auto& info) { return info.param.name; });

TEST(ReadJsonTest, NestingUpToTheLimitIsRead) {
  // The object plus 63 arrays is 64 levels, the deepest that still reads; one more bracket pair is
  // the TooDeep row.
  std::string json = "{\"x\":" + std::string(63, '[') + std::string(63, ']') + "}";
  EXPECT_TRUE(ReadJson<Input>(json).has_value());
}

TEST(ReadJsonTest, ALongTextIsReadWholeWhereverItsSequencesFall) {
  // UTF-8 sequences of every length, and escapes, in a text long enough that each meets the
  // seams of the reader's decoding at many offsets.
  const struct {
    std::string_view json;
    std::u16string_view unit;
  } units[] = {{"a", u"a"}, {"é", u"é"}, {"漢", u"漢"}, {"😀", u"😀"}, {"\\n", u"\n"}};
  std::string json = R"({"Text":")";
  std::u16string expected;
  for (std::size_t i = 0; i < 9000; ++i) {
    // With five units, i = 0 to 4 pick 0, 2, 4, 1, 3, and the i/13 term shifts that cycle every 13
    // steps, so sequences of different byte lengths keep meeting at changing offsets.
    const auto& unit = units[(i * 7 + i / 13) % std::size(units)];
    json += unit.json;
    expected += unit.unit;
  }
  json += "\"}";
  std::optional<Input> input = ReadJson<Input>(json);
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ(input->Text, expected);
}

TEST(WriteJsonTest, WritesMembersInDeclaredOrderWithTextAsItIs) {
  // The angle brackets, the ampersand, the apostrophe and the slash come out unescaped.
  EXPECT_EQ(WriteJson(Output{3, u"漢字(かんじ)<b>&'/"}),
            R"({"Code":3,"Text":"漢字(かんじ)<b>&'/"})");
  // A control character without a short escape is written as a backslash, u and four lowercase hex
  // digits, here 0001.
  EXPECT_EQ(WriteJson(Output{0, u"\"\\\n\t\x01"}), R"({"Code":0,"Text":"\"\\\n\t\u0001"})");
  // An absent Text is written as null, not left out.
  EXPECT_EQ(WriteJson(Output{-1, std::nullopt}), R"({"Code":-1,"Text":null})");
}

TEST(WriteJsonTest, UnpairedSurrogateBecomesReplacementCharacter) {
  // A lone high surrogate has no UTF-8 form, so it is written as the replacement character while
  // the following 'a' is kept.
  EXPECT_EQ(WriteJson(Output{0, std::u16string(1, u'\xD800') + u"a"}),
            "{\"Code\":0,\"Text\":\"\xEF\xBF\xBD"
            "a\"}");
}

TEST(WriteJsonTest, EscapesOnlyQuoteBackslashAndControlCharacters) {
  std::u16string text;
  std::string expected;
  // Builds, for every ASCII unit, the form the writer must give, then compares the whole object at
  // once.
  for (char16_t c = 0; c < 0x80; ++c) {
    text += c;
    // Quote and backslash are written with a backslash before them.
    if (c == '"' || c == '\\') {
      expected += {'\\', static_cast<char>(c)};
    } else if (c >= 0x08 && c <= 0x0D && c != 0x0B) {
      // 0x08 to 0x0D, except 0x0B, have short escapes. The letter is taken by position, so 0x0A
      // gives index 2, 'n', and index 3 is never read.
      expected += {'\\', "btn_fr"[c - 0x08]};
    } else if (c < 0x20) {
      // Other controls below 0x20 use the six-character form; %04x gives lowercase hex, as the
      // writer does.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      expected += escape;
    } else {
      expected += static_cast<char>(c);
    }
  }
  // Non-ASCII text, including a surrogate pair, must be written as raw UTF-8.
  text += u"é漢😀";
  expected += "é漢😀";
  EXPECT_EQ(WriteJson(Output{0, text}), "{\"Code\":0,\"Text\":\"" + expected + "\"}");
}

TEST(WriteJsonTest, ALongTextIsWrittenWholeWhereverItsUnitsFall) {
  // Units of every written width (1, 2, 3, 4 for a pair, 6) in a text long enough that each
  // width meets the seams of the writer's buffer at many offsets.
  const struct {
    std::u16string_view unit;
    std::string_view written;
  } units[] = {{u"a", "a"},   {u"\n", "\\n"}, {u"é", "é"},
               {u"漢", "漢"}, {u"😀", "😀"},    {u"\x01", "\\u0001"}};
  std::u16string text;
  std::string expected;
  for (std::size_t i = 0; i < 5000; ++i) {
    // With six units, i * 7 % 6 equals i % 6, so without the i/13 term the pattern would repeat
    // with the list's period; that term shifts it every 13 steps.
    const auto& unit = units[(i * 7 + i / 13) % std::size(units)];
    text += unit.unit;
    expected += unit.written;
  }
  EXPECT_EQ(WriteJson(Output{0, text}), "{\"Code\":0,\"Text\":\"" + expected + "\"}");
}

TEST(WriteJsonTest, RoundTripsThroughTheReader) {
  // Two flags are set away from their defaults, so the read cannot pass just by keeping defaults;
  // Postfix stays at its default true.
  Input input{false, true, false, u"行\r\n<&>"};
  // Input has a TypeInfo too, so WriteJson writes all four of its members, and the reader binds
  // them back.
  std::optional<Input> read = ReadJson<Input>(WriteJson(input));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->Prefix, false);
  EXPECT_EQ(read->Lyric, false);
  EXPECT_EQ(read->Text, input.Text);
}

}  // namespace
}  // namespace Tavel
