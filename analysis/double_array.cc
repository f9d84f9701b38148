#include "double_array.h"

#include <cstddef>

namespace Lexana::Core {

namespace {

using Unit = Format::DoubleArrayUnit;

// A negative base owns no unit; testing the sign first also keeps a malformed trie from
// making the terminal test read before the first unit.
inline bool IsTerminal(const Unit* units, int32_t b) {
  if (b < 0) return false;
  const Unit& unit = units[b];
  return unit.check == static_cast<uint32_t>(b) && unit.base < 0;
}

// -(base + 1) rather than -base - 1: the smallest base would overflow the latter.
inline int32_t TerminalValue(int32_t base) { return -(base + 1); }

// The base of the child of node `b` for `byte`, or -1 when there is none.
inline int32_t Child(const Unit* units, int32_t b, uint8_t byte) {
  if (b < 0) return -1;
  const Unit& unit = units[static_cast<std::size_t>(b) + byte + 1];
  return unit.check == static_cast<uint32_t>(b) ? unit.base : -1;
}

}  // namespace

int32_t DoubleArray::ExactMatchSearch(const uint8_t* key, int32_t length) const {
  int32_t b = units_[0].base;
  for (int32_t i = 0; i < length; ++i) {
    b = Child(units_, b, key[i]);
    if (b < 0) return -1;
  }
  return IsTerminal(units_, b) ? TerminalValue(units_[b].base) : -1;
}

int32_t DoubleArray::CommonPrefixSearch(const uint8_t* key, int32_t length, PrefixMatch* results,
                                        int32_t capacity) const {
  int32_t b = units_[0].base;
  int32_t count = 0;
  const auto record = [&](int32_t prefix_length) {
    if (count < capacity) results[count] = {TerminalValue(units_[b].base), prefix_length};
    ++count;
  };
  for (int32_t i = 0; i < length; ++i) {
    if (IsTerminal(units_, b)) record(i);
    b = Child(units_, b, key[i]);
    if (b < 0) return count;
  }
  if (IsTerminal(units_, b)) record(length < 0 ? 0 : length);
  return count;
}

std::string DoubleArray::Validate(uint32_t token_count) const {
  if (size_ % sizeof(Unit) != 0) {
    return "the double array's size " + std::to_string(size_) + " is not a whole number of units";
  }
  const int64_t unit_count = size_ / sizeof(Unit);
  // Every node base b must leave its units b .. b + 256 inside the array.
  const int64_t max_base = unit_count - static_cast<int64_t>(Format::kTrailingEmptyUnits);
  if (max_base < 0) {
    return "the double array has " + std::to_string(unit_count) + " units, fewer than " +
           std::to_string(Format::kTrailingEmptyUnits);
  }
  const auto in_range = [max_base](int64_t b) { return b >= 0 && b <= max_base; };
  if (!in_range(units_[0].base)) {
    return "the root base " + std::to_string(units_[0].base) + " is out of range";
  }
  // Checked over all units rather than by walking the trie: a unit that is a child slot of an
  // in-range base is tested whether or not a search can reach it, which is stricter and linear.
  for (int64_t p = 1; p < unit_count; ++p) {
    const Unit& unit = units_[p];
    const int64_t owner = unit.check;
    if (owner == p) {
      if (unit.base >= 0) continue;
      const uint32_t value = static_cast<uint32_t>(TerminalValue(unit.base));
      const uint64_t first = Format::KeyTokenIndex(static_cast<int32_t>(value));
      const uint64_t count = Format::KeyTokenCount(static_cast<int32_t>(value));
      if (first + count > token_count) {
        return "unit " + std::to_string(p) + " names tokens " + std::to_string(first) + " to " +
               std::to_string(first + count) + ", beyond the " + std::to_string(token_count) +
               " tokens";
      }
    } else if (in_range(owner) && p > owner && p <= owner + 256 && !in_range(unit.base)) {
      return "unit " + std::to_string(p) + " leads to the base " + std::to_string(unit.base) +
             ", out of range";
    }
  }
  return {};
}

}  // namespace Lexana::Core
