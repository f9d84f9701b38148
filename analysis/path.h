// Joining a directory and a file name, as the dictionary files are found.
#ifndef LEXANA_PATH_H_
#define LEXANA_PATH_H_

#include <string>
#include <string_view>

namespace Lexana::Core {

// `dir` + "/" + `name`, without a second separator when `dir` ends in one; an absolute
// `name` is taken unchanged and an empty one gives `dir`.
std::string JoinPath(std::string_view dir, std::string_view name);

}  // namespace Lexana::Core

#endif  // LEXANA_PATH_H_
