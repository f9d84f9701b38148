// Writing divided words out in a script (To) and a layout (Mode).
//
//   std::vector<Velko::Division> words = ...;   // one division per word, in text order
//   std::u16string text = Velko::WriteDivisions(words, Velko::To::Hiragana,
//                                               Velko::Mode::Okurigana, u"(", u")");
//
// A pure function of its arguments; it may change the divisions (the romaji of whole words drops
// the closing small tsu of a word), which belong to the caller's one conversion.
#ifndef VELKO_LAYOUT_H_
#define VELKO_LAYOUT_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "division.h"

namespace Velko {

// The script of the readings.
enum class To : int32_t {
  Hiragana = 0,
  Katakana = 1,
  Romaji = 2,
};

// The layout of the output.
enum class Mode : int32_t {
  Normal = 0,     // the readings of all words, run together
  Spaced = 1,     // each word's reading followed by a blank
  Okurigana = 2,  // the surface, each kanji piece followed by open, its reading, close
  Furigana = 3,   // the surface, each kanji piece as a <ruby> group with its reading
};

// The words in script `to` and layout `mode`; `open` and `close` enclose the readings of the
// okurigana layout and stand in the <rp> elements of the furigana layout. Romaji of whole words
// (Normal, Spaced) is Hepburn whatever system the divisions were made with; a word that ends in
// a small tsu doubles the first letter of the next romaji that is not empty. A script or layout
// outside its members gives the empty text.
std::u16string WriteDivisions(std::span<Division> divisions, To to, Mode mode,
                              std::u16string_view open, std::u16string_view close);

}  // namespace Velko

#endif  // VELKO_LAYOUT_H_
