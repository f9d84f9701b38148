/*
 * Checks a tagger's parse of one text against rules that must hold for any dictionary. CheckParse
 * decides from the text alone whether the parse must fail, and passes a successful parse to
 * CheckWords. CheckWords walks the words in order, with at marking the end of the word before. It
 * uses SkipWhitespace, which follows the tokenizer's character categories, to find where each
 * surface must begin and to confirm that only whitespace follows the last word.
 */
#include "parse_checks.h"

#include <string>

#include "errors.h"
#include "fuzz_input.h"

namespace Fuzz {
namespace {

using Lexana::Core::CharInfo;
using Lexana::Core::Encoding;
using Lexana::Core::Tokenizer;

bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The end of the whitespace that a lookup at `begin` skips.
std::size_t SkipWhitespace(const Tokenizer& tokenizer, std::u16string_view text,
                           std::size_t begin) {
  CharInfo kind = tokenizer.SpaceCharInfo();
  std::size_t at = begin;
  for (; at < text.size(); ++at) {
    CharInfo info = tokenizer.Property().Lookup(text[at]);
    if (!kind.IsKindOf(info)) break;
    // Each accepted character's info becomes the new kind, so the next character is tested against
    // the character before it rather than against the space category.
    kind = info;
  }
  return at;
}

bool KeepsEveryCharacter(const Encoding& encoding) {
  return encoding.GetKind() != Encoding::Kind::kAscii &&
         encoding.GetKind() != Encoding::Kind::kLatin1;
}

void CheckWords(const Lexana::Specialized::MeCabIpaDicTagger& tagger, std::u16string_view text,
                Lexana::MeCabParseResult<Lexana::Specialized::MeCabIpaDicNode>& words) {
  const Tokenizer& tokenizer = tagger.GetViterbi().GetTokenizer();
  const bool same_text = KeepsEveryCharacter(*tokenizer.Encoding());
  std::size_t at = 0;
  std::size_t index = 0;
  for (auto& word : words) {
    // Made only for a message: long texts have many words.
    auto where = [&] {
      return "word " + std::to_string(index) + " of \"" + Printable(text) + "\"";
    };
    if (word.Surface.empty() || word.NodeLength != static_cast<int32_t>(word.Surface.size())) {
      Fail(where() + " has an empty surface or a length that is not its surface's");
    }
    // RLength covers the skipped whitespace as well as the surface: with at at 3, two spaces and a
    // 4-unit surface give BPos 3, RLength 6, EPos 9 and NodeLength 4.
    if (word.BPos != static_cast<int32_t>(at) || word.RLength < word.NodeLength ||
        word.EPos != word.BPos + word.RLength || word.EPos > static_cast<int32_t>(text.size())) {
      Fail(where() + " does not follow the word before it: BPos " + std::to_string(word.BPos) +
           ", EPos " + std::to_string(word.EPos) + ", RLength " + std::to_string(word.RLength) +
           ", expected BPos " + std::to_string(at));
    }
    std::size_t start = static_cast<std::size_t>(word.EPos - word.NodeLength);
    // In that example start is 9 - 4 = 5, and the whitespace skipped from 3 must end exactly
    // there.
    if (SkipWhitespace(tokenizer, text, at) != start) {
      Fail(where() + " skips more or less than the whitespace before it");
    }
    if (same_text) {
      for (std::size_t i = 0; i < word.Surface.size(); ++i) {
        char16_t expected = text[start + i];
        char16_t got = word.Surface[i];
        if (got != expected && !(got == 0xFFFD && IsSurrogate(expected))) {
          Fail(where() + " has the surface \"" + Printable(word.Surface) + "\"");
        }
      }
    }
    for (int32_t field = 0; field <= 9; ++field) word.GetFeatureAt(field);
    // The text form serves diagnostics only: a few words show that it can be made.
    if (index < 8) word.ToString();
    at = static_cast<std::size_t>(word.EPos);
    ++index;
  }
  std::size_t rest = SkipWhitespace(tokenizer, text, at);
  if (rest != text.size()) {
    Fail("the words of \"" + Printable(text) + "\" end at " + std::to_string(at) +
         " before text that is not whitespace");
  }
}

}  // namespace

void CheckParse(const Lexana::Specialized::MeCabIpaDicTagger& tagger, std::u16string_view text) {
  const bool has_ffff = text.find(u'\uFFFF') != std::u16string_view::npos;
  try {
    auto words = tagger.Parse(text);
    if (has_ffff) Fail("parsed a text holding U+FFFF: \"" + Printable(text) + "\"");
    CheckWords(tagger, text, words);
  } catch (const Lexana::OutOfRangeError&) {
    // An OutOfRangeError on a text without U+FFFF escapes as a crash, and any other error always
    // escapes.
    if (!has_ffff) throw;
  }
}

}  // namespace Fuzz
