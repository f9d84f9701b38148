#include "japanese_element.h"

namespace Velko {

JapaneseElement::JapaneseElement(std::u16string_view segment, std::u16string_view reading,
                                 std::u16string_view pronunciation, TextType kind,
                                 RomajiSystem system)
    : Segment(segment), KatakanaReading(reading), KatakanaPronunciation(pronunciation), Kind(kind) {
  if (kind == TextType::Others) {
    HiraganaReading = RomajiReading = KatakanaReading;
    HiraganaPronunciation = RomajiPronunciation = KatakanaPronunciation;
    return;
  }
  HiraganaReading = Utilities::ToRawHiragana(reading);
  RomajiReading = Utilities::ToRawRomaji(reading, system);
  // Most pronunciations equal their reading: the forms are then the same.
  if (pronunciation == reading) {
    HiraganaPronunciation = HiraganaReading;
    RomajiPronunciation = RomajiReading;
  } else {
    HiraganaPronunciation = Utilities::ToRawHiragana(pronunciation);
    RomajiPronunciation = Utilities::ToRawRomaji(pronunciation, system);
  }
}

}  // namespace Velko
