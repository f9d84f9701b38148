#include "connector.h"

#include <algorithm>
#include <cstring>

#include "dictionary_format.h"
#include "errors.h"
#include "path.h"

namespace Lexana::Core {

void Connector::Open(const std::string& dic_dir) {
  const std::string path = JoinPath(dic_dir, "matrix.bin");
  const uint8_t* base = loader_.Invoke(path);
  // The mapping is at least one byte long; a file of fewer than four is measured below.
  Format::MatrixHeader header{};
  std::memcpy(&header, base, std::min<uint64_t>(sizeof header, loader_.FileLength()));
  l_size_ = header.l_size;
  r_size_ = header.r_size;
  if (loader_.FileLength() != Format::MatrixBinSize(l_size_, r_size_)) {
    throw InvalidDataError("File size is invalid. " + path);
  }
  // BOS and EOS have the context ids 0, which an empty matrix cannot price.
  if (l_size_ == 0 || r_size_ == 0) {
    throw InvalidDataError("the connection matrix has no entries. " + path);
  }
  matrix_ = reinterpret_cast<const int16_t*>(base + sizeof header);
}

void Connector::Dispose() {
  if (disposed_) return;
  loader_.Dispose();
  disposed_ = true;
}

}  // namespace Lexana::Core
