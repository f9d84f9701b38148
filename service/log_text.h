// Text for the console log, made safe to show: its control characters escaped and, when long, cut
// to a bound, so that text from outside (a request target, a header, a message that quotes input)
// can neither drive the reader's terminal, nor reorder what it shows, nor flood the log.
//
//   logger.Log(level, event, "serving " + Tavel::LogText(request.Target, 256) + ".");
//
// Escaped as \xHH: the C0 controls (a line feed too, unless kept), DEL, and every byte that is not
// part of well-formed UTF-8; as \uHHHH: the C1 controls (U+0080 to U+009F) and the bidirectional
// formatting controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069). Anything else,
// the backslash included, is kept. Text whose escaped form is longer than `max_bytes` is cut after
// a whole character and marked "...[cut: N bytes]", N being the length of the text as given.
//
// Thread safety: a pure function.
#ifndef TAVEL_LOG_TEXT_H_
#define TAVEL_LOG_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace Tavel {

enum class LineBreaks { kEscape, kKeep };

std::string LogText(std::string_view text, std::size_t max_bytes,
                    LineBreaks line_breaks = LineBreaks::kEscape);

}  // namespace Tavel

#endif  // TAVEL_LOG_TEXT_H_
