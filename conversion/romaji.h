// Romaji (Latin letters) for kana text, by one of three romanisation systems.
//
//   std::u16string romaji = Velko::Utilities::ToRawRomaji(u"しんぶん",
//   Velko::RomajiSystem::Hepburn);
//   // romaji == u"shimbun"
//
// Whatever the system's table does not know passes through unchanged, so any text is accepted.
// ゔ, alone or with a small vowel, is read as ヴ (Hepburn vu, va; Passport b; Nippon has no
// such rows and keeps it).
// The tables are built once, on first use, and only read afterwards: every function here may be
// called from any number of threads at once.
#ifndef VELKO_ROMAJI_H_
#define VELKO_ROMAJI_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace Velko {

enum class RomajiSystem : int32_t {
  Nippon = 0,    // Nippon-shiki: si, tu, kon'ya, long vowels with a circumflex
  Passport = 1,  // Hepburn as on passports: shi, tsu, konya, long vowels dropped
  Hepburn = 2,   // Hepburn: shi, tsu, kon'ya, long vowels with a macron
};

namespace Utilities {

// The romaji of `text` by `system`. Throws Lexana::KeyNotFoundError for a system outside the
// three members when `text` is not empty.
std::u16string ToRawRomaji(std::u16string_view text, RomajiSystem system);

}  // namespace Utilities
}  // namespace Velko

#endif  // VELKO_ROMAJI_H_
