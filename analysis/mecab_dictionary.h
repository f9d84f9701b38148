// One open compiled dictionary file (system, user or unknown-word), mapped read-only
// and read in place.
//
//   MeCabDictionary dic;
//   dic.Open("/dir/sys.dic");   // InvalidDataError for a broken file
//   int32_t value = dic.DoubleArray().ExactMatchSearch(key, length);
//
// Open checks the header and every area the file declares, so that the searches,
// tokens and features can be read without further checks. Open and Dispose run on one
// thread; after Open, any number of threads may read the dictionary at once.
#ifndef LEXANA_MECAB_DICTIONARY_H_
#define LEXANA_MECAB_DICTIONARY_H_

#include <cstdint>
#include <memory>
#include <string>

#include "dictionary_format.h"
#include "double_array.h"
#include "encoding.h"
#include "memory_mapped_file_loader.h"
#include "token.h"

namespace Lexana::Core {

class MeCabDictionary {
 public:
  MeCabDictionary() = default;
  MeCabDictionary(const MeCabDictionary&) = delete;  // owns the mapping
  MeCabDictionary& operator=(const MeCabDictionary&) = delete;

  // Maps and checks the file; called once. A charset of 16- or 32-bit units is refused like
  // an unknown one. On failure the dictionary stays half-filled and is disposed by its owner.
  void Open(const std::string& path);

  uint32_t Version() const { return version_; }
  uint32_t DicType() const { return dic_type_; }
  uint32_t LexSize() const { return lex_size_; }
  uint32_t LSize() const { return l_size_; }
  uint32_t RSize() const { return r_size_; }
  const Core::Encoding* Encoding() const { return encoding_; }
  const std::string& FileName() const { return file_name_; }
  const Core::DoubleArray& DoubleArray() const { return double_array_; }
  const Token* TokenArea() const { return token_area_; }
  const char* FeatureArea() const { return feature_area_; }

  // Refuses the file (InvalidDataError) when a token's context ids lie outside a
  // connection matrix of the given sizes.
  void CheckContextIds(uint32_t matrix_l_size, uint32_t matrix_r_size) const;

  // The file's mapping: while a holder keeps it, the tokens and features stay readable,
  // after Dispose too.
  std::shared_ptr<const void> Mapping() const { return loader_; }

  // Gives up the dictionary's hold on the mapping, once; the file is unmapped when no
  // holder of Mapping() is left.
  void Dispose();

 private:
  [[noreturn]] void Broken(const std::string& detail) const;

  std::shared_ptr<MemoryMappedFileLoader> loader_ = std::make_shared<MemoryMappedFileLoader>();
  Core::DoubleArray double_array_;
  const Core::Encoding* encoding_ = nullptr;
  std::string file_name_;
  const Token* token_area_ = nullptr;
  const char* feature_area_ = nullptr;
  std::size_t token_count_ = 0;
  uint32_t version_ = 0;
  uint32_t dic_type_ = 0;
  uint32_t lex_size_ = 0;
  uint32_t l_size_ = 0;
  uint32_t r_size_ = 0;
  bool disposed_ = false;
};

}  // namespace Lexana::Core

#endif  // LEXANA_MECAB_DICTIONARY_H_
