// The line conversion core: annotates lines with readings in round brackets, 漢字(かんじ), and
// counts the readings that stayed empty, "()".
//
//   std::vector<std::u16string> lines = {u"君の声", u""};
//   int32_t missing = Tavel::Core::Convert(lines, /*prefix=*/true, /*postfix=*/true,
//                                          /*lyric=*/true);
//   // lines[0] == u"君(きみ)の声(こえ)", missing == 0
//
// Around the converter it replaces variant kanji by their common forms first (PrefixFixes),
// keeps the line's whitespace in place, then repairs known misreadings (PostfixFixes) and puts
// in the readings customary in lyrics (LyricFixes), each table when its flag is set.
//
// A caller may give a CancellationToken: Convert() asks it before each line and gives up with
// an OperationCanceledError once it is cancelled, so that a request whose client has gone stops
// between lines.
//
// The first Convert() creates the one converter, which unpacks and opens the built-in
// dictionary; concurrent first calls wait for it. A failure of that build is passed on to the
// calls within a second after it; a later Convert() builds again, so the service heals once the
// cause is gone.
//
// Thread safety: every function may be called from any number of threads at once.
#ifndef TAVEL_CORE_H_
#define TAVEL_CORE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cancellation.h"

namespace Velko {
class VelkoConverter;
}  // namespace Velko

namespace Tavel {

// One fix-up: every occurrence of From becomes To.
struct FixPair {
  std::u16string_view From;
  std::u16string_view To;
};

class Core {
 public:
  Core() = delete;

  // A line of this many code units or more is long: its analysis takes tens of megabytes and a
  // good part of a second, so the heap is trimmed after it, and few such requests run at once.
  static constexpr std::size_t kLongLineUnits = 16 * 1024;

  static constexpr std::array<FixPair, 12> PrefixFixes{{
      {u"黑", u"黒"},
      {u"會", u"会"},
      {u"來", u"来"},
      {u"奧", u"奥"},
      {u"聲", u"声"},
      {u"屆", u"届"},
      {u"體", u"体"},
      {u"戀", u"恋"},
      {u"樓", u"楼"},
      {u"亂", u"乱"},
      {u"虛", u"虚"},
      {u"曬", u"晒"},
  }};

  static constexpr std::array<FixPair, 10> PostfixFixes{{
      {u"遙()か", u"遙(はる)か"},
      {u"変()わ", u"変(か)わ"},
      {u"前()", u"前(まえ)"},
      {u"孤(こ)獨()", u"孤獨(こどく)"},
      {u"失(しつ)くし", u"失(な)くし"},
      {u"僕(ぼく)等(とう)", u"僕等(ぼくら)"},
      {u"君(きみ)等(とう)", u"君等(きみら)"},
      {u"二(に)重(じゅう)に", u"二重(ふたえ)に"},
      {u"誤(あやま)摩(ま)化(か)", u"誤摩化(ごまか)"},
      {u"夜(よる)風(ふう)", u"夜風(よかぜ)"},
  }};

  static constexpr std::array<FixPair, 10> LyricFixes{{
      {u"一(いち)人(にん)", u"一人(ひとり)"},
      {u"二(に)人(にん)", u"二人(ふたり)"},
      {u"君(くん)", u"君(きみ)"},
      {u"時(じ)", u"時(とき)"},
      {u"色(しょく)", u"色(いろ)"},
      {u"心(しん)", u"心(こころ)"},
      {u"街(がい)", u"街(まち)"},
      {u"永久(えいきゅう)に", u"永久(とわ)に"},
      {u"身体(しんたい)", u"身体(からだ)"},
      {u"千(せん)切(き)", u"千切(ちぎ)"},
  }};

  // Converts the lines in place, one after another, and returns the number of "()" in them.
  // A failing line, or `cancel` found cancelled before a line, ends the call with its failure:
  // the lines before it are converted, the ones after it untouched.
  static int32_t Convert(std::vector<std::u16string>& lines, bool prefix, bool postfix, bool lyric,
                         const CancellationToken& cancel = {});

  // Applies the pairs of `table` in order, each to every non-overlapping occurrence of its key
  // in the buffer as the earlier pairs left it.
  static void Fix(std::u16string& buffer, std::span<const FixPair> table);

  // The number of non-overlapping occurrences of `sub` in `text`; 0 when either is empty.
  static int32_t CountSubString(std::u16string_view text, std::u16string_view sub);

 private:
  // The one converter, built on first use (again after a failure).
  static Velko::VelkoConverter& Converter();
};

}  // namespace Tavel

#endif  // TAVEL_CORE_H_
