#include "resources.h"

#include <cstdint>

// Defined by the assembler file that embeds the archive (data/).
extern "C" const unsigned char lexana_dict_ipadic_zip_start[];
extern "C" const uint64_t lexana_dict_ipadic_zip_size;

namespace Lexana {

std::span<const std::byte> GetResource(std::string_view name) {
  if (name != kBuiltInArchiveName) return {};
  return {reinterpret_cast<const std::byte*>(lexana_dict_ipadic_zip_start),
          static_cast<std::size_t>(lexana_dict_ipadic_zip_size)};
}

}  // namespace Lexana
