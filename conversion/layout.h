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

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
// a small tsu doubles the first letter of the next romaji that is not empty, when that begins
// with a Latin letter. Romaji furigana gives a kana with the small kana and long-vowel marks
// after it one ruby group, romanised by the divisions' system. A script or layout outside its
// members gives the empty text.
std::u16string WriteDivisions(std::span<Division> divisions, To to, Mode mode,
                              std::u16string_view open, std::u16string_view close);

// Writes words straight from their cut pieces, without making divisions, in the layouts that
// show each piece's segment and a kanji piece's reading: Mode::Okurigana in every script and
// Mode::Furigana in hiragana and katakana. The text is the one WriteDivisions gives for the
// divisions of the same words.
//
//   Velko::PieceWriter writer(Velko::To::Hiragana, Velko::Mode::Okurigana,
//                             Velko::RomajiSystem::Hepburn, u"(", u")");
//   writer.Word(u"漢字", u"カンジ", u"カンジ");
//   std::u16string text = std::move(writer).Text();   // u"漢字(かんじ)"
//
// One writer belongs to one conversion.
class PieceWriter {
 public:
  // Whether it writes this script and layout, with a romaji system of the three (another makes
  // the divisions fail, which only they can tell).
  static bool Writes(To to, Mode mode, RomajiSystem system);

  // `to`, `mode` and `system` as Writes() allows; room for about `surface_size` units of words.
  PieceWriter(To to, Mode mode, RomajiSystem system, std::u16string_view open,
              std::u16string_view close, std::size_t surface_size = 0);

  // The next word, with its reading and pronunciation in katakana; throws as Division does.
  void Word(std::u16string_view surface, std::u16string_view reading,
            std::u16string_view pronunciation);

  std::u16string Text() && { return std::move(text_); }

 private:
  To to_;
  bool ruby_;
  RomajiSystem system_;
  std::u16string_view open_;
  std::u16string_view close_;
  std::vector<WordPiece> pieces_;
  std::u16string reading_;  // scratch: the reading of one kanji piece in the script
  std::u16string text_;
};

}  // namespace Velko

#endif  // VELKO_LAYOUT_H_
