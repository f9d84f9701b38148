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

// The first letter of `romaji` when a small tsu is pending; an empty romaji leaves the doubling
// pending for the next one.
std::u16string_view TakeDoubling(std::u16string_view romaji, bool& tsu_pending) {
  if (!tsu_pending || romaji.empty()) return {};
  tsu_pending = false;
  return romaji.substr(0, 1);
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
        if (!IsKanjiPiece(piece)) {
          text_ += piece.Segment;
        } else if (ruby) {
          Ruby(piece.Segment, {}, ReadingIn(piece, to));
        } else {
          text_.append(piece.Segment).append(open_).append(ReadingIn(piece, to)).append(close_);
        }
      }
    }
  }

  // Every piece as a ruby group with its romaji, but a small tsu, which stays as it is and
  // doubles the first letter of the next kana piece.
  void RomajiFurigana(std::span<const Division> divisions) {
    bool tsu_pending = false;
    for (const Division& division : divisions) {
      for (const JapaneseElement& piece : division) {
        if (IsKanjiPiece(piece)) {
          Ruby(piece.Segment, {}, piece.RomajiReading);
        } else if (EndsWithSmallTsu(piece.Segment)) {
          text_ += piece.Segment.back();
          tsu_pending = true;
        } else {
          Ruby(piece.Segment, TakeDoubling(piece.RomajiReading, tsu_pending), piece.RomajiReading);
        }
      }
    }
  }

 private:
  void Ruby(std::u16string_view base, std::u16string_view reading_prefix,
            std::u16string_view reading) {
    text_.append(u"<ruby>").append(base);
    text_.append(u"<rp>").append(open_).append(u"</rp>");
    text_.append(u"<rt>").append(reading_prefix).append(reading).append(u"</rt>");
    text_.append(u"<rp>").append(close_).append(u"</rp>");
    text_.append(u"</ruby>");
  }

  std::u16string_view open_;
  std::u16string_view close_;
  std::u16string text_;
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

}  // namespace Velko
