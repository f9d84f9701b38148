#include "layout.h"

#include <algorithm>

#include "romaji.h"
#include "utilities.h"

namespace Velko {
namespace {

bool IsKanjiPiece(const JapaneseElement& piece) { return piece.Kind == TextType::PureKanji; }

bool EndsWithSmallTsu(std::u16string_view text) {
  return !text.empty() && (text.back() == u'っ' || text.back() == u'ッ');
}

const std::u16string& ReadingIn(const JapaneseElement& piece, To to) {
  switch (to) {
    case To::Katakana:
      return piece.KatakanaReading;
    case To::Romaji:
      return piece.RomajiReading;
    default:
      return piece.HiraganaReading;
  }
}

// The ruby group of `base` with its reading, `reading_prefix` written before the reading.
void AppendRuby(std::u16string& text, std::u16string_view base, std::u16string_view open,
                std::u16string_view close, std::u16string_view reading_prefix,
                std::u16string_view reading) {
  text.append(u"<ruby>").append(base);
  text.append(u"<rp>").append(open).append(u"</rp>");
  text.append(u"<rt>").append(reading_prefix).append(reading).append(u"</rt>");
  text.append(u"<rp>").append(close).append(u"</rp>");
  text.append(u"</ruby>");
}

// One piece of the annotated layouts: a kanji piece with its reading between the delimiters
// (or, for `ruby`, as a ruby group); any other piece as its segment.
void AppendAnnotated(std::u16string& text, std::u16string_view segment, bool kanji,
                     std::u16string_view reading, bool ruby, std::u16string_view open,
                     std::u16string_view close) {
  if (!kanji) {
    text += segment;
  } else if (ruby) {
    AppendRuby(text, segment, open, close, {}, reading);
  } else {
    text.append(segment).append(open).append(reading).append(close);
  }
}

// A letter that a small tsu before it doubles: a to z in either case, and the long vowels that
// romaji writes with a mark.
bool IsLatinLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
         std::u16string_view(u"āīūēōâîûêô").find(c) != std::u16string_view::npos;
}

// The first letter of `romaji` when a small tsu is pending; an empty romaji leaves the doubling
// pending for the next one, and one that begins with no letter (a digit, a mark) ends it
// without a doubling.
std::u16string_view TakeDoubling(std::u16string_view romaji, bool& tsu_pending) {
  if (!tsu_pending || romaji.empty()) return {};
  tsu_pending = false;
  return IsLatinLetter(romaji.front()) ? romaji.substr(0, 1) : std::u16string_view();
}

// A kana that is read together with the kana before it: a small kana (but the small tsu, ヵ and
// ヶ) or the long-vowel mark.
bool JoinsKanaBefore(const JapaneseElement& piece) {
  constexpr std::u16string_view kJoining = u"ぁぃぅぇぉゃゅょゎァィゥェォャュョヮー";
  return piece.Kind == TextType::PureKana && piece.Segment.size() == 1 &&
         kJoining.find(piece.Segment[0]) != std::u16string_view::npos;
}

class Writer {
 public:
  // Room for the usual output: the surface with a reading, and the delimiters around each kanji
  // piece (only those: long delimiters around a text of few kanji must not reserve gigabytes).
  Writer(std::span<const Division> divisions, std::u16string_view open, std::u16string_view close)
      : open_(open), close_(close) {
    std::size_t surface = 0;
    std::size_t kanji_pieces = 0;
    for (const Division& division : divisions) {
      for (const JapaneseElement& piece : division) {
        surface += piece.Segment.size();
        kanji_pieces += IsKanjiPiece(piece);
      }
    }
    text_.reserve(surface * 2 + (open.size() + close.size()) * kanji_pieces);
  }

  std::u16string& Text() { return text_; }

  // The hiragana or katakana readings of the words, a blank after each when `spaced`.
  void KanaOfWords(std::span<const Division> divisions, bool katakana, bool spaced) {
    for (const Division& division : divisions) {
      std::size_t start = text_.size();
      for (const JapaneseElement& piece : division) text_ += piece.HiraganaReading;
      if (katakana) {
        std::transform(text_.begin() + static_cast<std::ptrdiff_t>(start), text_.end(),
                       text_.begin() + static_cast<std::ptrdiff_t>(start), Utilities::ToKatakana);
      }
      if (spaced) text_ += u' ';
    }
  }

  // A word that ends in a small tsu drops that piece and leaves the doubling of the next
  // word's first letter pending, with no blank between the two.
  void RomajiOfWords(std::span<Division> divisions, bool spaced) {
    bool tsu_pending = false;
    for (Division& division : divisions) {
      if (division.EndsWithSokuon()) {
        division.RemoveAt(division.size() - 1);
        text_ += Utilities::ToRawRomaji(division.HiraReading(), RomajiSystem::Hepburn);
        tsu_pending = true;
        continue;
      }
      std::u16string romaji = Utilities::ToRawRomaji(division.HiraReading(), RomajiSystem::Hepburn);
      text_.append(TakeDoubling(romaji, tsu_pending)).append(romaji);
      if (spaced) text_ += u' ';
    }
  }

