// Fuzz target: a dictionary file (sys.dic, unk.dic or a user dictionary) made of the input. Open
// either refuses it with one of the reader's errors or accepts it; an accepted dictionary is then
// searched with a few keys, and every token and feature string that a match names is read, with
// any read past the file's end reported.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "errors.h"
#include "fuzz_input.h"
#include "input_file.h"
#include "mapped_tail.h"
#include "mecab_dictionary.h"
#include "str_utils.h"

namespace {

using namespace std::string_view_literals;
using Lexana::Core::MeCabDictionary;
using Lexana::Core::PrefixMatch;
namespace Format = Lexana::Core::Format;

// Keys of IPADIC-like dictionaries (東, 東京都, two category names), the empty key, and bytes
// that no UTF-8 text has.
constexpr std::string_view kKeys[] = {
    ""sv,        "\xE6\x9D\xB1"sv, "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD"sv,
    "DEFAULT"sv, "KANJI"sv,        "\xFF\xFE\x00\x01"sv};

void ReadKey(const MeCabDictionary& dictionary, int32_t value) {
  const Lexana::Core::Token* token = dictionary.TokenArea() + Format::KeyTokenIndex(value);
  for (uint32_t i = 0; i < Format::KeyTokenCount(value); ++i) {
    Lexana::Core::StrUtils::GetLength(dictionary.FeatureArea() + token[i].Feature);
    token[i].ToString();
  }
}

void Search(const MeCabDictionary& dictionary, std::string_view key) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(key.data());
  const auto length = static_cast<int32_t>(key.size());
  if (int32_t value = dictionary.DoubleArray().ExactMatchSearch(bytes, length); value >= 0) {
    ReadKey(dictionary, value);
  }
  constexpr int32_t kCapacity = 4;
  PrefixMatch matches[kCapacity];
  int32_t count = dictionary.DoubleArray().CommonPrefixSearch(bytes, length, matches, kCapacity);
  for (int32_t i = 0; i < std::min(count, kCapacity); ++i) {
    if (matches[i].Length < 0 || matches[i].Length > length || matches[i].Value < 0) {
      Fuzz::Fail("a prefix match of " + std::to_string(matches[i].Length) + " bytes, value " +
                 std::to_string(matches[i].Value) + ", for a key of " + std::to_string(length));
    }
    ReadKey(dictionary, matches[i].Value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = Fuzz::WriteInputFile("sys.dic", bytes) + "/sys.dic";
  MeCabDictionary dictionary;
  try {
    dictionary.Open(path);
  } catch (const Lexana::InvalidDataError&) {
    return 0;
  } catch (const Lexana::FileError&) {
    return 0;  // an empty file cannot be mapped
  } catch (const std::runtime_error& error) {
    if (!std::string_view(error.what()).starts_with("not supported encoding dictionary. ")) throw;
    return 0;
  }
  const Fuzz::MappedTail tail(
      reinterpret_cast<const char*>(dictionary.DoubleArray().Units()) - Format::kHeaderSize, size);
  for (std::string_view key : kKeys) Search(dictionary, key);
  // The file's last bytes as a key reach whatever the input put there.
  Search(dictionary, bytes.substr(size - std::min<size_t>(size, 16)));
  try {
    dictionary.CheckContextIds(1316, 1316);
  } catch (const Lexana::InvalidDataError&) {
  }
  return 0;
}
