// Makes AddressSanitizer report a read of a mapped file past its last byte. The rest of the
// file's last page reads as zeros, so such a read would otherwise go unnoticed.
//
//   Fuzz::MappedTail tail(base, length);   // after the file is mapped
//   ... reads ...                          // a read at base + length or later is reported
//   // `tail` must go before the mapping does: declare it after the object that owns the mapping.
//
// Without AddressSanitizer it does nothing. Thread safety: none needed; one per mapping.
#ifndef TAVEL_FUZZ_MAPPED_TAIL_H_
#define TAVEL_FUZZ_MAPPED_TAIL_H_

#include <cstddef>

namespace Fuzz {

class MappedTail {
 public:
  MappedTail(const void* file_begin, std::size_t file_length);
  ~MappedTail();
  MappedTail(const MappedTail&) = delete;  // clears its poison once
  MappedTail& operator=(const MappedTail&) = delete;

 private:
  const char* begin_ = nullptr;  // the first byte after the file
  std::size_t length_ = 0;       // up to the end of its page
};

}  // namespace Fuzz

#endif  // TAVEL_FUZZ_MAPPED_TAIL_H_
