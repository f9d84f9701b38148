/*
 * Renders the five fields packed in a CharInfo as bracketed text, with both flags spelled True or
 * False.
 */
#include "char_info.h"

namespace Lexana::Core {

std::string CharInfo::ToString() const {
  return "[Type:" + std::to_string(Type()) + "][DefaultType:" + std::to_string(DefaultType()) +
         "][Length:" + std::to_string(Length()) + "][Group:" + (Group() ? "True" : "False") +
         "][Invoke:" + (Invoke() ? "True" : "False") + "]";
}

}  // namespace Lexana::Core
