/*
 * Instantiates the generic analyser templates once for the IPADIC node, matching the extern
 * declarations in the header so other files link to these copies. Create passes the base class's
 * Create a tagger allocator, the node allocator and the dictionary name "IpaDic".
 */
#include "mecab_ipadic_tagger.h"

namespace Lexana {
template class MeCabNodeBase<Specialized::MeCabIpaDicNode>;
template class MeCabPath<Specialized::MeCabIpaDicNode>;
template class MeCabLattice<Specialized::MeCabIpaDicNode>;
template class MeCabParseResult<Specialized::MeCabIpaDicNode>;
template class MeCabTaggerBase<Specialized::MeCabIpaDicNode>;
namespace Core {
template class Viterbi<Specialized::MeCabIpaDicNode>;
template void Tokenizer::Lookup(int32_t, const LookupText&, const MeCabParam&,
                                NodeSink<Specialized::MeCabIpaDicNode>&) const;
template Specialized::MeCabIpaDicNode* Tokenizer::Lookup(
    int32_t, const LookupText&, const MeCabParam&,
    MeCabLattice<Specialized::MeCabIpaDicNode>&) const;
}  // namespace Core
}  // namespace Lexana

namespace Lexana::Specialized {

std::unique_ptr<MeCabIpaDicTagger> MeCabIpaDicTagger::Create(
    std::optional<std::string> dic_dir,
    std::optional<std::vector<std::optional<std::string>>> user_dics) {
  // The base Create resolves the directories and opens the dictionaries; the two function pointers
  // let it build this tagger type and its nodes.
  return MeCabTaggerBase::Create<MeCabIpaDicTagger>(dic_dir, user_dics, &TaggerAllocator,
                                                    &MeCabIpaDicNode::NewIn, "IpaDic");
}

std::unique_ptr<MeCabIpaDicTagger> MeCabIpaDicTagger::TaggerAllocator() {
  // The constructor is private, so the object is made with new here instead of make_unique.
  return std::unique_ptr<MeCabIpaDicTagger>(new MeCabIpaDicTagger());
}

}  // namespace Lexana::Specialized
