// The romaji tables: maps from a key of one or two UTF-16 code units (a kana, a kana and a small
// kana, a fullwidth digit or sign, a punctuation mark) to its romaji.
//
//   const Velko::RomajiTable& table = Velko::HepburnTable();
//   std::u16string_view kya = table.FindPair(u'き', u'ゃ');   // u"kya"
//
// The three tables are built once, on first use, and never change: any number of threads may
// read them at once.
#ifndef VELKO_ROMAJI_TABLE_H_
#define VELKO_ROMAJI_TABLE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Velko {

class RomajiTable {
 public:
  struct Row {
    std::u16string key;  // one or two code units
    std::u16string value;
  };

  // Throws std::invalid_argument for an empty, long or repeated key, or an empty value.
  explicit RomajiTable(std::vector<Row> rows);
  // The index points into the rows.
  RomajiTable(const RomajiTable&) = delete;
  RomajiTable& operator=(const RomajiTable&) = delete;

  const std::vector<Row>& Rows() const { return rows_; }
  std::size_t Size() const { return rows_.size(); }

  // The value of the one-unit key `c`; empty when the table has no such row.
  std::u16string_view FindOne(char16_t c) const {
    if (c >= kBlockStart && c < kBlockEnd) return one_in_block_[c - kBlockStart];
    return FindOther(c);
  }

  // The value of the two-unit key `first second`; empty when the table has no such row.
  std::u16string_view FindPair(char16_t first, char16_t second) const {
    if (first < kBlockStart || first >= kBlockEnd) return FindOther(PairCode(first, second));
    for (uint16_t i = pair_start_[first - kBlockStart]; i < pair_start_[first - kBlockStart + 1];
         ++i) {
      if (pair_seconds_[i].first == second) return pair_seconds_[i].second;
    }
    return {};
  }

  // The value of a key of any length; empty when the table has no such row.
  std::u16string_view Find(std::u16string_view key) const;

 private:
  // Keys whose first unit lies in the CJK punctuation, hiragana and katakana blocks are indexed
  // directly: they are nearly all a reading ever holds.
  static constexpr char16_t kBlockStart = 0x3000;
  static constexpr char16_t kBlockEnd = 0x3100;

  // One-unit keys are coded as the unit itself, two-unit keys above all of those.
  static constexpr uint64_t PairCode(char16_t first, char16_t second) {
    return 0x10000u + (static_cast<uint64_t>(first) << 16 | second);
  }
  std::u16string_view FindOther(uint64_t code) const;

  std::vector<Row> rows_;
  std::array<std::u16string_view, kBlockEnd - kBlockStart> one_in_block_{};
  std::array<uint16_t, kBlockEnd - kBlockStart + 1> pair_start_{};
  std::vector<std::pair<char16_t, std::u16string_view>> pair_seconds_;
  std::vector<std::pair<uint64_t, std::u16string_view>> others_;  // sorted by code
};

const RomajiTable& NipponTable();    // 336 rows
const RomajiTable& PassportTable();  // 283 rows
const RomajiTable& HepburnTable();   // 357 rows

}  // namespace Velko

#endif  // VELKO_ROMAJI_TABLE_H_
