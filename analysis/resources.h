// Named resources built into the program. The analysis library carries the dictionary
// archive "Lexana.dict.IpaDic.zip"; it is read as bytes, without any file.
#ifndef LEXANA_RESOURCES_H_
#define LEXANA_RESOURCES_H_

#include <cstddef>
#include <span>
#include <string_view>

namespace Lexana {

inline constexpr std::string_view kBuiltInArchiveName = "Lexana.dict.IpaDic.zip";

// The bytes of the named resource; empty when the program carries no such resource.
std::span<const std::byte> GetResource(std::string_view name);

}  // namespace Lexana

#endif  // LEXANA_RESOURCES_H_
