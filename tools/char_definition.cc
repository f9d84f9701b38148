/*
 * Parses char.def into a list of categories and a map with one CharInfo record per code unit up to
 * kLastCode, then writes both out as char.bin. Parse reads the file line by line. Category lines
 * are validated and appended at once. Range lines are only checked for syntax and kept with their
 * line number, so they may name categories declared later. After the input ends, every map entry
 * gets the DEFAULT record, and the stored ranges are applied in file order, each later one
 * overwriting earlier ones. ToCharBin writes the count, the fixed-size names and the map's bits.
 */
#include "char_definition.h"

#include <cstring>

#include "dictionary_format.h"
#include "text_fields.h"

namespace Lexana::Compiler {

namespace Format = Core::Format;

namespace {

constexpr uint32_t kLastCode = Format::kCharMapEntries - 1;  // U+FFFE; U+FFFF has no record

// "0xAAAA" or "0xAAAA..0xBBBB" as an inclusive range.
bool ParseRange(std::string_view text, uint32_t& first, uint32_t& last) {
  // A code is "0x" or "0X" followed by at least one hex digit, with a value from 0 to 0xFFFF;
  // anything else gives nullopt. For example, "0x" fails on its length and "0x10000" fails on its
  // value.
  const auto code = [](std::string_view hex) -> std::optional<int64_t> {
    if (hex.size() < 3 || hex[0] != '0' || (hex[1] != 'x' && hex[1] != 'X')) return std::nullopt;
    return ParseInteger(hex.substr(2), 0, 0xFFFF, 16);
  };
  const std::size_t dots = text.find("..");
  const auto low = code(text.substr(0, dots));
  // With no "..", the single code is both ends: "0x0020" gives first = last = 0x20. With "..",
  // "0x00C0..0x00FF" splits into 0xC0 and 0xFF.
  const auto high = dots == std::string_view::npos ? low : code(text.substr(dots + 2));
  if (!low || !high) return false;
  first = static_cast<uint32_t>(*low);
  last = static_cast<uint32_t>(*high);
  return true;
}

// Only the prefix decides that a line is a range line, so "0xZZ" fails in ParseRange as a bad code
// range rather than as a malformed category line.
bool IsRangeLine(std::string_view first_word) {
  return first_word.size() >= 2 && first_word[0] == '0' &&
         (first_word[1] == 'x' || first_word[1] == 'X');
}

bool IsFlag(std::string_view word) { return word == "0" || word == "1"; }

struct RangeLine {
  std::size_t line;
  uint32_t first, last;
  std::vector<std::string_view> categories;
};

}  // namespace

std::optional<uint32_t> CharDefinition::FindCategory(std::string_view name) const {
  for (uint32_t i = 0; i < categories_.size(); ++i) {
    if (categories_[i].name == name) return i;
  }
  return std::nullopt;
}

CharDefinition CharDefinition::Parse(SourceFile& source) {
  CharDefinition result;
  // Ranges are resolved after every category is known, so their order does not matter.
  std::vector<RangeLine> ranges;
  std::string_view line;
  std::vector<std::string_view> words;
  while (source.NextLine(line)) {
    SplitWords(line, words);
    if (words.empty()) continue;
    if (IsRangeLine(words[0])) {
      RangeLine range{source.LineNumber(), 0, 0, {words.begin() + 1, words.end()}};
      if (!ParseRange(words[0], range.first, range.last)) {
        source.Fail("bad code range \"" + std::string(words[0]) +
                    "\" (expected 0xAAAA or 0xAAAA..0xBBBB, at most 0xFFFF)");
      }
      if (range.first > range.last) {
        source.Fail("code range \"" + std::string(words[0]) + "\" ends before it starts");
      }
      if (range.categories.empty()) source.Fail("code range without a category");
      ranges.push_back(std::move(range));
      continue;
    }
    if (words.size() != 4) {
      source.Fail("expected a category line \"NAME INVOKE GROUP LENGTH\" or a code range");
    }
    const std::string name(words[0]);
    // The name must leave at least one NUL byte in its fixed-size char.bin slot, so a name as long
    // as the slot is refused.
    if (name.size() >= Format::kCategoryNameSize) {
      source.Fail("category name \"" + name + "\" is longer than 31 bytes");
    }
    for (const unsigned char c : name) {
      if (c < 0x21 || c > 0x7E) source.Fail("category name \"" + name + "\" is not ASCII");
    }
    if (result.FindCategory(name)) source.Fail("category " + name + " is declared twice");
    // This is checked before the new category is appended, so kMaxCategories is the largest count
    // accepted. Each category index becomes one bit of the type mask built below.
    if (result.categories_.size() == Format::kMaxCategories) {
      source.Fail("more than " + std::to_string(Format::kMaxCategories) + " categories");
    }
    const auto length = ParseInteger(words[3], 0, 15);
    if (!IsFlag(words[1]) || !IsFlag(words[2]) || !length) {
      source.Fail("category " + name + ": INVOKE and GROUP must be 0 or 1, LENGTH 0 to 15");
    }
    result.categories_.push_back(
        {name, words[1] == "1", words[2] == "1", static_cast<uint32_t>(*length)});
  }

  // Builds a record whose type bits are `type` while its length, group and invoke come from the
  // category at default_type.
  const auto record = [&](uint32_t type, uint32_t default_type) {
    const CharCategory& category = result.categories_[default_type];
    return Core::CharInfo::Make(type, default_type, category.length, category.group,
                                category.invoke);
  };
  const auto default_category = result.FindCategory("DEFAULT");
  if (!default_category) FailInFile(source.Name(), "the category DEFAULT is not declared");
  // For example, with DEFAULT at index 0, every code unit starts with type 1 << 0 = 1 and default
  // type 0.
  result.map_.assign(Format::kCharMapEntries, record(1u << *default_category, *default_category));
  for (const RangeLine& range : ranges) {
    uint32_t type = 0;
    for (const std::string_view name : range.categories) {
      const auto index = result.FindCategory(name);
      if (!index) source.Fail(range.line, "unknown category " + std::string(name));
      // For example, "0x4E00 KANJINUMERIC KANJI" with indices 4 and 2 gives type 16 | 4 = 20.
      type |= 1u << *index;
    }
    // This lookup cannot fail, because the loop above has already failed on any unknown name and
    // Parse refused ranges without categories.
    const Core::CharInfo info = record(type, *result.FindCategory(range.categories[0]));
    // The clamp stops a range ending at 0xFFFF at U+FFFE, the last slot of the map.
    for (uint32_t code = range.first; code <= std::min(range.last, kLastCode); ++code) {
      result.map_[code] = info;
    }
  }
  return result;
}

std::string CharDefinition::ToCharBin() const {
  // The buffer is zero-filled, so names shorter than their slot end in NULs. The layout is a
  // 32-bit count, then one kCategoryNameSize slot per category, then one 32-bit word per map
  // entry, all in native byte order.
  std::string bytes(Format::CharBinSize(categories_.size()), '\0');
  char* out = bytes.data();
  const int32_t count = static_cast<int32_t>(categories_.size());
  std::memcpy(out, &count, sizeof(count));
  out += sizeof(count);
  for (const CharCategory& category : categories_) {
    std::memcpy(out, category.name.data(), category.name.size());  // NUL padding already there
    out += Format::kCategoryNameSize;
  }
  for (const Core::CharInfo info : map_) {
    const uint32_t bits = info.Bits();
    std::memcpy(out, &bits, sizeof(bits));
    out += sizeof(bits);
  }
  return bytes;
}

}  // namespace Lexana::Compiler
