// The reading converter: turns Japanese text into hiragana, katakana or romaji, in one of four
// layouts, with each word's reading aligned to its kanji and kana.
//
//   Velko::VelkoConverter converter;   // the built-in dictionary
//   std::u16string line = converter
//       .Convert(u"漢字を読む", Velko::To::Hiragana, Velko::Mode::Okurigana,
//                Velko::RomajiSystem::Hepburn, u"(", u")")
//       .Get();                        // u"漢字(かんじ)を読(よ)む"
//
// Convert() returns at once; the conversion runs on the shared thread pool (or inline on the
// thread that waits for it before a worker has started it). Every failure of a conversion (a
// disposed tagger, a romaji system outside its members, a text the analyser refuses) reaches the
// caller through the task, never from Convert() itself. A script or layout outside its members
// gives the empty text.
//
// Thread safety: Convert() may be called on one converter from any number of threads at once.
// Dispose() is not synchronised with conversions: call it when none is running. Conversions
// started after Dispose() fail with the tagger's Lexana::ObjectDisposedError. Destroying the
// converter while conversions are still queued is safe: they keep the tagger alive.
#ifndef VELKO_VELKO_CONVERTER_H_
#define VELKO_VELKO_CONVERTER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "layout.h"
#include "romaji.h"
#include "task.h"

namespace Lexana::Specialized {
class MeCabIpaDicTagger;
}  // namespace Lexana::Specialized

namespace Velko {

class VelkoConverter {
 public:
  // Opens the dictionary in `dic_dir`; none or a blank one means the built-in dictionary.
  // Passes on the tagger's failure to open the dictionary.
  explicit VelkoConverter(std::optional<std::string> dic_dir = std::nullopt);
  ~VelkoConverter();
  // One converter owns one tagger.
  VelkoConverter(const VelkoConverter&) = delete;
  VelkoConverter& operator=(const VelkoConverter&) = delete;

  // Converts `text`; `open` and `close` enclose the readings of the okurigana layout and of the
  // <rp> elements of the furigana layout. `system` is used by the okurigana and furigana
  // layouts; romaji of whole words is always Hepburn. Never throws.
  Task<std::u16string> Convert(std::u16string text, To to, Mode mode, RomajiSystem system,
                               std::u16string open, std::u16string close);

  // Releases the tagger; passed on every time, the tagger acts once.
  void Dispose();

 private:
  std::shared_ptr<Lexana::Specialized::MeCabIpaDicTagger> tagger_;
};

}  // namespace Velko

#endif  // VELKO_VELKO_CONVERTER_H_
