// One node of the lattice: a dictionary word, an unknown word, or the sentence begin
// (BOS) or end (EOS). A concrete node class derives from MeCabNodeBase over itself.
//
//   for (auto& node : tagger->Parse(u"東京都に")) {
//     std::u16string_view surface = node.Surface;
//     std::u16string_view reading = node.GetFeatureAt(7);  // empty past the last field
//   }
//
// A node belongs to one parse and is used by one thread at a time: its feature caches
// are filled on first use without a lock. Its feature bytes are decoded on first use, from
// the dictionary file that the parse's lattice keeps mapped while it lives.
//
// A node may also be made by hand (a default-constructed node with Surface, FeatureData
// and Encoding set); it then keeps its own feature caches.
#ifndef LEXANA_MECAB_NODE_H_
#define LEXANA_MECAB_NODE_H_

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "arena.h"
#include "encoding.h"
#include "errors.h"
#include "node_link.h"
#include "str_utils.h"

namespace Lexana {

enum class MeCabNodeStat : int32_t { Known = 0, Unknown = 1, Bos = 2, Eos = 3 };

template <class TNode>
class MeCabPath;

namespace Core {

// Appends the text form of an integer or a float (the shortest text that reads back as
// the same value) to a UTF-16 string.
template <class T>
void AppendNumber(std::u16string& out, T value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// Where a node keeps its decoded feature and fields, in one word: the parse's arena until the
// caches are made, then the caches. Copying a node keeps the caches only when they live in a
// parse's arena, which outlives the copy's use.
class FeatureCacheSlot {
 public:
  struct Cache {
    bool has_text = false;
    std::u16string_view text;
    std::u16string_view* fields = nullptr;
    int32_t field_count = -1;  // -1: not split yet
    // A UTF-8 row without quotes is split on its bytes, and each field decoded on first use
    // (a field without data is not decoded yet): field i is bytes [starts[i], starts[i+1] - 1).
    const char* row = nullptr;
    const uint32_t* starts = nullptr;
    Arena* arena = nullptr;   // where the caches live
    bool owns_arena = false;  // the arena of a node made by hand, which it frees
  };

  FeatureCacheSlot() = default;
  FeatureCacheSlot(const FeatureCacheSlot& other) : bits_(other.Copyable()) {}
  FeatureCacheSlot& operator=(const FeatureCacheSlot& other) {
    if (this != &other) {
      Release();
      bits_ = other.Copyable();
    }
    return *this;
  }
  ~FeatureCacheSlot() { Release(); }

  // Makes the caches of a new node of a parse in that parse's arena.
  void SetArena(Arena* arena) { bits_ = reinterpret_cast<std::uintptr_t>(arena) | kArenaTag; }

  Cache* Get() const {
    return bits_ != 0 && (bits_ & kArenaTag) == 0 ? reinterpret_cast<Cache*>(bits_) : nullptr;
  }
  // Uses the caches of `other`, a slot of a node of the same parse with the same feature.
  void Share(FeatureCacheSlot& other) {
    bits_ = reinterpret_cast<std::uintptr_t>(&other.GetOrCreate());
  }
  // The cache, made on first use in the parse's arena or, for a node made by hand, in
  // an arena of its own.
  Cache& GetOrCreate() {
    if (Cache* cache = Get()) return *cache;
    ArenaPtr own;
    Arena* arena = reinterpret_cast<Arena*>(bits_ & ~kArenaTag);
    if (arena == nullptr) {
      own = Arena::Create();
      arena = own.get();
    }
    auto* cache = arena->New<Cache>();
    cache->arena = arena;
    cache->owns_arena = own.release() != nullptr;
    bits_ = reinterpret_cast<std::uintptr_t>(cache);
    return *cache;
  }
  Arena& Storage() { return *GetOrCreate().arena; }

 private:
  static constexpr std::uintptr_t kArenaTag = 1;  // arenas are aligned: the low bit is free

  // What a copy may keep: the parse's arena or caches, never the arena of a node made by hand.
  std::uintptr_t Copyable() const {
    const Cache* cache = Get();
    return cache != nullptr && cache->owns_arena ? 0 : bits_;
  }
  void Release() {
    if (Cache* cache = Get(); cache != nullptr && cache->owns_arena) ArenaDeleter()(cache->arena);
    bits_ = 0;
  }

  std::uintptr_t bits_ = 0;
};

}  // namespace Core

template <class TNode>
class MeCabNodeBase {
 public:
  // The fields the best-path search reads for every pair come first.
  Core::NodeLink<TNode> ENext;  // next node that ends at the same position
  TNode* Prev = nullptr;        // best predecessor
  int64_t Cost = 0;             // cost of the best path from BOS up to this node
  uint16_t RCAttr = 0;          // right context id
  uint16_t LCAttr = 0;          // left context id
  int16_t WCost = 0;            // word cost
  uint16_t PosId = 0;           // part-of-speech id
  Core::NodeLink<TNode> BNext;  // next node that begins at the same position
  int32_t RLength = 0;          // skipped whitespace plus NodeLength, in UTF-16 units
  int32_t NodeLength = 0;       // length of Surface in UTF-16 units
  int32_t BPos = 0;             // start position, skipped whitespace included
  int32_t EPos = 0;             // BPos + RLength
  MeCabNodeStat Stat = MeCabNodeStat::Known;
  uint32_t CharType = 0;  // default category of the first character

