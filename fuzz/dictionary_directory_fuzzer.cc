// Fuzz target: a dictionary directory made of the input (char.bin, matrix.bin, sys.dic and
// unk.dic, each a 32-bit length and its bytes; char.bin in a short form, see CharBin), then a
// text for the analyser (see FuzzInput::TakeLongText). Start-up either refuses the directory with
// the errors of the dictionary files or makes a tagger; the tagger then parses the text as any
// tagger must: a text holding U+FFFF fails with OutOfRangeError, any other parses into words that
// tile it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dictionary_format.h"
#include "errors.h"
#include "fuzz_input.h"
#include "input_file.h"
#include "mapped_tail.h"
#include "mecab_ipadic_tagger.h"
#include "parse_checks.h"

namespace {

using Lexana::Specialized::MeCabIpaDicTagger;
namespace Format = Lexana::Core::Format;

// The char.bin of a short form: its category count and names as in the file, then the map as
// runs of records (a 16-bit count and a 32-bit record each), the last record repeated to the end
// of the map. So the file has the size its count asks for, and the fuzzer works on categories
// rather than on 256 KiB of map; a count outside 0 to 64 keeps the bytes as they are.
std::string CharBin(std::string_view form) {
  int32_t count = 0;
  std::memcpy(&count, form.data(), std::min(form.size(), sizeof count));
  if (count < 0 || count > 64) return std::string(form);
  const std::size_t head = 4 + Format::kCategoryNameSize * static_cast<std::size_t>(count);
  std::string file(form.substr(0, head));
  file.resize(head, '\0');
  std::string_view runs = form.substr(std::min(form.size(), head));
  uint32_t record = 0;
  std::size_t entries = 0;
  for (; runs.size() >= 6 && entries < Format::kCharMapEntries; runs.remove_prefix(6)) {
    uint16_t length;
    std::memcpy(&length, runs.data(), sizeof length);
    std::memcpy(&record, runs.data() + 2, sizeof record);
    for (uint16_t i = 0; i < length && entries < Format::kCharMapEntries; ++i, ++entries) {
      file.append(reinterpret_cast<const char*>(&record), sizeof record);
    }
  }
  for (; entries < Format::kCharMapEntries; ++entries) {
    file.append(reinterpret_cast<const char*>(&record), sizeof record);
  }
  return file;
}

std::unique_ptr<MeCabIpaDicTagger> Create(const std::string& directory) {
  try {
    return MeCabIpaDicTagger::Create(directory);
  } catch (const Lexana::InvalidDataError&) {
  } catch (const Lexana::FileError&) {
  } catch (const Lexana::EndOfFileError&) {
  } catch (const std::runtime_error& error) {
    if (!std::string_view(error.what()).starts_with("not supported encoding dictionary. ")) throw;
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::FuzzInput input(data, size);
  const std::string& directory = Fuzz::WriteInputFile("char.bin", CharBin(input.TakeSized()));
  const std::string_view matrix = input.TakeSized();
  const std::string_view system = input.TakeSized();
  const std::string_view unknown = input.TakeSized();
  Fuzz::WriteInputFile("matrix.bin", matrix);
  Fuzz::WriteInputFile("sys.dic", system);
  Fuzz::WriteInputFile("unk.dic", unknown);
  const std::u16string text = input.TakeLongText();
  std::unique_ptr<MeCabIpaDicTagger> tagger = Create(directory);
  if (!tagger) return 0;

  // The parse may read the three mapped files, and nothing past their ends.
  const auto& tokenizer = tagger->GetViterbi().GetTokenizer();
  auto file_begin = [](const Lexana::Core::MeCabDictionary& dictionary) {
    return reinterpret_cast<const char*>(dictionary.DoubleArray().Units()) - Format::kHeaderSize;
  };
  const Fuzz::MappedTail system_tail(file_begin(*tokenizer.Dictionaries()[0]), system.size());
  const Fuzz::MappedTail unknown_tail(file_begin(tokenizer.UnkDictionary()), unknown.size());
  const Fuzz::MappedTail matrix_tail(
      reinterpret_cast<const char*>(tagger->GetViterbi().GetConnector().Row(0)) -
          sizeof(Format::MatrixHeader),
      matrix.size());
  Fuzz::CheckParse(*tagger, text);
  return 0;
}
