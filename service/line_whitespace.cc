/*
 * Hides each blank, tab, line feed, vertical tab and carriage return of a line as a carriage
 * return, recording it, then gives the recorded characters back in order.
 */
#include "line_whitespace.h"

namespace Tavel {

std::u16string HideWhitespace(std::u16string& line) {
  std::u16string hidden;
  for (char16_t& c : line) {
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\r') {
      hidden += c;
      c = u'\r';
    }
  }
  return hidden;
}

void RestoreWhitespace(std::u16string& text, std::u16string_view hidden) {
  std::size_t next = 0;
  for (char16_t& c : text) {
    if (c != u'\r') continue;
    c = next < hidden.size() ? hidden[next] : u' ';
    ++next;
  }
}

}  // namespace Tavel
