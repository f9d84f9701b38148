#include "double_array_builder.h"

#include <algorithm>
#include <string>

#include "errors.h"

namespace Lexana::Compiler {

namespace Format = Core::Format;

namespace {

using Format::DoubleArrayUnit;

// How many unsuitable free units a node with several children may pass before later such nodes
// start their search further on; the passed units stay free for single-child nodes.
constexpr std::size_t kWideSearchSkip = 32;
constexpr int32_t kNone = -1;

class Builder {
 public:
  Builder(std::span<const std::string_view> keys, std::span<const int32_t> values)
      : keys_(keys), values_(values) {}

  std::vector<DoubleArrayUnit> Build() {
    Grow(std::max<std::size_t>(1 << 16, keys_.size()));
    Occupy(0);          // holds the root's base
    base_used_[0] = 1;  // the check of every empty unit
    const int32_t root = keys_.empty() ? 1 : Place(0, keys_.size(), 0);
    units_[0].base = root;
    end_ = std::max(end_, static_cast<std::size_t>(root) + 1);
    units_.resize(end_ + Format::kTrailingEmptyUnits);
    return std::move(units_);
  }

 private:
  struct Group {
    std::size_t begin, end;  // keys that go on with one byte
    uint8_t byte;
  };

  // Places the node of keys [lo, hi), which share their first `depth` bytes, and everything
  // below it; returns its base.
  int32_t Place(std::size_t lo, std::size_t hi, std::size_t depth) {
    const bool terminal = keys_[lo].size() == depth;  // a shorter key sorts first
    const std::size_t first_group = groups_.size();
    offsets_.clear();
    if (terminal) offsets_.push_back(0);
    for (std::size_t i = lo + (terminal ? 1 : 0); i < hi;) {
      const auto byte = static_cast<uint8_t>(keys_[i][depth]);
      std::size_t j = i + 1;
      while (j < hi && static_cast<uint8_t>(keys_[j][depth]) == byte) ++j;
      offsets_.push_back(static_cast<uint16_t>(byte + 1));
      groups_.push_back({i, j, byte});
      i = j;
    }
    const int32_t base = FindBase();
    base_used_[base] = 1;
    if (terminal) {
      Occupy(base);
      units_[base] = {static_cast<int32_t>(-(static_cast<int64_t>(values_[lo]) + 1)),
                      static_cast<uint32_t>(base)};
    }
    for (std::size_t g = first_group; g < groups_.size(); ++g) {
      const std::size_t slot = static_cast<std::size_t>(base) + groups_[g].byte + 1;
      Occupy(slot);
      units_[slot].check = static_cast<uint32_t>(base);
    }
    // Indexed, not iterated: the recursion appends to groups_ and units_.
    for (std::size_t g = first_group; g < groups_.size(); ++g) {
      const Group group = groups_[g];
      const int32_t child = Place(group.begin, group.end, depth + 1);
      units_[static_cast<std::size_t>(base) + group.byte + 1].base = child;
    }
    groups_.resize(first_group);
    return base;
  }

  // The first base b >= 1, given to no other node, whose units b + offset are all free.
  int32_t FindBase() {
    const bool wide = offsets_.size() > 1;
    const int64_t first = offsets_.front();
    int32_t free = wide ? wide_start_ : head_;
    std::size_t passed = 0;
    while (true) {
      if (free == kNone) free = Grow(units_.size() * 2);
      const int64_t base = free - first;
      if (base >= 1) {
        const std::size_t last = static_cast<std::size_t>(base) + offsets_.back();
        if (last >= units_.size()) Grow(std::max(units_.size() * 2, last + 1));
        if (Fits(base)) {
          if (wide && passed > kWideSearchSkip) wide_start_ = free;
          if (base > INT32_MAX - 256) throw InvalidDataError("the double array outgrew 2^31 units");
          return static_cast<int32_t>(base);
        }
      }
      ++passed;
      free = next_free_[free];
    }
  }

  bool Fits(int64_t base) const {
    if (base_used_[base]) return false;
    for (const uint16_t offset : offsets_) {
      if (used_[base + offset]) return false;
    }
    return true;
  }

  void Occupy(std::size_t unit) {
    used_[unit] = 1;
    end_ = std::max(end_, unit + 1);
    const int32_t next = next_free_[unit], prev = prev_free_[unit];
    if (wide_start_ == static_cast<int32_t>(unit)) wide_start_ = next;
    (prev == kNone ? head_ : next_free_[prev]) = next;
    (next == kNone ? tail_ : prev_free_[next]) = prev;
  }

  // Enlarges the array to `capacity` units, all free; returns the first new one.
  int32_t Grow(std::size_t capacity) {
    const std::size_t old = units_.size();
    if (capacity > static_cast<std::size_t>(INT32_MAX)) {
      throw InvalidDataError("the double array outgrew 2^31 units");
    }
    units_.resize(capacity, DoubleArrayUnit{0, 0});
    used_.resize(capacity, 0);
    base_used_.resize(capacity, 0);
    next_free_.resize(capacity, kNone);
    prev_free_.resize(capacity, kNone);
    for (std::size_t u = old; u < capacity; ++u) {
      const auto unit = static_cast<int32_t>(u);
      prev_free_[u] = tail_;
      (tail_ == kNone ? head_ : next_free_[tail_]) = unit;
      tail_ = unit;
    }
    if (wide_start_ == kNone) wide_start_ = static_cast<int32_t>(old);
    return static_cast<int32_t>(old);
  }

  std::span<const std::string_view> keys_;
  std::span<const int32_t> values_;
  std::vector<DoubleArrayUnit> units_;
  std::vector<uint8_t> used_;       // the unit is taken
  std::vector<uint8_t> base_used_;  // the number is some node's base
  std::vector<int32_t> next_free_, prev_free_;
  int32_t head_ = kNone, tail_ = kNone;
  int32_t wide_start_ = kNone;     // where nodes with several children start looking
  std::size_t end_ = 0;            // one past the last taken unit
  std::vector<uint16_t> offsets_;  // of the node being placed: 0 for its end, byte + 1 for a child
  std::vector<Group> groups_;      // a stack shared by the levels of the recursion
};

}  // namespace

std::vector<DoubleArrayUnit> BuildDoubleArray(std::span<const std::string_view> keys,
                                              std::span<const int32_t> values) {
  if (keys.size() != values.size()) {
    throw InvalidDataError("double array: " + std::to_string(keys.size()) + " keys but " +
                           std::to_string(values.size()) + " values");
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].empty())
      throw InvalidDataError("double array: key " + std::to_string(i) + " is empty");
    if (i > 0 && !(keys[i - 1] < keys[i])) {
      throw InvalidDataError("double array: key " + std::to_string(i) +
                             " does not follow the key before it in byte order");
    }
    if (values[i] < 0) {
      throw InvalidDataError("double array: key " + std::to_string(i) + " has a negative value");
    }
  }
  return Builder(keys, values).Build();
}

}  // namespace Lexana::Compiler
