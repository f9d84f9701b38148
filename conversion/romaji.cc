#include "romaji.h"

#include <algorithm>
#include <string>

#include "errors.h"
#include "romaji_table.h"
#include "utilities.h"

namespace Velko::Utilities {
namespace {

constexpr char16_t kSmallTsu = u'っ';
constexpr char16_t kSmallTsuKatakana = u'ッ';
constexpr char16_t kLongVowelMark = u'ー';

constexpr bool IsSmallTsu(char16_t c) { return c == kSmallTsu || c == kSmallTsuKatakana; }

// The kana after which a syllabic n takes an apostrophe: vowels, small vowels, y-kana.
constexpr bool StartsSyllable(char16_t c) {
  constexpr std::u16string_view kFollowers =
      u"あいうえおアイウエオぁぃぅぇぉァィゥェォやゆよヤユヨゃゅょャュョ";
  return kFollowers.find(c) != std::u16string_view::npos;
}

// The letters that a small tsu doubles: the lower-case ASCII letters but a, e and x.
constexpr bool IsDoublingLetter(char16_t c) {
  return c >= u'a' && c <= u'z' && c != u'a' && c != u'e' && c != u'x';
}

const RomajiTable& TableOf(RomajiSystem system) {
  switch (system) {
    case RomajiSystem::Nippon:
      return NipponTable();
    case RomajiSystem::Passport:
      return PassportTable();
    case RomajiSystem::Hepburn:
      return HepburnTable();
  }
  throw Lexana::KeyNotFoundError("The given key '" + std::to_string(static_cast<int32_t>(system)) +
                                 "' was not present in the dictionary.");
}

// The text as the scan sees it: Nippon and Hepburn put an apostrophe after a syllabic n that
// starts no syllable of its own (こんや gives kon'ya), Passport drops the long-vowel marks. Uses
// `buffer` only when the text changes.
std::u16string_view PrePass(std::u16string_view text, RomajiSystem system, std::u16string& buffer) {
  if (system == RomajiSystem::Passport) {
    if (text.find(kLongVowelMark) == std::u16string_view::npos) return text;
    buffer.clear();
    std::ranges::copy_if(text, std::back_inserter(buffer),
                         [](char16_t c) { return c != kLongVowelMark; });
    return buffer;
  }
  auto needs_apostrophe = [&](std::size_t i) {
    return (text[i] == u'ん' || text[i] == u'ン') && i + 1 < text.size() &&
           StartsSyllable(text[i + 1]);
  };
  std::size_t i = 0;
  while (i < text.size() && !needs_apostrophe(i)) ++i;
  if (i == text.size()) return text;
  buffer.assign(text.substr(0, i));
  for (; i < text.size(); ++i) {
    buffer.push_back(text[i]);
    if (needs_apostrophe(i)) buffer.push_back(u'\'');
  }
  return buffer;
}

// What of the text the scan copied through: the passes after it act only on such units, since no
// romaji value holds a small tsu, a long-vowel mark, "cc", "nm", "nb" or "np", and none ends in
// "c".
struct Copied {
  bool small_tsu = false;
  bool long_vowel_mark = false;
  bool ascii = false;
};

// The tables hold the rows of ヴ in katakana only; ゔ, the hiragana a reading of ヴ becomes, is
// looked up as ヴ, and a small vowel after it in katakana too.
constexpr char16_t kVuHiragana = u'ゔ';
constexpr char16_t kVuKatakana = u'ヴ';

// Longest key first: a kana with its small kana before the kana alone.
Copied Scan(std::u16string_view text, const RomajiTable& table, std::u16string& out) {
  Copied copied;
  std::size_t i = 0;
  while (i < text.size()) {
    bool vu = text[i] == kVuHiragana;
    char16_t key = vu ? kVuKatakana : text[i];
    if (i + 1 < text.size()) {
      std::u16string_view value =
          table.FindPair(key, vu ? Utilities::ToKatakana(text[i + 1]) : text[i + 1]);
      if (!value.empty()) {
        out.append(value);
        i += 2;
        continue;
      }
    }
    char16_t c = text[i];
    std::u16string_view value = table.FindOne(key);
    if (value.empty()) {
      out.push_back(c);
      copied.small_tsu |= IsSmallTsu(c);
      copied.long_vowel_mark |= c == kLongVowelMark;
      copied.ascii |= c < 0x80;
    } else {
      out.append(value);
    }
    ++i;
  }
  return copied;
}

// From left to right without overlap: where `replacement(first, second)` gives a unit (not 0),
// the pair's first unit becomes that unit.
template <typename Replacement>
void ReplacePairs(std::u16string& text, Replacement replacement) {
  for (std::size_t i = 0; i + 1 < text.size();) {
    if (char16_t c = replacement(text[i], text[i + 1])) {
      text[i] = c;
      i += 2;
    } else {
      ++i;
    }
  }
}

// Every small tsu left becomes "tsu", expanded in place from the back.
void SpellSmallTsu(std::u16string& text) {
  std::size_t count = std::ranges::count_if(text, IsSmallTsu);
  if (count == 0) return;
  std::size_t from = text.size();
  text.resize(text.size() + 2 * count);
  std::size_t to = text.size();
  while (from > 0) {
    char16_t c = text[--from];
    if (IsSmallTsu(c)) {
      text[--to] = u'u';
      text[--to] = u's';
      text[--to] = u't';
    } else {
      text[--to] = c;
    }
  }
}

// A vowel letter followed by a long-vowel mark becomes the vowel with `marks` (for a, i, u, e, o).
void MarkLongVowels(std::u16string& text, std::u16string_view marks) {
  constexpr std::u16string_view kVowels = u"aiueo";
  std::size_t to = 0;
  for (std::size_t from = 0; from < text.size(); ++from) {
    std::size_t vowel = kVowels.find(text[from]);
    if (vowel != std::u16string_view::npos && from + 1 < text.size() &&
        text[from + 1] == kLongVowelMark) {
      text[to++] = marks[vowel];
      ++from;
    } else {
      text[to++] = text[from];
    }
  }
  text.resize(to);
}

}  // namespace

std::u16string ToRawRomaji(std::u16string_view text, RomajiSystem system) {
  if (text.empty()) return {};
  const RomajiTable& table = TableOf(system);
  // A kana alone, as every kana piece is: its value needs none of the passes.
  if (text.size() == 1) {
    if (std::u16string_view value = table.FindOne(text[0]); !value.empty()) {
      return std::u16string(value);
    }
  }
  thread_local std::u16string pre_pass_buffer;
  std::u16string_view source = PrePass(text, system, pre_pass_buffer);

  std::u16string romaji;
  Copied copied = Scan(source, table, romaji);

  bool hepburn_style = system != RomajiSystem::Nippon;
  if (copied.small_tsu) {
    // っka gives kka.
    ReplacePairs(romaji, [](char16_t a, char16_t b) {
      return IsSmallTsu(a) && IsDoublingLetter(b) ? b : u'\0';
    });
  }
  if (hepburn_style && (copied.small_tsu || copied.ascii)) {
    // っchi, doubled to cchi, gives tchi.
    ReplacePairs(romaji,
                 [](char16_t a, char16_t b) { return a == u'c' && b == u'c' ? u't' : u'\0'; });
  }
  if (copied.small_tsu) SpellSmallTsu(romaji);
  if (hepburn_style) {
    // shinbun gives shimbun. One pass serves for nm, nb and np: none of them can overlap another.
    ReplacePairs(romaji, [](char16_t a, char16_t b) {
      return a == u'n' && (b == u'm' || b == u'b' || b == u'p') ? u'm' : u'\0';
    });
  }
  if (copied.long_vowel_mark && system == RomajiSystem::Nippon) MarkLongVowels(romaji, u"âîûêô");
  if (copied.long_vowel_mark && system == RomajiSystem::Hepburn) MarkLongVowels(romaji, u"āīūēō");
  return romaji;
}

}  // namespace Velko::Utilities
