/*
 * Opens the dictionaries, numbers all their tokens as one 32-bit TokenRef space, and maps refs
 * back to tokens. Open fills token_ref_base_ with running token counts in this order: system, user
 * dictionaries, unk.dic, then the end. ResolveToken and MatchLength search that table. Open also
 * copies each category's unknown-word tokens out of unk.dic and gathers the file mappings into
 * files_, which Dispose marks closed.
 */
#include "tokenizer.h"

#include <memory>

#include "errors.h"
#include "path.h"
#include "str_utils.h"

namespace Lexana::Core {

void Tokenizer::Open(const std::string& dic_dir,
                     const std::vector<std::optional<std::string>>& user_dics) {
  property_.Open(dic_dir);

  // One slot more than the user names: index 0 holds sys.dic, index i + 1 the i-th user
  // dictionary.
  for (std::size_t i = 0; i <= user_dics.size(); ++i) {
    dictionaries_.push_back(std::make_unique<MeCabDictionary>());
  }
  MeCabDictionary& system = *dictionaries_[0];
  system.Open(JoinPath(dic_dir, "sys.dic"));
  if (system.DicType() != Format::kSystemDictionary) {
    throw InvalidDataError("not a system dictionary. " + system.FileName());
  }
  for (std::size_t i = 0; i < user_dics.size(); ++i) {
    if (!user_dics[i]) throw ArgumentNullError("path2");
    MeCabDictionary& user = *dictionaries_[i + 1];
    user.Open(JoinPath(dic_dir, *user_dics[i]));
    if (user.DicType() != Format::kUserDictionary) {
      throw InvalidDataError("not a user dictionary. " + user.FileName());
    }
    // A user dictionary must match sys.dic, because the text is encoded once with the system
    // dictionary's encoding and then searched in every dictionary.
    if (user.Version() != system.Version() || user.LSize() != system.LSize() ||
        user.RSize() != system.RSize() ||
        user.Encoding()->CodePage() != system.Encoding()->CodePage()) {
      throw InvalidDataError("incompatible dictionary. " + user.FileName());
    }
  }

  unk_dictionary_.Open(JoinPath(dic_dir, "unk.dic"));
  if (unk_dictionary_.DicType() != Format::kUnknownDictionary) {
    throw InvalidDataError("not a unk dictionary. unk.dic");
  }
  // Every token of every dictionary has a TokenRef of 32 bits.
  token_ref_base_.assign(1, 0);
  // Summed in 64 bits for the check below; LexSize 100 and 20 with unk 5 give bases {0, 100, 120,
  // 125}.
  uint64_t token_count = 0;
  for (const auto& dictionary : dictionaries_) {
    token_count += dictionary->LexSize();
    token_ref_base_.push_back(static_cast<TokenRef>(token_count));
  }
  token_count += unk_dictionary_.LexSize();
  if (token_count > UINT32_MAX) {
    throw InvalidDataError("the dictionaries hold more than 2^32 - 1 tokens together. " +
                           unk_dictionary_.FileName());
  }
  token_ref_base_.push_back(static_cast<TokenRef>(token_count));
  // Unknown-word refs start after the last user dictionary's: 120 in the example above.
  const TokenRef unk_base = token_ref_base_[dictionaries_.size()];

  const auto& names = property_.CategoryNames();
  unk_tokens_.resize(names.size());
  unk_token_ref_.resize(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string_view key = property_.CategoryNameAt(i);
    // Keyed by category name; the value packs the first index and the count of that category's
    // tokens.
    int32_t value = unk_dictionary_.DoubleArray().ExactMatchSearch(
        reinterpret_cast<const uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (value == -1) {
      std::u16string name = system.Encoding()->GetString(key.data(), key.size());
      std::vector<uint8_t> name_utf8;
      Encoding::Utf8().GetBytes(name, name_utf8);
      throw InvalidDataError(
          "cannot find UNK category: " + std::string(name_utf8.begin(), name_utf8.end()) + " " +
          unk_dictionary_.FileName());
    }
    const Token* first = unk_dictionary_.TokenArea() + Format::KeyTokenIndex(value);
    // Copied, so UnkTokens() is held by the tokenizer itself.
    unk_tokens_[i].assign(first, first + Format::KeyTokenCount(value));
    unk_token_ref_[i] = unk_base + Format::KeyTokenIndex(value);
  }

  space_char_info_ = property_.GetCharInfo(u' ');
  encoding_ = system.Encoding();

  // One mapping per dictionary in the order of dictionaries_, with unk.dic's last.
  files_ = std::make_shared<DictionaryFiles>();
  for (const auto& dictionary : dictionaries_) files_->mappings.push_back(dictionary->Mapping());
  files_->mappings.push_back(unk_dictionary_.Mapping());
}

void Tokenizer::CheckContextIds(uint32_t matrix_l_size, uint32_t matrix_r_size) const {
  for (const auto& dictionary : dictionaries_) {
    dictionary->CheckContextIds(matrix_l_size, matrix_r_size);
  }
  unk_dictionary_.CheckContextIds(matrix_l_size, matrix_r_size);
}

// The first dictionary whose next base exceeds ref owns it: with bases {0, 100, 120, 125}, ref 105
// is token 5 of the user dictionary and ref 122 is token 2 of unk.dic.
Tokenizer::ResolvedToken Tokenizer::ResolveToken(TokenRef ref) const {
  for (std::size_t d = 0; d < dictionaries_.size(); ++d) {
    if (ref < token_ref_base_[d + 1]) {
      const MeCabDictionary& dictionary = *dictionaries_[d];
      return {dictionary.TokenArea() + (ref - token_ref_base_[d]), dictionary.FeatureArea(),
              MeCabNodeStat::Known, &dictionary};
    }
  }
  return {unk_dictionary_.TokenArea() + (ref - token_ref_base_[dictionaries_.size()]),
          unk_dictionary_.FeatureArea(), MeCabNodeStat::Unknown, nullptr};
}

int32_t Tokenizer::MatchLength(TokenRef ref, const LookupText& text, int32_t offset,
                               int32_t units) const {
  const ResolvedToken resolved = ResolveToken(ref);
  // ref must name a known word; an unknown word's token has no dictionary here.
  const uint32_t index = static_cast<uint32_t>(resolved.token - resolved.dictionary->TokenArea());
  PrefixMatch matches[kPrefixMatchLimit];
  const int32_t count =
      std::min(resolved.dictionary->DoubleArray().CommonPrefixSearch(
                   text.bytes + offset, text.byte_count - offset, matches, kPrefixMatchLimit),
               kPrefixMatchLimit);
  std::vector<char16_t> chars;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t first = Format::KeyTokenIndex(matches[i].Value);
    // Only matches whose token range holds this token count; the first of them that decodes to
    // units code units gives the length.
    if (index < first || index >= first + Format::KeyTokenCount(matches[i].Value)) continue;
    chars.resize(Encoding::MaxCharCount(matches[i].Length));
    if (encoding_->GetChars(text.bytes + offset, matches[i].Length, chars.data()) ==
        static_cast<std::size_t>(units)) {
      return matches[i].Length;
    }
  }
  throw InvalidOperationError("no dictionary match makes the word of token " + std::to_string(ref));
}

// A second call returns at once; Close marks files_ closed for parses that still hold them.
void Tokenizer::Dispose() {
  if (disposed_) return;
  for (const auto& dictionary : dictionaries_) dictionary->Dispose();
  unk_dictionary_.Dispose();
  Close();
  disposed_ = true;
}

}  // namespace Lexana::Core
