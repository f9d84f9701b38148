// Builds the double-array trie of the compiled dictionaries from a sorted set of keys:
//
//   std::vector<Format::DoubleArrayUnit> units = BuildDoubleArray(keys, values);
//
// Keys are non-empty byte strings in strictly ascending byte order; values are 0 or more. In the
// result, unit 0 holds the root's base; a node with base b has the child for byte c at unit
// b + c + 1 (checked by b) and, when a key ends there, unit b holds check b and base
// -(value + 1). Every node has a base of its own, never 0 (the check of empty units), and the
// array ends with 257 empty units. Bases are found by a first-fit search over a list of the
// free units; nodes with several children skip the densely filled front of the array.
// A pure function: safe to call from several threads at once.
#ifndef TAVEL_TOOLS_DOUBLE_ARRAY_BUILDER_H_
#define TAVEL_TOOLS_DOUBLE_ARRAY_BUILDER_H_

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dictionary_format.h"

namespace Lexana::Compiler {

namespace Format = Core::Format;

// An InvalidDataError when the keys are empty, out of order or repeated, a value is negative,
// or the two spans differ in length.
std::vector<Format::DoubleArrayUnit> BuildDoubleArray(std::span<const std::string_view> keys,
                                                      std::span<const int32_t> values);

}  // namespace Lexana::Compiler

#endif  // TAVEL_TOOLS_DOUBLE_ARRAY_BUILDER_H_
