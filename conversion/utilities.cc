/*
 * Applies the header's single-code-unit tests and shifts to whole texts, one output code unit per
 * input unit.
 */
#include "utilities.h"

#include <algorithm>

namespace Velko::Utilities {

bool HasKana(std::u16string_view text) { return std::ranges::any_of(text, IsKana); }

std::u16string ToRawHiragana(std::u16string_view text) {
  // Sized to the input first, so transform writes in place; each shift maps one unit to one.
  std::u16string result(text.size(), u'\0');
  std::ranges::transform(text, result.begin(), ToHiragana);
  return result;
}

std::u16string ToRawKatakana(std::u16string_view text) {
  std::u16string result(text.size(), u'\0');
  std::ranges::transform(text, result.begin(), ToKatakana);
  return result;
}

TextType GetTextType(std::u16string_view text) {
  bool kanji_seen = false;
  bool kana_seen = false;
  for (char16_t c : text) {
    if (IsKanji(c)) {
      kanji_seen = true;
    } else if (IsKana(c)) {
      kana_seen = true;
    }
    // Returns as soon as both kinds have been seen, e.g. お茶 gives kana at the first unit and kanji
    // at the second.
    if (kanji_seen && kana_seen) return TextType::KanjiKanaMixed;
  }
  if (kana_seen) return TextType::PureKana;
  return kanji_seen ? TextType::PureKanji : TextType::Others;
}

}  // namespace Velko::Utilities