  TNode* Next = nullptr;  // successor on the best path
  MeCabPath<TNode>* LPath = nullptr;
  MeCabPath<TNode>* RPath = nullptr;
  std::u16string_view Surface;  // empty for BOS and EOS
  const Core::Encoding* Encoding = nullptr;
  const char* FeatureData = nullptr;  // NUL-terminated feature bytes, in Encoding
  uint32_t Id = 0;
  float Alpha = 0;
  float Beta = 0;
  float Prob = 0;
  bool IsBest = false;

  MeCabNodeBase() = default;

  // A new empty node in `arena`, whose feature caches will live there too.
  static TNode* NewIn(Core::Arena& arena) {
    // Every field has its initial value from its declaration.
    TNode* node = new (arena.Allocate(sizeof(TNode), alignof(TNode))) TNode;
    node->feature_cache_.SetArena(&arena);
    return node;
  }

  // Makes this node read its feature through the caches of `other`, a node of the same parse
  // with the same FeatureData and Encoding: a word that comes back in a text is decoded once.
  void ShareFeatureCache(const MeCabNodeBase& other) { feature_cache_.Share(other.feature_cache_); }

  // The whole feature string; none for BOS and EOS.
  std::optional<std::u16string_view> Feature() const {
    if (auto* cache = feature_cache_.Get(); cache != nullptr && cache->has_text) {
      return cache->text;
    }
    if (Encoding == nullptr || FeatureData == nullptr) return std::nullopt;
    auto length = static_cast<std::size_t>(Core::StrUtils::GetLength(FeatureData));
    Core::Arena& arena = feature_cache_.Storage();
    char16_t* chars = arena.NewUninitialized<char16_t>(Core::Encoding::MaxCharCount(length));
    std::size_t count = Encoding->GetChars(FeatureData, length, chars);
    auto& cache = feature_cache_.GetOrCreate();
    cache.text = std::u16string_view(chars, count);
    cache.has_text = true;
    return cache.text;
  }

  // Field `index` of the comma-separated feature; empty past the last field, and for
  // every index of a node without feature. OutOfRangeError for a negative index.
  std::u16string_view GetFeatureAt(int32_t index) const {
    auto& cache = SplitFeature();
    if (index >= cache.field_count) return {};
    if (index < 0) {
      throw OutOfRangeError(
          "Index was out of range. Must be non-negative and less than "
          "the size of the collection. (Parameter 'index')");
    }
    std::u16string_view& field = cache.fields[index];
    if (field.data() == nullptr) field = DecodeField(cache, index);
    return field;
  }

