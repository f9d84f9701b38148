// The IPADIC analyser: the tagger and node over the built-in IPADIC dictionary.
//
//   auto tagger = Lexana::Specialized::MeCabIpaDicTagger::Create();  // built-in dictionary
//   Lexana::MeCabParseResult<MeCabIpaDicNode> words = tagger->Parse(u"漢字を読む");
//   for (MeCabIpaDicNode& word : words) {
//     std::u16string_view surface = word.Surface;       // never empty
//     std::u16string_view reading = word.GetFeatureAt(7);  // katakana; empty for unknown words
//   }
//
// Parse is safe to call from any number of threads at once on one tagger; each result
// and its nodes are then used by one thread at a time. A disposed tagger's Parse throws
// ObjectDisposedError naming "Lexana.Specialized.MeCabIpaDicTagger".
#ifndef LEXANA_MECAB_IPADIC_TAGGER_H_
#define LEXANA_MECAB_IPADIC_TAGGER_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mecab_lattice.h"
#include "mecab_node.h"
#include "mecab_parse_result.h"
#include "mecab_path.h"
#include "mecab_tagger_base.h"
#include "viterbi.h"

namespace Lexana::Specialized {

// One word of an IPADIC analysis. Feature fields: 0-3 part of speech and its
// subdivisions, 4 conjugation type, 5 conjugation form, 6 base form, 7 reading,
// 8 pronunciation (unknown words have fields 0 to 6 only).
class MeCabIpaDicNode : public MeCabNodeBase<MeCabIpaDicNode> {};

class MeCabIpaDicTagger : public MeCabTaggerBase<MeCabIpaDicNode> {
 public:
  // A tagger over `dic_dir` (none, empty or blank: the built-in dictionary) and the
  // user dictionaries named in `user_dics` (joined with the directory).
  static std::unique_ptr<MeCabIpaDicTagger> Create(
      std::optional<std::string> dic_dir = std::nullopt,
      std::optional<std::vector<std::optional<std::string>>> user_dics = std::nullopt);

 private:
  MeCabIpaDicTagger() : MeCabTaggerBase("Lexana.Specialized.MeCabIpaDicTagger") {}
  static std::unique_ptr<MeCabIpaDicTagger> TaggerAllocator();
};

}  // namespace Lexana::Specialized

namespace Lexana {
extern template class MeCabNodeBase<Specialized::MeCabIpaDicNode>;
extern template class MeCabPath<Specialized::MeCabIpaDicNode>;
extern template class MeCabLattice<Specialized::MeCabIpaDicNode>;
extern template class MeCabParseResult<Specialized::MeCabIpaDicNode>;
extern template class MeCabTaggerBase<Specialized::MeCabIpaDicNode>;
namespace Core {
extern template class Viterbi<Specialized::MeCabIpaDicNode>;
extern template void Tokenizer::Lookup(int32_t, const LookupText&, const MeCabParam&,
                                       NodeSink<Specialized::MeCabIpaDicNode>&) const;
extern template Specialized::MeCabIpaDicNode* Tokenizer::Lookup(
    int32_t, const LookupText&, const MeCabParam&,
    MeCabLattice<Specialized::MeCabIpaDicNode>&) const;
}  // namespace Core
}  // namespace Lexana

#endif  // LEXANA_MECAB_IPADIC_TAGGER_H_
