// Keeps the whitespace of a line through the analysis, which skips blanks, tabs, line feeds and
// vertical tabs before each word. Every such character, and every carriage return already in the
// line, becomes a carriage return, which the analysis writes through as a word of its own, in
// order; afterwards each carriage return gets back the character it stood for.
//
//   std::u16string line = u"a b\tc";
//   std::u16string hidden = Tavel::HideWhitespace(line);   // line: u"a\rb\rc", hidden: u" \t"
//   std::u16string converted = ...;                        // the converter's output of line
//   Tavel::RestoreWhitespace(converted, hidden);           // the blank and the tab come back
//
// Thread safety: stateless.
#ifndef TAVEL_LINE_WHITESPACE_H_
#define TAVEL_LINE_WHITESPACE_H_

#include <string>
#include <string_view>

namespace Tavel {

// Turns U+0020, U+0009, U+000A, U+000B and U+000D in `line` into U+000D; returns the characters
// they were, in order.
std::u16string HideWhitespace(std::u16string& line);

// Gives the n-th carriage return of `text` back the n-th character of `hidden`. Carriage returns
// beyond those become blanks.
void RestoreWhitespace(std::u16string& text, std::u16string_view hidden);

}  // namespace Tavel

#endif  // TAVEL_LINE_WHITESPACE_H_
