// The category record of one UTF-16 code unit, as char.bin stores it.
#ifndef LEXANA_CHAR_INFO_H_
#define LEXANA_CHAR_INFO_H_

#include <cstdint>
#include <string>

namespace Lexana::Core {

// Bits 0-17 Type (set of categories), 18-25 DefaultType, 26-29 Length, 30 Group, 31 Invoke.
class CharInfo {
 public:
  constexpr CharInfo() = default;
  constexpr explicit CharInfo(uint32_t bits) : bits_(bits) {}
  static constexpr CharInfo Make(uint32_t type, uint32_t default_type, uint32_t length, bool group,
                                 bool invoke) {
    return CharInfo((type & 0x3FFFFu) | ((default_type & 0xFFu) << 18) | ((length & 0xFu) << 26) |
                    (static_cast<uint32_t>(group) << 30) | (static_cast<uint32_t>(invoke) << 31));
  }

  constexpr uint32_t Bits() const { return bits_; }
  constexpr uint32_t Type() const { return bits_ & 0x3FFFFu; }
  constexpr uint32_t DefaultType() const { return (bits_ >> 18) & 0xFFu; }
  constexpr uint32_t Length() const { return (bits_ >> 26) & 0xFu; }
  constexpr bool Group() const { return (bits_ >> 30) & 1u; }
  constexpr bool Invoke() const { return (bits_ >> 31) & 1u; }

  // True when the two records share a category.
  constexpr bool IsKindOf(CharInfo other) const { return (Type() & other.Type()) != 0; }

  // "[Type:..][DefaultType:..][Length:..][Group:True|False][Invoke:True|False]".
  std::string ToString() const;

  friend constexpr bool operator==(CharInfo, CharInfo) = default;

 private:
  uint32_t bits_ = 0;
};
static_assert(sizeof(CharInfo) == 4);

}  // namespace Lexana::Core

#endif  // LEXANA_CHAR_INFO_H_
