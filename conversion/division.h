// A word cut into pieces (JapaneseElement), each kanji piece with its own share of the word's
// reading and each kana piece with its own kana (a ヶ or ヵ with the syllable that the word's
// reading gives it).
//
//   Velko::Division division(u"申し込み書", u"モウシコミショ", u"モーシコミショ",
//                            Velko::TextType::KanjiKanaMixed, Velko::RomajiSystem::Hepburn);
//   // pieces: 申 (もう), し, 込 (こ), み, 書 (しょ); division.HiraReading() == u"もうしこみしょ"
//
// The segments of the pieces, in order, always spell the word. The list of pieces comes from a
// memory resource of the caller's choice (a conversion gives its arena), which must outlive the
// division. A division belongs to the one conversion that made it; distinct divisions may be
// built on many threads at once.
#ifndef VELKO_DIVISION_H_
#define VELKO_DIVISION_H_

#include <cstddef>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "japanese_element.h"
#include "romaji.h"
#include "utilities.h"

namespace Velko {

// A kana that anchors the alignment of a mixed word: any kana but ヶ and ケ, which are read as
// part of a kanji compound (一ヶ月, 付ケ加エル).
constexpr bool IsAlignmentKana(char16_t c) {
  return Utilities::IsKana(c) && c != u'ヶ' && c != u'ケ';
}

// One piece of a word as the alignment cuts it, before any script is made from it: views into
// the word's texts or into static storage, valid as long as the word's texts are.
struct WordPiece {
  std::u16string_view Segment;
  std::u16string_view Reading;        // katakana
  std::u16string_view Pronunciation;  // katakana
  TextType Kind;
};

// Cuts a word into the pieces of its Division, in order, replacing the content of `pieces`.
// Throws as the Division constructor does.
void CutWord(std::u16string_view surface, std::u16string_view reading,
             std::u16string_view pronunciation, TextType type, std::vector<WordPiece>& pieces);

class Division {
 public:
  using const_iterator = std::pmr::vector<JapaneseElement>::const_iterator;

  // Cuts the word `surface` with its `reading` and `pronunciation` (katakana; empty for a word
  // the dictionary does not know). `type` must be Utilities::GetTextType(surface).
  // Throws Lexana::InvalidOperationError for an empty surface, Lexana::ArgumentOutOfRangeError
  // for a `type` outside its members, and Lexana::KeyNotFoundError as JapaneseElement does.
  Division(std::u16string_view surface, std::u16string_view reading,
           std::u16string_view pronunciation, TextType type, RomajiSystem system,
           std::pmr::memory_resource* resource = std::pmr::get_default_resource());

  // The surface ends in a small tsu (っ or ッ).
  bool EndsWithSokuon() const { return ends_with_sokuon_; }

  // The system of the pieces' romaji forms.
  RomajiSystem System() const { return system_; }

  // The hiragana readings of the pieces, run together.
  std::u16string HiraReading() const;

  std::size_t size() const { return elements_.size(); }
  bool empty() const { return elements_.empty(); }
  const JapaneseElement& operator[](std::size_t index) const { return elements_[index]; }
  const_iterator begin() const { return elements_.begin(); }
  const_iterator end() const { return elements_.end(); }

  // Removes the piece at `index`; Lexana::ArgumentOutOfRangeError when there is none.
  void RemoveAt(std::size_t index);

 private:
  bool ends_with_sokuon_;
  RomajiSystem system_;
  std::pmr::vector<JapaneseElement> elements_;
};

}  // namespace Velko

#endif  // VELKO_DIVISION_H_
