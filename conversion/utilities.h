// Character classes of Japanese text, the two kana shifts and the classification of a word.
//
//   Velko::Utilities::IsKanji(u'漢');                       // true
//   Velko::Utilities::ToRawHiragana(u"ラーメン");            // u"らーめん"
//   Velko::Utilities::GetTextType(u"食べる");                // TextType::KanjiKanaMixed
//
// Every test looks at one UTF-16 code unit: a character stored as a surrogate pair is neither
// kana nor kanji, and the shifts never change the length of a text. All functions are pure and
// may be called from any number of threads at once.
#ifndef VELKO_UTILITIES_H_
#define VELKO_UTILITIES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace Velko {

// What a text is made of. Code units that are neither kanji nor kana (digits, letters,
// punctuation, 々, 〆, 〇) do not count.
enum class TextType : int32_t {
  PureKanji = 0,       // kanji, no kana
  KanjiKanaMixed = 1,  // kanji and kana
  PureKana = 2,        // kana, no kanji
  Others = 3,          // neither (the empty text included)
};

namespace Utilities {

// The whole Hiragana block, unassigned code points and marks included.
constexpr bool IsHiragana(char16_t c) { return c >= 0x3040 && c <= 0x309F; }

// The whole Katakana block; not the phonetic extensions nor the halfwidth forms.
constexpr bool IsKatakana(char16_t c) { return c >= 0x30A0 && c <= 0x30FF; }

constexpr bool IsKana(char16_t c) { return IsHiragana(c) || IsKatakana(c); }

// CJK Unified Ideographs up to U+9FCF, the Compatibility Ideographs and Extension A.
constexpr bool IsKanji(char16_t c) {
  return (c >= 0x4E00 && c <= 0x9FCF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x3400 && c <= 0x4DBF);
}

// ァ..ヶ to ぁ..ゖ; every other code unit as it is.
constexpr char16_t ToHiragana(char16_t c) {
  return c >= 0x30A1 && c <= 0x30F6 ? static_cast<char16_t>(c - 0x60) : c;
}

// ぁ..ゖ to ァ..ヶ; every other code unit as it is.
constexpr char16_t ToKatakana(char16_t c) {
  return c >= 0x3041 && c <= 0x3096 ? static_cast<char16_t>(c + 0x60) : c;
}

bool HasKana(std::u16string_view text);
std::u16string ToRawHiragana(std::u16string_view text);
std::u16string ToRawKatakana(std::u16string_view text);
TextType GetTextType(std::u16string_view text);

}  // namespace Utilities
}  // namespace Velko

#endif  // VELKO_UTILITIES_H_
