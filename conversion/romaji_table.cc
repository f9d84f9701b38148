/*
 * Builds the three romaji tables from rows written as blank-separated groups and indexes them for
 * fast lookup. Each table starts from the common rows (signs, then shared kana) and adds its
 * system's own kana. The RomajiTable constructor checks every row and then splits the rows into
 * three indexes: a direct array for one-unit keys in 0x3000–0x30FF, a range index of second units
 * for two-unit keys starting in that block, and a sorted list for every other key. Each table is a
 * function-local static, built on first call.
 */
#include "romaji_table.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>

namespace Velko {
namespace {

using Rows = std::vector<RomajiTable::Row>;

// A group of kana rows as the tables are usually written: keys and values separated by blanks,
// in the same order.
struct KanaGroup {
  // The n-th blank-separated key pairs with the n-th value; if the values run out first, the
  // remaining keys get empty values, which the constructor rejects.
  std::u16string_view keys;
  std::string_view values;
};

// Adds the rows of `groups`, each hiragana key also with its katakana twin (every unit 0x60
// higher) unless `katakana_only`, where the keys are given as katakana.
void AddKana(Rows& rows, std::initializer_list<KanaGroup> groups, bool katakana_only = false) {
  for (const KanaGroup& group : groups) {
    std::u16string_view keys = group.keys;
    std::string_view values = group.values;
    while (!keys.empty()) {
      // find gives npos for the last item, and min caps it so the item runs to the end.
      std::size_t key_end = std::min(keys.find(u' '), keys.size());
      std::size_t value_end = std::min(values.find(' '), values.size());
      std::u16string key(keys.substr(0, key_end));
      std::u16string value(values.begin(), values.begin() + value_end);
      if (!katakana_only) {
        rows.push_back({key, value});
        // The hiragana row is pushed first, as a copy, before the key is shifted in place; e.g. か
        // 0x304B becomes カ 0x30AB.
        for (char16_t& c : key) c = static_cast<char16_t>(c + 0x60);
      }
      rows.push_back({std::move(key), std::move(value)});
      // The min keeps remove_prefix within bounds after the last item, which has no blank behind
      // it.
      keys.remove_prefix(std::min(key_end + 1, keys.size()));
      values.remove_prefix(std::min(value_end + 1, values.size()));
    }
  }
}

// The 44 rows that are not kana, the same in every table.
void AddSigns(Rows& rows) {
  // Fullwidth digits and signs stand 0xFEE0 above their ASCII forms.
  for (char16_t ascii : std::u16string_view(u"0123456789!#$%&()*+/:;<=>?@^_{|}~")) {
    // E.g. '5' 0x35 becomes key 0xFF15 with value "5". This loop adds 33 rows and the list below
    // adds 11, giving 44.
    rows.push_back(
        {std::u16string(1, static_cast<char16_t>(ascii + 0xFEE0)), std::u16string(1, ascii)});
  }
  for (auto [key, value] : std::initializer_list<std::pair<const char16_t*, const char16_t*>>{
           {u"\u201C", u"\""},
           {u"\u201D", u"\""},
           {u"\u2019", u"\""},
           {u"\u300C", u"\""},
           {u"\u300D", u"\""},
           {u"\u2018", u"`"},
           {u"\u3001", u","},
           {u"\u3002", u"."},
           {u"\u30FB", u"\uFF65"},
           {u"\uFFE5", u"\\"},
           {u"\u3000", u" "},
       }) {
    // The char16_t pointers are turned into owned strings in the Row.
    rows.push_back({key, value});
  }
}

// The kana rows of all three tables with the same values (194 rows).
void AddCommonKana(Rows& rows) {
  // Each group here also gets its katakana twin, so ん adds both ん and ン, and small kana add both
  // scripts.
  AddKana(rows, {
                    {u"あ い う え お", "a i u e o"},
                    {u"か き く け こ", "ka ki ku ke ko"},
                    {u"さ す せ そ", "sa su se so"},
                    {u"た て と", "ta te to"},
                    {u"な に ぬ ね の", "na ni nu ne no"},
                    {u"は ひ へ ほ", "ha hi he ho"},
                    {u"ま み む め も", "ma mi mu me mo"},
                    {u"や ゆ よ", "ya yu yo"},
                    {u"ら り る れ ろ", "ra ri ru re ro"},
                    {u"わ", "wa"},
                    {u"が ぎ ぐ げ ご", "ga gi gu ge go"},
                    {u"ざ ず ぜ ぞ", "za zu ze zo"},
                    {u"だ で ど", "da de do"},
                    {u"ば び ぶ べ ぼ", "ba bi bu be bo"},
                    {u"ぱ ぴ ぷ ぺ ぽ", "pa pi pu pe po"},
                    {u"きゃ きゅ きょ", "kya kyu kyo"},
                    {u"にゃ にゅ にょ", "nya nyu nyo"},
                    {u"ひゃ ひゅ ひょ", "hya hyu hyo"},
                    {u"みゃ みゅ みょ", "mya myu myo"},
                    {u"りゃ りゅ りょ", "rya ryu ryo"},
                    {u"ぎゃ ぎゅ ぎょ", "gya gyu gyo"},
                    {u"びゃ びゅ びょ", "bya byu byo"},
                    {u"ぴゃ ぴゅ ぴょ", "pya pyu pyo"},
                    {u"ぁ ぃ ぅ ぇ ぉ", "a i u e o"},
                    {u"ゃ ゅ ょ", "ya yu yo"},
                    {u"ゎ", "wa"},
                    {u"ん", "n"},
                });
  // Only the katakana ヵ and ヶ get rows, so their hiragana forms pass through unchanged.
  AddKana(rows, {{u"ヵ ヶ", "ka ke"}}, /*katakana_only=*/true);
}

// The kana rows that Passport and Hepburn share and Nippon writes otherwise (44 rows).
void AddHepburnStyleKana(Rows& rows) {
  AddKana(rows, {
                    {u"し ち つ ふ", "shi chi tsu fu"},
                    {u"じ ぢ づ", "ji ji zu"},
                    {u"ゐ ゑ を", "i e o"},
                    {u"しゃ しゅ しょ", "sha shu sho"},
                    {u"ちゃ ちゅ ちょ", "cha chu cho"},
                    {u"じゃ じゅ じょ", "ja ju jo"},
                    {u"ぢゃ ぢゅ ぢょ", "ja ju jo"},
                });
}

Rows CommonRows() {
  Rows rows;
  AddSigns(rows);
  AddCommonKana(rows);
  return rows;
}

// Writes its own values for the keys that AddHepburnStyleKana covers, plus extra pairs; it has no
// ヴ row, so ヴ is kept as it is.
Rows NipponRows() {
  Rows rows = CommonRows();
  AddKana(rows, {
                    {u"し ち つ ふ", "si ti tu hu"},
                    {u"じ ぢ づ", "zi di du"},
                    {u"ゐ ゑ を", "wi we wo"},
                    {u"しゃ しゅ しょ", "sya syu syo"},
                    {u"ちゃ ちゅ ちょ", "tya tyu tyo"},
                    {u"じゃ じゅ じょ", "zya zyu zyo"},
                    {u"ぢゃ ぢゅ ぢょ", "dya dyu dyo"},
                    {u"いぇ きぇ にぇ ひぇ", "ye kye nye hye"},
                    {u"くぃ くぇ くぉ", "kwi kwe kwo"},
                    {u"ぐぃ ぐぇ ぐぉ", "gwi gwe gwo"},
                    {u"くゎ ぐゎ", "kwa gwa"},
                    {u"しぇ じぇ ちぇ", "sye zye tye"},
                    {u"すぃ ずぃ", "swi zwi"},
                    {u"つぁ つぃ つぇ つぉ", "twa twi twe two"},
                    {u"ふぁ ふぃ ふぇ ふぉ", "hwa hwi hwe hwo"},
                    {u"ふゅ ふょ", "hwyu hwyo"},
                });
  return rows;
}

Rows PassportRows() {
  Rows rows = CommonRows();
  AddHepburnStyleKana(rows);
  // Only the single ヴ has a row here, so ヴァ is scanned as ヴ and then ァ.
  AddKana(rows, {{u"ヴ", "b"}}, /*katakana_only=*/true);
  return rows;
}

Rows HepburnRows() {
  Rows rows = CommonRows();
  AddHepburnStyleKana(rows);
  AddKana(rows, {
                    {u"いぇ きぇ にぇ ひぇ", "ye kye nye hye"},
                    {u"くぃ くぇ くぉ", "kwi kwe kwo"},
                    {u"ぐぃ ぐぇ ぐぉ", "gwi gwe gwo"},
                    {u"くぁ ぐぁ", "kwa gwa"},
                    {u"うぃ うぇ うぉ", "wi we wo"},
                    {u"しぇ じぇ ちぇ", "she je che"},
                    {u"つぁ つぃ つぇ つぉ", "tsa tsi tse tso"},
                    {u"てぃ てゅ でぃ でゅ", "ti tyu di dyu"},
                    {u"とぅ どぅ", "tu du"},
                    {u"ふぁ ふぃ ふぇ ふぉ", "fa fi fe fo"},
                    {u"ふゅ ふょ", "fyu fyo"},
                });
  AddKana(rows, {{u"ヴ ヴァ ヴィ ヴェ ヴォ ヴュ ヴョ", "vu va vi ve vo vyu vyo"}},
          /*katakana_only=*/true);
  return rows;
}

}  // namespace

// The indexes hold views into rows_ values and pointers to its Rows, so rows_ is moved in first
// and never changed afterwards.
RomajiTable::RomajiTable(std::vector<Row> rows) : rows_(std::move(rows)) {
  std::vector<std::pair<char16_t, const Row*>> pairs_in_block;
  for (const Row& row : rows_) {
    if (row.key.empty() || row.key.size() > 2 || row.value.empty()) {
      throw std::invalid_argument("a romaji row needs a key of one or two units and a value");
    }
    char16_t first = row.key[0];
    bool in_block = first >= kBlockStart && first < kBlockEnd;
    // Values are never empty once checked, so a non-empty slot means the key is repeated.
    if (row.key.size() == 1 && in_block) {
      if (!one_in_block_[first - kBlockStart].empty()) {
        throw std::invalid_argument("repeated romaji key");
      }
      one_in_block_[first - kBlockStart] = row.value;
    } else if (in_block) {
      pairs_in_block.emplace_back(first, &row);
    } else {
      // Keys outside the block are coded with PairCode so that one-unit and two-unit keys share
      // one sorted list.
      others_.emplace_back(row.key.size() == 1 ? first : PairCode(first, row.key[1]), row.value);
    }
  }
  // Sorting by (first, second) makes each first unit's pairs contiguous and puts repeated keys
  // side by side.
  std::ranges::sort(pairs_in_block, {}, [](const std::pair<char16_t, const Row*>& pair) {
    return std::pair(pair.first, pair.second->key[1]);
  });
  for (std::size_t i = 0; i < pairs_in_block.size(); ++i) {
    auto [first, row] = pairs_in_block[i];
    if (i > 0 && pairs_in_block[i - 1].second->key == row->key) {
      throw std::invalid_argument("repeated romaji key");
    }
    pair_seconds_.emplace_back(row->key[1], row->value);
    // Counts go into the slot after each first unit, and the prefix sum below turns them into
    // ranges. E.g. three pairs on き 0x304D and three on ぎ 0x304E give pair_start_[0x4D]=0,
    // [0x4E]=3, [0x4F]=6, so き's pairs are entries 0–2 and ぎ's are 3–5.
    ++pair_start_[first - kBlockStart + 1];
  }
  for (std::size_t i = 1; i < pair_start_.size(); ++i) pair_start_[i] += pair_start_[i - 1];
  // The list is sorted here so that FindOther can binary-search it and repeated codes end up
  // adjacent.
  std::ranges::sort(others_, {}, &std::pair<uint64_t, std::u16string_view>::first);
  if (std::ranges::adjacent_find(others_, {}, &std::pair<uint64_t, std::u16string_view>::first) !=
      others_.end()) {
    throw std::invalid_argument("repeated romaji key");
  }
}

// A key of any other length, including empty, has no row.
std::u16string_view RomajiTable::Find(std::u16string_view key) const {
  if (key.size() == 1) return FindOne(key[0]);
  if (key.size() == 2) return FindPair(key[0], key[1]);
  return {};
}

// lower_bound finds the first code not below `code`; the value is returned only when that code
// matches exactly.
std::u16string_view RomajiTable::FindOther(uint64_t code) const {
  auto it =
      std::ranges::lower_bound(others_, code, {}, &std::pair<uint64_t, std::u16string_view>::first);
  return it != others_.end() && it->first == code ? it->second : std::u16string_view();
}

// A static local is constructed once, on first call, even when several threads call at the same
// time.
const RomajiTable& NipponTable() {
  static const RomajiTable table(NipponRows());
  return table;
}

const RomajiTable& PassportTable() {
  static const RomajiTable table(PassportRows());
  return table;
}

const RomajiTable& HepburnTable() {
  static const RomajiTable table(HepburnRows());
  return table;
}

}  // namespace Velko
