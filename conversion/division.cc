#include "division.h"

#include <algorithm>
#include <array>
#include <string>

#include "errors.h"

namespace Velko {
namespace {

// The part of `text` from `begin` up to `end`, both clamped to its length: a pronunciation is cut
// at the positions found in the reading, and may be shorter.
std::u16string_view Cut(std::u16string_view text, std::size_t begin, std::size_t end) {
  begin = std::min(begin, text.size());
  end = std::clamp(end, begin, text.size());
  return text.substr(begin, end - begin);
}

// The first position at or after `from` where `reading` holds the katakana of `kana`.
std::size_t FindKatakana(std::u16string_view reading, std::u16string_view kana, std::size_t from) {
  for (std::size_t q = from; q + kana.size() <= reading.size(); ++q) {
    if (std::ranges::equal(reading.substr(q, kana.size()), kana, {}, {}, Utilities::ToKatakana)) {
      return q;
    }
  }
  return std::u16string_view::npos;
}

// The katakana of each kana, so that a kana piece's reading is a view of static storage.
constexpr auto kKatakanaOfKana = [] {
  std::array<char16_t, 0x30FF - 0x3040 + 1> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = Utilities::ToKatakana(static_cast<char16_t>(0x3040 + i));
  }
  return table;
}();

// Appends the pieces of one word to a list, which it may cut back.
class Cutter {
 public:
  explicit Cutter(std::vector<WordPiece>& pieces) : pieces_(pieces) {}

  // Kana at either end of the word read as themselves; the middle part is aligned by its kana.
  void AlignMixed(std::u16string_view surface, std::u16string_view reading,
                  std::u16string_view pronunciation) {
    std::u16string_view middle = surface;
    std::u16string_view middle_reading = reading;
    std::u16string_view middle_pronunciation = pronunciation;
    // A reading too short for the kana around the kanji cannot be aligned: the word stays whole.
    auto keep_whole = [&] {
      pieces_.clear();
      AddKanji(surface, reading, pronunciation);
    };
    while (!middle.empty() && Utilities::IsKana(middle.front())) {
      if (middle_reading.empty()) return keep_whole();
      std::u16string_view unit = middle.substr(0, 1);
      AddKana(unit, KanaReading(unit, middle_reading.substr(0, 1)),
              Cut(middle_pronunciation, 0, 1));
      middle.remove_prefix(1);
      middle_reading.remove_prefix(1);
      if (!middle_pronunciation.empty()) middle_pronunciation.remove_prefix(1);
    }
    std::u16string_view trailing = middle;
    std::u16string_view trailing_reading = middle_reading;
    while (!middle.empty() && Utilities::IsKana(middle.back())) {
      if (middle_reading.empty()) return keep_whole();
      middle.remove_suffix(1);
      middle_reading.remove_suffix(1);
      if (!middle_pronunciation.empty()) middle_pronunciation.remove_suffix(1);
    }
    trailing.remove_prefix(middle.size());
    trailing_reading.remove_prefix(middle_reading.size());
    if (!middle.empty()) AlignMiddle(middle, middle_reading, middle_pronunciation);
    for (std::size_t i = 0; i < trailing.size(); ++i) {
      std::u16string_view unit = trailing.substr(i, 1);
      std::u16string_view unit_reading = KanaReading(unit, trailing_reading.substr(i, 1));
      AddKana(unit, unit_reading, unit_reading);
    }
  }

  // The middle part alternates runs of kanji (with anything that is no anchor kana) and runs of
  // anchor kana, and starts and ends with a kanji run. Each anchor run is looked up in the
  // reading after at least one unit for the kanji run before it; the kanji run gets what lies
  // between.
  void AlignMiddle(std::u16string_view middle, std::u16string_view reading,
                   std::u16string_view pronunciation) {
    if (std::ranges::none_of(middle, IsAlignmentKana)) {
      AddKanji(middle, reading, pronunciation);
      return;
    }
    std::size_t first_piece = pieces_.size();
    std::size_t pos = 0;
    std::size_t i = 0;
    while (i < middle.size()) {
      std::size_t kanji_end = i;
      while (kanji_end < middle.size() && !IsAlignmentKana(middle[kanji_end])) ++kanji_end;
      if (kanji_end == middle.size()) {
        AddKanji(middle.substr(i), Cut(reading, pos, reading.size()),
                 Cut(pronunciation, pos, reading.size()));
        return;
      }
      std::size_t anchor_end = kanji_end;
      while (anchor_end < middle.size() && IsAlignmentKana(middle[anchor_end])) ++anchor_end;
      std::u16string_view anchor = middle.substr(kanji_end, anchor_end - kanji_end);
      std::size_t q = FindKatakana(reading, anchor, pos + 1);
      if (q == std::u16string_view::npos) {
        // The reading does not follow the kana of the surface: one piece for the whole middle.
        pieces_.resize(first_piece);
        AddKanji(middle, reading, pronunciation);
        return;
      }
      AddKanji(middle.substr(i, kanji_end - i), reading.substr(pos, q - pos),
               Cut(pronunciation, pos, q));
      AddKanaRun(anchor);
      pos = q + anchor.size();
      i = anchor_end;
    }
  }

