/*
 * Collects dictionary rows from CSV sources and compiles them into one dictionary file. AddRows
 * parses each line into a LexiconEntry holding its key, a joined feature string, and a token with
 * context ids, cost and POS id. It also records the entry's file and line so that later failures
 * can name them. Compile, called after every AddRows, stably sorts entries by key and gives each
 * run of one key a single trie value made from its first token index and count. It then builds and
 * verifies the double array and writes the header, units, tokens and NUL-ended features one after
 * another.
 */
#include "lexicon.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

#include "double_array.h"
#include "double_array_builder.h"
#include "errors.h"
#include "text_fields.h"

namespace Lexana::Compiler {

namespace Format = Core::Format;

namespace {

// A row needs more fields than these: at least one feature after them.
constexpr std::size_t kFixedFields = 4;  // key, left id, right id, cost

// The header, units and tokens are written as their raw in-memory bytes.
void Append(std::string& bytes, const void* data, std::size_t size) {
  bytes.append(static_cast<const char*>(data), size);
}

// The compiled trie must give every key its value and be sound for any search.
void Verify(const std::vector<Format::DoubleArrayUnit>& units,
            const std::vector<std::string_view>& keys, const std::vector<int32_t>& values,
            uint32_t token_count) {
  // The trie is checked before any byte is written, so an unsound array never reaches a file.
  Core::DoubleArray trie;
  trie.Set(units.data(), static_cast<uint32_t>(units.size() * sizeof(units[0])));
  const std::string fault = trie.Validate(token_count);
  if (!fault.empty()) throw InvalidDataError("the compiled double array is unsound: " + fault);
  // Each key must find exactly the value it was built with.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto* key = reinterpret_cast<const uint8_t*>(keys[i].data());
    if (trie.ExactMatchSearch(key, static_cast<int32_t>(keys[i].size())) != values[i]) {
      throw InvalidDataError("the compiled double array misses the key \"" + std::string(keys[i]) +
                             "\"");
    }
  }
}

}  // namespace

Lexicon::Lexicon(uint16_t l_size, uint16_t r_size, const PosIdRules* pos_ids)
    : l_size_(l_size), r_size_(r_size), pos_ids_(pos_ids) {}

void Lexicon::AddRows(SourceFile& source) {
  // The index is taken before the push, so entries refer to their file by its position in
  // sources_.
  const auto source_index = static_cast<uint32_t>(sources_.size());
  sources_.push_back(source.Name());
  std::string_view line;
  while (source.NextLine(line)) {
    // Blank lines are skipped; the error tests still name the right line after them.
    if (line.empty()) continue;
    const std::vector<std::string_view>& fields = splitter_.Split(source, line);
    if (fields.size() <= kFixedFields) {
      source.Fail("expected KEY,LEFT_ID,RIGHT_ID,COST and at least one feature, found " +
                  std::to_string(fields.size()) + " field(s)");
    }
    if (fields[0].empty()) source.Fail("the key is empty");
    // The bounds are crossed on purpose: the left id is limited by r_size_ and the right id by
    // l_size_. With l_size 4 and r_size 3, left ids run 0 to 2 and right ids 0 to 3.
    const auto left_id = ParseInteger(fields[1], 0, r_size_ - 1);
    const auto right_id = ParseInteger(fields[2], 0, l_size_ - 1);
    const auto cost = ParseInteger(fields[3], std::numeric_limits<int16_t>::min(),
                                   std::numeric_limits<int16_t>::max());
    if (!left_id) {
      source.Fail("left context id \"" + std::string(fields[1]) + "\" is not a number from 0 to " +
                  std::to_string(r_size_ - 1));
    }
    if (!right_id) {
      source.Fail("right context id \"" + std::string(fields[2]) + "\" is not a number from 0 to " +
                  std::to_string(l_size_ - 1));
    }
    if (!cost) {
      source.Fail("cost \"" + std::string(fields[3]) + "\" is not a number from -32768 to 32767");
    }
    // The features are every field after the fourth.
    const std::span<const std::string_view> features(fields.begin() + kFixedFields, fields.end());
    uint16_t pos_id = 0;
    if (pos_ids_ != nullptr) {
      const auto found = pos_ids_->Find(features);
      if (!found) source.Fail("no part-of-speech id rule matches the features");
      pos_id = *found;
    }
    // The token starts value-initialized, so fields not set below, Feature and Compound, are zero
    // until Compile sets Feature.
    LexiconEntry entry{
        std::string(fields[0]), {}, {}, source_index, static_cast<uint32_t>(source.LineNumber())};
    // As the tests show, a field containing a comma comes out quoted, and a bare quote comes out
    // doubled.
    for (std::size_t i = 0; i < features.size(); ++i) {
      if (i > 0) entry.feature.push_back(',');
      AppendFeatureField(entry.feature, features[i]);
    }
    entry.token.LcAttr = static_cast<uint16_t>(*left_id);
    entry.token.RcAttr = static_cast<uint16_t>(*right_id);
    entry.token.PosId = pos_id;
    entry.token.WCost = static_cast<int16_t>(*cost);
    entries_.push_back(std::move(entry));
  }
}

