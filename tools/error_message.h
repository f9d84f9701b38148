// For tests of the compiler: the message of the InvalidDataError that an action throws.
#ifndef TAVEL_TOOLS_ERROR_MESSAGE_H_
#define TAVEL_TOOLS_ERROR_MESSAGE_H_

#include <string>

#include "errors.h"

namespace Lexana::Compiler {

// The message, or "(accepted)" when `action` throws nothing.
template <typename Action>
std::string InvalidDataMessage(Action&& action) {
  try {
    action();
  } catch (const InvalidDataError& error) {
    return error.what();
  }
  return "(accepted)";
}

}  // namespace Lexana::Compiler

#endif  // TAVEL_TOOLS_ERROR_MESSAGE_H_