  // One line for diagnostics: Id, Surface, Feature, positions, ids, kind, scores, cost.
  std::u16string ToString() const {
    std::u16string out;
    Core::AppendNumber(out, Id);
    out += u" [Surface:";
    if (Stat == MeCabNodeStat::Bos) {
      out += u"BOS";
    } else if (Stat == MeCabNodeStat::Eos) {
      out += u"EOS";
    } else {
      out += Surface;
    }
    out += u"][Feature:";
    if (auto feature = Feature()) out += *feature;
    AppendItem(out, u"][BPos:", BPos);
    AppendItem(out, u"][EPos:", EPos);
    AppendItem(out, u"][RCAttr:", RCAttr);
    AppendItem(out, u"][LCAttr:", LCAttr);
    AppendItem(out, u"][PosId:", PosId);
    AppendItem(out, u"][CharType:", CharType);
    AppendItem(out, u"][Stat:", static_cast<int32_t>(Stat));
    out += IsBest ? u"][IsBest:True" : u"][IsBest:False";
    AppendItem(out, u"][Alpha:", Alpha);
    AppendItem(out, u"][Beta:", Beta);
    AppendItem(out, u"][Prob:", Prob);
    AppendItem(out, u"][Cost:", Cost);
    out += u"]";
    return out;
  }

 private:
  template <class T>
  static void AppendItem(std::u16string& out, std::u16string_view label, T value) {
    out += label;
    Core::AppendNumber(out, value);
  }

  // Up to this many fields, a UTF-8 row is split on its bytes.
  static constexpr int32_t kMaxByteSplitFields = 63;

  Core::FeatureCacheSlot::Cache& SplitFeature() const {
    auto& cache = feature_cache_.GetOrCreate();
    if (cache.field_count >= 0) return cache;
    if (!cache.has_text && Encoding != nullptr && FeatureData != nullptr &&
        Encoding->GetKind() == Core::Encoding::Kind::kUtf8) {
      // Callers want a field or two of a row: the others are decoded only when asked for,
      // from a copy of the bytes, which stays readable when the dictionary goes.
      auto length = static_cast<std::size_t>(Core::StrUtils::GetLength(FeatureData));
      Core::Arena& arena = feature_cache_.Storage();
      char* row = arena.NewUninitialized<char>(length);
      std::memcpy(row, FeatureData, length);
      uint32_t starts[kMaxByteSplitFields + 1];
      int32_t count =
          Core::StrUtils::FindUtf8CsvFields(row, length, starts, kMaxByteSplitFields + 1);
      if (count >= 0) {
        auto* kept = arena.NewUninitialized<uint32_t>(static_cast<std::size_t>(count) + 1);
        std::copy(starts, starts + count + 1, kept);
        cache.fields = arena.NewArray<std::u16string_view>(static_cast<std::size_t>(count));
        cache.row = row;
        cache.starts = kept;
        cache.field_count = count;
        return cache;
      }
    }
    auto feature = Feature();
    if (!feature) {
      cache.field_count = 0;
      return cache;
    }
    Core::Arena& arena = feature_cache_.Storage();
    char16_t* chars = arena.NewUninitialized<char16_t>(feature->size());
    auto* fields = arena.NewArray<std::u16string_view>(Core::StrUtils::CsvFieldBound(*feature));
    cache.field_count = Core::StrUtils::SplitCsvRow(*feature, chars, fields);
    cache.fields = fields;
    return cache;
  }

  // Field `index` of a row split on its bytes, decoded into the arena.
  std::u16string_view DecodeField(const Core::FeatureCacheSlot::Cache& cache, int32_t index) const {
    std::size_t begin = cache.starts[index];
    std::size_t length = cache.starts[index + 1] - 1 - begin;
    if (length == 0) return u"";  // has data, so it counts as decoded
    char16_t* chars =
        feature_cache_.Storage().NewUninitialized<char16_t>(Core::Encoding::MaxCharCount(length));
    return {chars, Encoding->GetChars(cache.row + begin, length, chars)};
  }

  mutable Core::FeatureCacheSlot feature_cache_;
};

}  // namespace Lexana

#endif  // LEXANA_MECAB_NODE_H_
