// The connection cost matrix, mapped read-only from matrix.bin.
//
//   Connector connector;
//   connector.Open("/dir");                       // maps /dir/matrix.bin
//   int32_t cost = connector.Cost(left, right);   // left.RCAttr, right.LCAttr
//
// Open runs once, on one thread; afterwards any number of threads may ask for costs at
// once. Callers keep every context id below the matrix's sizes (the tagger checks each
// dictionary's tokens at start-up), so a cost is one read without a bounds test.
#ifndef LEXANA_CONNECTOR_H_
#define LEXANA_CONNECTOR_H_

#include <cstdint>
#include <string>

#include "memory_mapped_file_loader.h"

namespace Lexana::Core {

class Connector {
 public:
  // Maps matrix.bin of the directory; InvalidDataError "File size is invalid. " + path
  // when its length is not 4 + 2 * LSize * RSize.
  void Open(const std::string& dic_dir);

  // The cost of `left` followed by `right`: entry LSize * right.LCAttr + left.RCAttr.
  template <class TNode>
  int32_t Cost(const TNode& left, const TNode& right) const {
    return Row(right.LCAttr)[left.RCAttr];
  }
  // The costs of every left context before a right node with this left context id.
  const int16_t* Row(uint16_t right_lc_attr) const {
    return matrix_ + static_cast<std::size_t>(l_size_) * right_lc_attr;
  }

  uint16_t LSize() const { return l_size_; }
  uint16_t RSize() const { return r_size_; }

  // Unmaps the matrix, once.
  void Dispose();

 private:
  MemoryMappedFileLoader loader_;
  const int16_t* matrix_ = nullptr;
  uint16_t l_size_ = 0;
  uint16_t r_size_ = 0;
  bool disposed_ = false;
};

}  // namespace Lexana::Core

#endif  // LEXANA_CONNECTOR_H_
