/*
 * Tests line splitting and the removal of line endings, the UTF-8 and NUL checks with the line and
 * byte they report, and the FileError for a path that cannot be opened.
 */
#include "source_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error_message.h"

namespace Lexana::Compiler {
namespace {

// Copies every line into an owned string, since the views die with the local SourceFile.
std::vector<std::string> Lines(std::string text) {
  SourceFile source("t.def", std::move(text));
  std::vector<std::string> lines;
  std::string_view line;
  while (source.NextLine(line)) lines.emplace_back(line);
  return lines;
}

// A final newline adds no empty line, because the position then equals the text size and NextLine
// returns false.
TEST(SourceFileTest, SplitsLinesAndDropsTheirEndings) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\rb\n", {"a\rb"}},  // a lone carriage return is part of the line
      {"東京,1\n", {"東京,1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lines(c.text), c.lines) << "text \"" << c.text << "\"";
}

// In "bad\xff" the refused byte follows three ASCII bytes, so the message counting from 1 gives
// byte 4.
TEST(SourceFileTest, RefusesWhatIsNotUtf8AndNamesTheLine) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"ok\nbad\xff\n", "t.def:2: is not UTF-8 (at byte 4 of the line)"},
      {"\x80", "t.def:1: is not UTF-8 (at byte 1 of the line)"},              // lone continuation
      {"\xe6\x9d", "t.def:1: is not UTF-8 (at byte 1 of the line)"},          // cut short
      {"\xc0\xaf", "t.def:1: is not UTF-8 (at byte 1 of the line)"},          // overlong
      {"\xed\xa0\x80", "t.def:1: is not UTF-8 (at byte 1 of the line)"},      // a surrogate
      {"\xf4\x90\x80\x80", "t.def:1: is not UTF-8 (at byte 1 of the line)"},  // past U+10FFFF
      {std::string("a\0b", 3), "t.def:1: holds a NUL byte"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InvalidDataMessage([&] { Lines(c.text); }), c.message);
  }
  // The largest code points of each length pass.
  EXPECT_EQ(Lines("\x7f\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf").size(), 1u);
}

// The path cannot be opened, so ReadWholeFile throws before any line is read.
TEST(SourceFileTest, ReadFailsOnAMissingFile) {
  EXPECT_THROW(SourceFile::Read("/nonexistent/dir/char.def"), FileError);
}

}  // namespace
}  // namespace Lexana::Compiler
