#include "mapped_tail.h"

#include <sanitizer/asan_interface.h>
#include <unistd.h>

#include <cstdint>

namespace Fuzz {

MappedTail::MappedTail(const void* file_begin, std::size_t file_length) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto end = reinterpret_cast<std::uintptr_t>(file_begin) + file_length;
  begin_ = reinterpret_cast<const char*>(end);
  length_ = (page - end % page) % page;
  ASAN_POISON_MEMORY_REGION(begin_, length_);
}

// The pages go back to the system, and a later mapping there must read freely.
MappedTail::~MappedTail() { ASAN_UNPOISON_MEMORY_REGION(begin_, length_); }

}  // namespace Fuzz
