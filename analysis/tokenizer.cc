#include "tokenizer.h"

#include "errors.h"
#include "path.h"
#include "str_utils.h"

namespace Lexana::Core {

void Tokenizer::Open(const std::string& dic_dir,
                     const std::vector<std::optional<std::string>>& user_dics) {
  property_.Open(dic_dir);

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
  const auto& names = property_.CategoryNames();
  unk_tokens_.resize(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string_view key = property_.CategoryNameAt(i);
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
    unk_tokens_[i].assign(first, first + Format::KeyTokenCount(value));
  }

  space_char_info_ = property_.GetCharInfo(u' ');
  encoding_ = system.Encoding();
}

void Tokenizer::CheckContextIds(uint32_t matrix_l_size, uint32_t matrix_r_size) const {
  for (const auto& dictionary : dictionaries_) {
    dictionary->CheckContextIds(matrix_l_size, matrix_r_size);
  }
  unk_dictionary_.CheckContextIds(matrix_l_size, matrix_r_size);
}

void Tokenizer::Dispose() {
  if (disposed_) return;
  for (const auto& dictionary : dictionaries_) dictionary->Dispose();
  unk_dictionary_.Dispose();
  disposed_ = true;
}

}  // namespace Lexana::Core
