#include "japanese_element.h"

namespace Velko {
namespace {

// A piece of neither kanji nor kana keeps its texts as they are in every script.
std::u16string HiraganaOf(std::u16string_view text, TextType kind) {
  return kind == TextType::Others ? std::u16string(text) : Utilities::ToRawHiragana(text);
}

std::u16string RomajiOf(std::u16string_view text, TextType kind, RomajiSystem system) {
  return kind == TextType::Others ? std::u16string(text) : Utilities::ToRawRomaji(text, system);
}

}  // namespace

// Most pronunciations equal their reading: their forms are then copied, not made again.
JapaneseElement::JapaneseElement(std::u16string_view segment, std::u16string_view reading,
                                 std::u16string_view pronunciation, TextType kind,
                                 RomajiSystem system)
    : Segment(segment),
      HiraganaReading(HiraganaOf(reading, kind)),
      HiraganaPronunciation(pronunciation == reading ? HiraganaReading
                                                     : HiraganaOf(pronunciation, kind)),
      KatakanaReading(reading),
      KatakanaPronunciation(pronunciation),
      RomajiReading(RomajiOf(reading, kind, system)),
      RomajiPronunciation(pronunciation == reading ? RomajiReading
                                                   : RomajiOf(pronunciation, kind, system)),
      Kind(kind) {}

}  // namespace Velko
