// Fuzz target: the converter on the built-in dictionary, converting the input's text (see
// FuzzInput::TakeLongText) in the script, layout and romaji system that its first byte picks
// (values outside each enumeration included) with the delimiters its second byte picks.
//
// The failures allowed are those a conversion can have: OutOfRangeError for a text holding
// U+FFFF or a word of kanji and kana whose reading cannot be aligned; InvalidOperationError in
// the romaji layouts that double a letter after a small tsu; KeyNotFoundError for a romaji system
// outside its members. A script or layout outside its members gives the empty text.
//
// Needs TMPDIR to name a directory of its own: the built-in dictionary is unpacked there.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "errors.h"
#include "fuzz_input.h"
#include "mecab_ipadic_tagger.h"
#include "utilities.h"
#include "velko_converter.h"

namespace {

using Velko::Mode;
using Velko::To;

constexpr std::pair<const char16_t*, const char16_t*> kDelimiters[] = {
    {u"(", u")"}, {u"", u""}, {u"\u300A", u"\u300B"}, {u"()", u"\r"}};

// Whether the analyser makes a word of both kanji and kana of the text: only such a word's
// reading can fail to align.
bool HasMixedWord(std::u16string_view text) {
  static const auto tagger = Lexana::Specialized::MeCabIpaDicTagger::Create();
  for (const auto& word : tagger->Parse(text)) {
    if (Velko::Utilities::GetTextType(word.Surface) == Velko::TextType::KanjiKanaMixed) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Velko::VelkoConverter converter;
  Fuzz::FuzzInput input(data, size);
  const uint8_t choice = input.TakeByte();
  const auto to = static_cast<To>(choice & 3);
  const auto mode = static_cast<Mode>((choice >> 2) & 7);
  const auto system = static_cast<Velko::RomajiSystem>((choice >> 5) & 3);
  const auto [open, close] = kDelimiters[input.TakeByte() % std::size(kDelimiters)];
  const std::u16string text = input.TakeLongText();

  const bool has_ffff = text.find(u'\uFFFF') != std::u16string::npos;
  const bool known_script = to <= To::Romaji && mode <= Mode::Furigana;
  const std::string what =
      "converting \"" + Fuzz::Printable(text) + "\" (choice " + std::to_string(choice) + ")";
  try {
    std::u16string converted = converter.Convert(text, to, mode, system, open, close).Get();
    if (has_ffff) Fuzz::Fail(what + " did not fail on U+FFFF");
    if (!known_script && !converted.empty()) Fuzz::Fail(what + " wrote text in no known layout");
  } catch (const Lexana::OutOfRangeError&) {
    if (!has_ffff && !HasMixedWord(text)) throw;
  } catch (const Lexana::InvalidOperationError&) {
    if (has_ffff || to != To::Romaji || mode == Mode::Okurigana || !known_script) throw;
  } catch (const Lexana::KeyNotFoundError&) {
    if (has_ffff || system <= Velko::RomajiSystem::Hepburn) throw;
  }
  return 0;
}
