// Fuzz target: the converter on the built-in dictionary, converting the input's text (see
// FuzzInput::TakeLongText) in the script, layout and romaji system that its first byte picks
// (values outside each enumeration included) with the delimiters its second byte picks.
//
// The failures allowed are those the converter declares: OutOfRangeError for a text holding
// U+FFFF, KeyNotFoundError for a romaji system outside its members. A script or layout outside
// its members gives the empty text. In the okurigana layout, taking out every reading with its
// delimiters must leave the text without the whitespace that the analyser skips.
//
// Needs TMPDIR to name a directory of its own: the built-in dictionary is unpacked there.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "errors.h"
#include "fuzz_input.h"
#include "velko_converter.h"

namespace {

using Velko::Mode;
using Velko::To;

constexpr std::pair<const char16_t*, const char16_t*> kDelimiters[] = {
    {u"(", u")"}, {u"", u""}, {u"\u300A", u"\u300B"}, {u"()", u"\r"}};

bool IsSkippedWhitespace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\v'); }

// Checks that the okurigana layout wrote the words in order with only readings between the
// delimiters added: the text without its whitespace, each unpaired surrogate read as U+FFFD
// where a dictionary word holds it. Not judged when the text holds a delimiter's unit.
void CheckOkurigana(std::u16string_view text, std::u16string_view converted,
                    std::u16string_view open, std::u16string_view close, const std::string& what) {
  const std::u16string delimiters = std::u16string(open) + std::u16string(close);
  if (open.empty() || close.empty() || text.find_first_of(delimiters) != std::u16string::npos) {
    return;
  }
  std::u16string words;
  for (char16_t c : text) {
    if (!IsSkippedWhitespace(c)) words += c;
  }
  std::u16string written;
  for (std::size_t at = 0; at < converted.size();) {
    if (converted.substr(at).starts_with(open)) {
      std::size_t end = converted.find(close, at + open.size());
      if (end == std::u16string_view::npos) Fuzz::Fail(what + ": a reading is not closed");
      at = end + close.size();
    } else {
      written += converted[at++];
    }
  }
  bool same = written.size() == words.size();
  for (std::size_t i = 0; same && i < words.size(); ++i) {
    same = written[i] == words[i] ||
           (written[i] == 0xFFFD && words[i] >= 0xD800 && words[i] <= 0xDFFF);
  }
  if (!same) {
    Fuzz::Fail(what + " wrote the words \"" + Fuzz::Printable(written) + "\" in \"" +
               Fuzz::Printable(converted) + "\"");
  }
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
    if (mode == Mode::Okurigana && to <= To::Romaji) {
      CheckOkurigana(text, converted, open, close, what);
    }
  } catch (const Lexana::OutOfRangeError&) {
    if (!has_ffff) throw;
  } catch (const Lexana::KeyNotFoundError&) {
    if (has_ffff || system <= Velko::RomajiSystem::Hepburn) throw;
  }
  return 0;
}
