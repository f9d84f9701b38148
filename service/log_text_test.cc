/*
 * Checks LogText against a table of cases, each giving the input, the expected output and, where
 * it matters, the bound and line-break mode; the cases cover kept text, each escape form,
 * malformed bytes and where a cut lands.
 */
#include "log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace Tavel {
namespace {

struct TextCase {
  std::string name;
  std::string text;
  std::string logged;
  // Far above every input that is not given its own bound, so only the cutting cases are cut.
  std::size_t max_bytes = 1000;
  LineBreaks line_breaks = LineBreaks::kEscape;
};

// Lets gtest show a failing case by its name rather than its bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class LogTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(LogTextTest, EscapesControlsAndCutsLongText) {
  const TextCase& c = GetParam();
  EXPECT_EQ(LogText(c.text, c.max_bytes, c.line_breaks), c.logged);
}

// Expected strings use raw literals where they hold backslashes, so each shows the escapes as
// LogText writes them.
INSTANTIATE_TEST_SUITE_P(
    Texts, LogTextTest,
    testing::Values(
        TextCase{"printable and Japanese text as it is", "/convert?q=漢字&x=\\x1B",
                 "/convert?q=漢字&x=\\x1B"},
        TextCase{"terminal controls", "a\x1B[2J\r\tb\x7F", R"(a\x1B[2J\x0D\x09b\x7F)"},
        TextCase{"a line feed", "a\nb", R"(a\x0Ab)"},
        TextCase{"a line feed kept", "a\nb\r", "a\nb\\x0D", 1000, LineBreaks::kKeep},
        TextCase{"C1 controls", "\u0080 \u009B \u009F \u00A0", "\\u0080 \\u009B \\u009F \u00A0"},
        TextCase{"bidirectional controls",
                 "\u061C\u200E\u200F\u202A\u202E\u2066\u2069 \u200D\u202F\u2070",
                 R"(\u061C\u200E\u200F\u202A\u202E\u2066\u2069 )"
                 "\u200D\u202F\u2070"},
        TextCase{"bytes that are not UTF-8", "\x9B \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE6\xBC",
                 R"(\x9B \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE6\xBC)"},
        TextCase{"four-byte characters", "\U0001F600", "\U0001F600"},
        TextCase{"exactly the bound", "abcd", "abcd", 4},
        TextCase{"one byte over", "abcde", "abcd...[cut: 5 bytes]", 4},
        TextCase{"cut between characters", "漢漢漢", "漢...[cut: 9 bytes]", 5},
        TextCase{"cut before an escape that does not fit", "ab\x1B", "ab...[cut: 3 bytes]", 5},
        TextCase{"the bound counts escapes", std::string(300, '\x1B'),
                 [] {
                   // Each escape is four bytes, so 64 fill the bound of 256 exactly and a 65th
                   // would make 260, which cuts the text.
                   std::string logged;
                   for (int i = 0; i < 64; ++i) logged += R"(\x1B)";
                   return logged + "...[cut: 300 bytes]";
                 }(),
                 256}));

}  // namespace
}  // namespace Tavel