// Lets Compile report a row by file and line long after AddRows has finished.
void Lexicon::Fail(const LexiconEntry& entry, std::string_view message) const {
  FailAt(sources_[entry.source], entry.line, message);
}

std::string Lexicon::Compile(Format::DicType type) const {
  // Token indexes run from 0 to kMaxTokenIndex, so one more than that is the most that can be
  // indexed.
  if (entries_.size() > static_cast<std::size_t>(Format::kMaxTokenIndex) + 1) {
    throw InvalidDataError("more than " + std::to_string(Format::kMaxTokenIndex + 1) +
                           " tokens: the format cannot index them");
  }
  const auto token_count = static_cast<uint32_t>(entries_.size());
  std::vector<uint32_t> order(token_count);
  // The sort works on indexes in row order; because it is stable, rows of one key keep the order
  // in which they were added.
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [this](uint32_t a, uint32_t b) { return entries_[a].key < entries_[b].key; });

  std::vector<std::string_view> keys;
  std::vector<int32_t> values;
  // Each run of equal keys becomes one trie key, whose value holds the run's first sorted position
  // and its length. In the test, "a,b", 東, 東, 東京, 東京 give 東 (1, 2) and 東京 (3, 2).
  for (uint32_t i = 0; i < token_count;) {
    const std::string& key = entries_[order[i]].key;
    uint32_t end = i + 1;
    while (end < token_count && entries_[order[end]].key == key) ++end;
    // The entry at position i + kMaxTokensPerKey is the first one over the limit. With the stable
    // sort, that is the 256th row of the key in the order the rows were added.
    if (end - i > Format::kMaxTokensPerKey) {
      Fail(entries_[order[i + Format::kMaxTokensPerKey]],
           "the key \"" + key + "\" has more than " + std::to_string(Format::kMaxTokensPerKey) +
               " tokens");
    }
    keys.push_back(key);
    values.push_back(Format::MakeKeyValue(i, end - i));
    i = end;
  }
  // Sorted, grouped and non-empty, these keys meet BuildDoubleArray's demand for strictly
  // ascending byte order.
  const std::vector<Format::DoubleArrayUnit> units = BuildDoubleArray(keys, values);
  Verify(units, keys, values, token_count);

  // Each feature also takes one byte for its NUL.
  uint64_t f_size = 0;
  for (const LexiconEntry& entry : entries_) f_size += entry.feature.size() + 1;
  const uint64_t d_size = units.size() * sizeof(units[0]);
  const uint64_t t_size = uint64_t{token_count} * sizeof(Core::Token);
  // Summing in 64 bits lets the 4 GiB check run before the sizes are narrowed to 32 bits.
  const uint64_t length = Format::kHeaderSize + d_size + t_size + f_size;
  if (length > std::numeric_limits<uint32_t>::max()) {
    throw InvalidDataError("the dictionary would be " + std::to_string(length) +
                           " bytes, more than the format's 4 GiB");
  }
  Format::DictionaryHeader header{};
  header.magic = static_cast<uint32_t>(length) ^ Format::kMagicXor;
  header.version = Format::kVersion;
  header.dic_type = type;
  header.lex_size = token_count;
  header.l_size = l_size_;
  header.r_size = r_size_;
  header.d_size = static_cast<uint32_t>(d_size);
  header.t_size = static_cast<uint32_t>(t_size);
  header.f_size = static_cast<uint32_t>(f_size);
  // strncpy pads the rest of char_set with NULs, as the test expects.
  std::strncpy(header.char_set, "UTF-8", sizeof(header.char_set));

  std::string bytes;
  bytes.reserve(length);
  Append(bytes, &header, sizeof(header));
  Append(bytes, units.data(), d_size);
  uint32_t feature_offset = 0;
  // Tokens are written in sorted order, so the indexes in the trie values point at them. Each
  // Feature offset is the running sum of the earlier features plus their NULs: a 10-byte first
  // feature puts the second at 11.
  for (const uint32_t index : order) {
    Core::Token token = entries_[index].token;
    token.Feature = feature_offset;
    Append(bytes, &token, sizeof(token));
    feature_offset += static_cast<uint32_t>(entries_[index].feature.size() + 1);
  }
  // The features go out in the same order, so every offset lands on its own string.
  for (const uint32_t index : order) {
    bytes += entries_[index].feature;
    bytes.push_back('\0');
  }
  return bytes;
}

}  // namespace Lexana::Compiler
