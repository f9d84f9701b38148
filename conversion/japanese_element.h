// One piece of a word: its part of the surface with that part's reading and pronunciation in
// katakana, hiragana and romaji.
//
//   Velko::JapaneseElement piece(u"食", u"タ", u"タ", Velko::TextType::PureKanji,
//                                Velko::RomajiSystem::Hepburn);
//   // piece.HiraganaReading == u"た", piece.RomajiReading == u"ta"
//
// A plain value: safe to use from any thread that owns it.
#ifndef VELKO_JAPANESE_ELEMENT_H_
#define VELKO_JAPANESE_ELEMENT_H_

#include <string>
#include <string_view>

#include "romaji.h"
#include "utilities.h"

namespace Velko {

struct JapaneseElement {
  // `reading` and `pronunciation` are in katakana. A piece of kind Others keeps them as they are
  // in every script; the others get their hiragana and their romaji by `system` (both romaji
  // forms, whatever layout is wanted later). Throws Lexana::KeyNotFoundError for a system
  // outside its members and a non-empty reading or pronunciation.
  JapaneseElement(std::u16string_view segment, std::u16string_view reading,
                  std::u16string_view pronunciation, TextType kind, RomajiSystem system);

  std::u16string Segment;  // the piece of the word's surface
  std::u16string HiraganaReading;
  std::u16string HiraganaPronunciation;
  std::u16string KatakanaReading;
  std::u16string KatakanaPronunciation;
  std::u16string RomajiReading;
  std::u16string RomajiPronunciation;
  // PureKanji for the pieces that get a reading in the layouts, PureKana for kana pieces,
  // Others for a word of neither kanji nor kana; never KanjiKanaMixed.
  TextType Kind;
};

}  // namespace Velko

#endif  // VELKO_JAPANESE_ELEMENT_H_
