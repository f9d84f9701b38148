// A read-only look into the bytes of a compiled dictionary file (sys.dic, unk.dic), for the
// compiler's report and for tests of compiled files:
//
//   DictionaryView view(bytes);  // an InvalidDataError when the areas do not add up
//   int32_t value = view.Trie().ExactMatchSearch(key, length);
//   std::string_view feature = view.Feature(view.Tokens()[Format::KeyTokenIndex(value)]);
//
// The view points into `bytes`, which must outlive it. Safe for concurrent reads.
#ifndef TAVEL_TOOLS_DICTIONARY_VIEW_H_
#define TAVEL_TOOLS_DICTIONARY_VIEW_H_

#include <span>
#include <string_view>

#include "dictionary_format.h"
#include "double_array.h"

namespace Lexana::Compiler {

namespace Format = Core::Format;

class DictionaryView {
 public:
  // Checks the magic, the version, that the three areas fill the file exactly, and that the
  // token area is a whole number of tokens.
  explicit DictionaryView(std::string_view bytes);

  const Format::DictionaryHeader& Header() const { return header_; }
  const Core::DoubleArray& Trie() const { return trie_; }
  std::span<const Core::Token> Tokens() const { return tokens_; }
  std::string_view Features() const { return features_; }
  // The NUL-terminated feature string of `token`, without its NUL.
  std::string_view Feature(const Core::Token& token) const;

 private:
  Format::DictionaryHeader header_;
  Core::DoubleArray trie_;
  std::span<const Core::Token> tokens_;
  std::string_view features_;
};

}  // namespace Lexana::Compiler

#endif  // TAVEL_TOOLS_DICTIONARY_VIEW_H_
