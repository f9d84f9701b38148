/*
 * Joins with exactly one slash between the parts; an empty name, an empty dir or a leading slash
 * short-circuits.
 */
#include "path.h"

namespace Lexana::Core {

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (name.empty()) return std::string(dir);
  if (name.front() == '/' || dir.empty()) return std::string(name);
  std::string path(dir);
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace Lexana::Core
