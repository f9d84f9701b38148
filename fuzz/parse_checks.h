// What every parse must give, whatever the text and whatever the dictionary.
//
//   Fuzz::CheckParse(*tagger, text);   // fails the run on a fault
//
// Thread safety: reads the tagger only; any number of threads may check at once.
#ifndef TAVEL_FUZZ_PARSE_CHECKS_H_
#define TAVEL_FUZZ_PARSE_CHECKS_H_

#include <string_view>

#include "mecab_ipadic_tagger.h"

namespace Fuzz {

// Parses the text. A text holding U+FFFF must fail with OutOfRangeError, and any other parse.
// The words tile the text in order: each begins where the one before it ended and skips only
// whitespace (by the tagger's character categories) before its non-empty surface; where the
// dictionary's encoding keeps every character, the surface is the text there (an unpaired
// surrogate read back as U+FFFD). After the last word only whitespace is left, or at least one
// lookup's reach of it. Every feature field of each word is read, and the text form of the first
// few.
void CheckParse(const Lexana::Specialized::MeCabIpaDicTagger& tagger, std::u16string_view text);

}  // namespace Fuzz

#endif  // TAVEL_FUZZ_PARSE_CHECKS_H_
