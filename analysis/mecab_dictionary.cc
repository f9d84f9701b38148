#include "mecab_dictionary.h"

#include <cstring>
#include <stdexcept>

#include "errors.h"
#include "str_utils.h"

namespace Lexana::Core {

void MeCabDictionary::Open(const std::string& path) {
  file_name_ = path;
  const uint8_t* base = loader_->Invoke(path);
  const uint64_t length = loader_->FileLength();

  // A file shorter than its header cannot carry the length its Magic must state.
  if (length < Format::kHeaderSize) {
    throw InvalidDataError("dictionary file is broken. " + path);
  }
  Format::DictionaryHeader header;
  std::memcpy(&header, base, sizeof header);
  if (length != (header.magic ^ Format::kMagicXor)) {
    throw InvalidDataError("dictionary file is broken. " + path);
  }
  version_ = header.version;
  if (version_ != Format::kVersion) {
    throw InvalidDataError("incompatible version dictionaly. " + path);
  }
  dic_type_ = header.dic_type;
  lex_size_ = header.lex_size;
  l_size_ = header.l_size;
  r_size_ = header.r_size;

  if (std::memchr(header.char_set, '\0', sizeof header.char_set) == nullptr) {
    Broken("its character-set name has no NUL");
  }
  std::string char_set(header.char_set,
                       static_cast<std::size_t>(StrUtils::GetLength(header.char_set)));
  for (char& c : char_set) {
    if (static_cast<unsigned char>(c) > 0x7F) c = '?';
  }
  encoding_ = Core::Encoding::FromName(std::string_view(char_set));
  if (encoding_ == nullptr) {
    throw std::runtime_error("not supported encoding dictionary. " + char_set + " " + path);
  }
  // Features are read as NUL-ended byte strings and category names matched as ASCII bytes.
  if (!encoding_->IsAsciiCompatible()) {
    throw std::runtime_error("not supported encoding dictionary. " + char_set + " " + path +
                             " (features are NUL-ended byte strings, which a charset of 16- or "
                             "32-bit units cannot hold)");
  }

  // The header's areas must lie inside the file and fit what reads them, so that no
  // search, token or feature read ever leaves the mapping.
  const uint64_t areas =
      uint64_t{Format::kHeaderSize} + header.d_size + header.t_size + header.f_size;
  if (areas > length) {
    Broken("its areas end at byte " + std::to_string(areas) + ", past its end");
  }
  if (header.t_size % sizeof(Token) != 0) {
    Broken("its token area is not a whole number of tokens");
  }
  double_array_.Set(reinterpret_cast<const Format::DoubleArrayUnit*>(base + Format::kHeaderSize),
                    header.d_size);
  token_area_ = reinterpret_cast<const Token*>(base + Format::kHeaderSize + header.d_size);
  feature_area_ =
      reinterpret_cast<const char*>(base + Format::kHeaderSize + header.d_size + header.t_size);
  token_count_ = header.t_size / sizeof(Token);

  if (std::string fault = double_array_.Validate(static_cast<uint32_t>(token_count_));
      !fault.empty()) {
    Broken(fault);
  }
  // Words of no text would break the promise that every word has a surface, and the
  // search connects only words that end after their start.
  if (double_array_.ExactMatchSearch(nullptr, 0) != -1) Broken("it has a key of no bytes");
  if (token_count_ > 0 && (header.f_size == 0 || feature_area_[header.f_size - 1] != '\0')) {
    Broken("its feature area does not end with a NUL");
  }
  for (std::size_t i = 0; i < token_count_; ++i) {
    if (token_area_[i].Feature >= header.f_size) {
      Broken("token " + std::to_string(i) + " has its feature outside the feature area");
    }
  }
}

void MeCabDictionary::CheckContextIds(uint32_t matrix_l_size, uint32_t matrix_r_size) const {
  for (std::size_t i = 0; i < token_count_; ++i) {
    const Token& token = token_area_[i];
    if (token.LcAttr >= matrix_r_size || token.RcAttr >= matrix_l_size) {
      Broken("token " + std::to_string(i) + " has the context ids " + std::to_string(token.LcAttr) +
             " and " + std::to_string(token.RcAttr) + ", outside the connection matrix of " +
             std::to_string(matrix_l_size) + " x " + std::to_string(matrix_r_size));
    }
  }
}

void MeCabDictionary::Dispose() {
  if (disposed_) return;
  loader_.reset();
  disposed_ = true;
}

void MeCabDictionary::Broken(const std::string& detail) const {
  throw InvalidDataError("dictionary file is broken. " + file_name_ + " (" + detail + ")");
}

}  // namespace Lexana::Core
