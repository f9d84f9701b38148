// Test support: scratch directories, a private TMPDIR, and small dictionaries compiled
// from sources written by the test, with helpers to damage them on purpose.
//
//   Testing::ScratchDirectory dir;
//   Testing::CompileDictionary(Testing::SmallSource(), dir.Path());
//   auto tagger = Specialized::MeCabIpaDicTagger::Create(dir.Path());
//
// Not safe for concurrent use, except that distinct objects are independent.
#ifndef LEXANA_TEST_DICTIONARY_H_
#define LEXANA_TEST_DICTIONARY_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mecab_ipadic_tagger.h"

namespace Lexana::Testing {

// A fresh directory, removed with everything in it when the object dies.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Points TMPDIR at a fresh directory (with a trailing "/") for the life of the object.
class ScopedTmpDir {
 public:
  ScopedTmpDir();
  ~ScopedTmpDir();
  const std::string& Path() const { return dir_.Path(); }

 private:
  ScratchDirectory dir_;
  std::optional<std::string> previous_;
};

// The sources of a dictionary, in the formats of its compiler.
struct DictionarySource {
  std::string char_def;
  std::string unk_def;
  std::string matrix_def;
  std::string words_csv;
};

// A small dictionary shaped like IPADIC: its categories, a few words, a 4 x 4 matrix.
DictionarySource SmallSource();

// Compiles `source` into char.bin, matrix.bin, sys.dic and unk.dic of `dir`.
void CompileDictionary(const DictionarySource& source, const std::string& dir);

// A tagger over `source`, compiled into a scratch directory that is gone when this
// returns (the tagger keeps its files mapped).
std::unique_ptr<Specialized::MeCabIpaDicTagger> CreateTagger(const DictionarySource& source);

// UTF-8 of a text, for messages and comparisons.
std::string Utf8(std::u16string_view text);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);

uint32_t GetU32(const std::string& bytes, std::size_t offset);
void PutU32(std::string& bytes, std::size_t offset, uint32_t value);
// Makes a dictionary's Magic agree with its length again.
void FixMagic(std::string& bytes);

}  // namespace Lexana::Testing

#endif  // LEXANA_TEST_DICTIONARY_H_