  // The surface, each kanji piece followed by its reading between the delimiters (or, for
  // `ruby`, as a ruby group).
  void Annotated(std::span<const Division> divisions, To to, bool ruby) {
    for (const Division& division : divisions) {
      for (const JapaneseElement& piece : division) {
        AppendAnnotated(text_, piece.Segment, IsKanjiPiece(piece), ReadingIn(piece, to), ruby,
                        open_, close_);
      }
    }
  }

  // Every piece as a ruby group with its romaji, but a small tsu, which stays as it is and
  // doubles the first letter of the next group that is no kanji. A kana with the small kana and
  // long-vowel marks after it in the word make one group, romanised as a whole (ちょ cho).
  void RomajiFurigana(std::span<const Division> divisions) {
    bool tsu_pending = false;
    for (const Division& division : divisions) {
      for (std::size_t i = 0; i < division.size();) {
        const JapaneseElement& piece = division[i];
        std::size_t end = i + 1;
        if (IsKanjiPiece(piece)) {
          AppendRuby(text_, piece.Segment, open_, close_, {}, piece.RomajiReading);
        } else if (EndsWithSmallTsu(piece.Segment)) {
          text_ += piece.Segment.back();
          tsu_pending = true;
        } else {
          if (piece.Kind == TextType::PureKana && Utilities::IsKana(piece.Segment.front())) {
            while (end < division.size() && JoinsKanaBefore(division[end])) ++end;
          }
          std::u16string_view base = piece.Segment;
          std::u16string_view romaji = piece.RomajiReading;
          if (end > i + 1) {
            group_base_.clear();
            group_reading_.clear();
            for (std::size_t k = i; k < end; ++k) {
              group_base_ += division[k].Segment;
              group_reading_ += division[k].KatakanaReading;
            }
            group_romaji_ = Utilities::ToRawRomaji(group_reading_, division.System());
            base = group_base_;
            romaji = group_romaji_;
          }
          AppendRuby(text_, base, open_, close_, TakeDoubling(romaji, tsu_pending), romaji);
        }
        i = end;
      }
    }
  }

 private:
  std::u16string_view open_;
  std::u16string_view close_;
  std::u16string text_;
  // Scratch of the romaji furigana: the segments, katakana readings and romaji of one group.
  std::u16string group_base_;
  std::u16string group_reading_;
  std::u16string group_romaji_;
};

}  // namespace

std::u16string WriteDivisions(std::span<Division> divisions, To to, Mode mode,
                              std::u16string_view open, std::u16string_view close) {
  bool known_script = to == To::Hiragana || to == To::Katakana || to == To::Romaji;
  if (!known_script) return {};
  Writer writer(divisions, open, close);
  switch (mode) {
    case Mode::Normal:
    case Mode::Spaced:
      if (to == To::Romaji) {
        writer.RomajiOfWords(divisions, mode == Mode::Spaced);
      } else {
        writer.KanaOfWords(divisions, to == To::Katakana, mode == Mode::Spaced);
      }
      break;
    case Mode::Okurigana:
      writer.Annotated(divisions, to, /*ruby=*/false);
      break;
    case Mode::Furigana:
      if (to == To::Romaji) {
        writer.RomajiFurigana(divisions);
      } else {
        writer.Annotated(divisions, to, /*ruby=*/true);
      }
      break;
  }
  return std::move(writer.Text());
}

bool PieceWriter::Writes(To to, Mode mode, RomajiSystem system) {
  bool known_system = system == RomajiSystem::Nippon || system == RomajiSystem::Passport ||
                      system == RomajiSystem::Hepburn;
  bool kana_script = to == To::Hiragana || to == To::Katakana;
  return known_system && ((mode == Mode::Okurigana && (kana_script || to == To::Romaji)) ||
                          (mode == Mode::Furigana && kana_script));
}

PieceWriter::PieceWriter(To to, Mode mode, RomajiSystem system, std::u16string_view open,
                         std::u16string_view close, std::size_t surface_size)
    : to_(to), ruby_(mode == Mode::Furigana), system_(system), open_(open), close_(close) {
  text_.reserve(2 * surface_size);
}

void PieceWriter::Word(std::u16string_view surface, std::u16string_view reading,
                       std::u16string_view pronunciation) {
  CutWord(surface, reading, pronunciation, Utilities::GetTextType(surface), pieces_);
  for (const WordPiece& piece : pieces_) {
    bool kanji = piece.Kind == TextType::PureKanji;
    std::u16string_view shown;
    if (kanji) {
      // As the piece's element would hold it in the script.
      switch (to_) {
        case To::Katakana:
          shown = piece.Reading;
          break;
        case To::Romaji:
          reading_ = Utilities::ToRawRomaji(piece.Reading, system_);
          shown = reading_;
          break;
        default:
          reading_.assign(piece.Reading);
          std::ranges::transform(reading_, reading_.begin(), Utilities::ToHiragana);
          shown = reading_;
          break;
      }
    }
    AppendAnnotated(text_, piece.Segment, kanji, shown, ruby_, open_, close_);
  }
}

}  // namespace Velko
