#include "velko_converter.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory_resource>
#include <utility>
#include <vector>

#include "division.h"
#include "mecab_ipadic_tagger.h"
#include "thread_pool.h"
#include "utilities.h"

namespace Velko {
namespace {

using Lexana::Specialized::MeCabIpaDicNode;
using Lexana::Specialized::MeCabIpaDicTagger;

Division MakeDivision(const MeCabIpaDicNode& node, RomajiSystem system,
                      std::pmr::memory_resource* arena) {
  return Division(node.Surface, node.GetFeatureAt(7), node.GetFeatureAt(8),
                  Utilities::GetTextType(node.Surface), system, arena);
}

// Every word is divided, with its romaji forms, before anything is written, whatever the script
// and layout; where that can change nothing but the time it takes, the pieces of the words are
// written straight away.
std::u16string ConvertSync(const MeCabIpaDicTagger& tagger, std::u16string_view text, To to,
                           Mode mode, RomajiSystem system, std::u16string_view open,
                           std::u16string_view close) {
  auto words = tagger.Parse(text);
  if (PieceWriter::Writes(to, mode, system)) {
    PieceWriter writer(to, mode, system, open, close, text.size());
    // The feature bytes of the words lie far apart in the dictionary: each is asked for a few
    // words ahead of its use.
    constexpr std::size_t kAhead = 6;
    for (std::size_t i = 0; i < std::min(kAhead, words.size()); ++i) {
      __builtin_prefetch(words[i].FeatureData);
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i + kAhead < words.size()) __builtin_prefetch(words[i + kAhead].FeatureData);
      const MeCabIpaDicNode& word = words[i];
      writer.Word(word.Surface, word.GetFeatureAt(7), word.GetFeatureAt(8));
    }
    return std::move(writer).Text();
  }
  // The divisions of a line live on the stack unless the line is long.
  std::byte buffer[32 * 1024];
  std::pmr::monotonic_buffer_resource arena(buffer, sizeof buffer);
  std::pmr::vector<Division> divisions(&arena);
  divisions.reserve(words.size());
  for (const MeCabIpaDicNode& word : words) {
    divisions.push_back(MakeDivision(word, system, &arena));
  }
  return WriteDivisions(divisions, to, mode, open, close);
}

}  // namespace

VelkoConverter::VelkoConverter(std::optional<std::string> dic_dir)
    : tagger_(MeCabIpaDicTagger::Create(std::move(dic_dir))) {}

VelkoConverter::~VelkoConverter() = default;

Task<std::u16string> VelkoConverter::Convert(std::u16string text, To to, Mode mode,
                                             RomajiSystem system, std::u16string open,
                                             std::u16string close) {
  try {
    // The work holds the tagger, so a converter may go while its conversions are queued.
    return ThreadPool::Shared().Submit([tagger = tagger_, text = std::move(text), to, mode, system,
                                        open = std::move(open), close = std::move(close)] {
      return ConvertSync(*tagger, text, to, mode, system, open, close);
    });
  } catch (...) {
    // Even a pool that cannot start reports through the task.
    return Task<std::u16string>([failure = std::current_exception()]() -> std::u16string {
      std::rethrow_exception(failure);
    });
  }
}

void VelkoConverter::Dispose() { tagger_->Dispose(); }

}  // namespace Velko
