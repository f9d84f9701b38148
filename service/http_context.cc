/*
 * Finds header values by name without regard to case, and replaces response headers so that each
 * name set appears once.
 */
#include "http_context.h"

#include "ascii_case.h"

namespace Tavel {
std::optional<std::string_view> FindHeader(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [header, value] : headers) {
    if (EqualsIgnoringCase(header, name)) return value;
  }
  return std::nullopt;
}

void HttpResponse::SetHeader(std::string name, std::string value) {
  // Removes every earlier header of that name, whatever its case, before appending the new one at
  // the end.
  std::erase_if(Headers,
                [&](const auto& header) { return EqualsIgnoringCase(header.first, name); });
  Headers.emplace_back(std::move(name), std::move(value));
}

}  // namespace Tavel