  // A kana reads as its own unit in katakana, but ヶ and ヵ stand for a syllable (か in 三ヶ月,
  // が in 霞ヶ関) that only the word's reading gives: they read as `word_unit`, the unit of the
  // word's reading at their place, when there is one.
  static std::u16string_view KanaReading(std::u16string_view unit, std::u16string_view word_unit) {
    bool read_from_word = unit[0] == u'ヶ' || unit[0] == u'ヵ';
    return read_from_word && !word_unit.empty() ? word_unit : KatakanaOf(unit);
  }
  void AddKana(std::u16string_view unit, std::u16string_view reading,
               std::u16string_view pronunciation) {
    pieces_.push_back({unit, reading, pronunciation, TextType::PureKana});
  }
  void AddKanaRun(std::u16string_view kana) {
    for (std::size_t i = 0; i < kana.size(); ++i) {
      std::u16string_view unit = kana.substr(i, 1);
      AddKana(unit, KatakanaOf(unit), KatakanaOf(unit));
    }
  }
  void AddKanji(std::u16string_view segment, std::u16string_view reading,
                std::u16string_view pronunciation) {
    pieces_.push_back({segment, reading, pronunciation, TextType::PureKanji});
  }
  void AddOther(std::u16string_view surface, std::u16string_view pronunciation) {
    pieces_.push_back({surface, surface, pronunciation, TextType::Others});
  }

 private:
  // Every unit other than ぁ..ゖ is its own katakana.
  static std::u16string_view KatakanaOf(std::u16string_view unit) {
    char16_t c = unit[0];
    if (c < 0x3040 || c > 0x30FF) return unit;
    return {&kKatakanaOfKana[c - 0x3040], 1};
  }

  std::vector<WordPiece>& pieces_;
};

}  // namespace

void CutWord(std::u16string_view surface, std::u16string_view reading,
             std::u16string_view pronunciation, TextType type, std::vector<WordPiece>& pieces) {
  pieces.clear();
  if (surface.empty()) throw Lexana::InvalidOperationError("Sequence contains no elements");
  Cutter cutter(pieces);
  switch (type) {
    case TextType::PureKanji:
      cutter.AddKanji(surface, reading, pronunciation);
      break;
    case TextType::PureKana:
      // A kana word reads as its own surface (a ヶ or ヵ as the word's reading gives it, where
      // that lines up); its pronunciation is taken unit by unit only where it lines up too.
      for (std::size_t i = 0; i < surface.size(); ++i) {
        std::u16string_view unit = surface.substr(i, 1);
        std::u16string_view unit_reading = Cutter::KanaReading(
            unit, reading.size() == surface.size() ? reading.substr(i, 1) : u"");
        cutter.AddKana(
            unit, unit_reading,
            pronunciation.size() == surface.size() ? pronunciation.substr(i, 1) : unit_reading);
      }
      break;
    case TextType::Others:
      cutter.AddOther(surface, pronunciation);
      break;
    case TextType::KanjiKanaMixed:
      cutter.AlignMixed(surface, reading, pronunciation);
      break;
    default:
      throw Lexana::ArgumentOutOfRangeError(
          "type", "Specified argument was out of the range of valid values. Actual value was " +
                      std::to_string(static_cast<int32_t>(type)) + ".");
  }
}

Division::Division(std::u16string_view surface, std::u16string_view reading,
                   std::u16string_view pronunciation, TextType type, RomajiSystem system,
                   std::pmr::memory_resource* resource)
    : system_(system), elements_(resource) {
  // Scratch of this thread: a division is made piece by piece from the cut word.
  thread_local std::vector<WordPiece> pieces;
  CutWord(surface, reading, pronunciation, type, pieces);
  ends_with_sokuon_ = surface.back() == u'っ' || surface.back() == u'ッ';
  elements_.reserve(pieces.size());
  for (const WordPiece& piece : pieces) {
    elements_.emplace_back(piece.Segment, piece.Reading, piece.Pronunciation, piece.Kind, system);
  }
}

std::u16string Division::HiraReading() const {
  std::size_t length = 0;
  for (const JapaneseElement& element : elements_) length += element.HiraganaReading.size();
  std::u16string reading;
  reading.reserve(length);
  for (const JapaneseElement& element : elements_) reading += element.HiraganaReading;
  return reading;
}

void Division::RemoveAt(std::size_t index) {
  if (index >= elements_.size()) {
    throw Lexana::ArgumentOutOfRangeError(
        "index",
        "Index was out of range. Must be non-negative and less than the size of the "
        "collection.");
  }
  elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace Velko
