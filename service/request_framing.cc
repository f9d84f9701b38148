#include "request_framing.h"

#include "ascii_case.h"

namespace Tavel {
namespace {

constexpr std::string_view kWhitespace = " \t";

std::string_view Trimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhitespace) + 1 - first);
}

// Obsolete line folding, or whitespace before the first field: a line that begins with a blank.
bool HasWhitespacePrecededLine(std::string_view raw_head) {
  for (std::size_t at = raw_head.find("\r\n"); at != std::string_view::npos;
       at = raw_head.find("\r\n", at + 2)) {
    if (at + 2 < raw_head.size() && kWhitespace.find(raw_head[at + 2]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// Whether the Transfer-Encoding fields together name exactly one coding, "chunked": any other
// coding, or chunked not last, leaves the body's length unknown.
bool OnlyChunked(const HttpHeaders& headers) {
  int codings = 0;
  bool chunked = false;
  for (const auto& [name, value] : headers) {
    if (!EqualsIgnoringCase(name, "Transfer-Encoding")) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      std::size_t comma = rest.find(',');
      std::string_view coding = Trimmed(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (coding.empty()) continue;  // empty list elements do not count
      ++codings;
      chunked = EqualsIgnoringCase(coding, "chunked");
    }
  }
  return codings == 1 && chunked;
}

}  // namespace

bool RequestFraming::RefusesHead(std::string_view raw_head, bool http11,
                                 const HttpHeaders& headers) {
  if (HasWhitespacePrecededLine(raw_head)) return true;
  int hosts = 0;
  bool transfer_encoding = false;
  bool content_length = false;
  for (const auto& [name, value] : headers) {
    hosts += EqualsIgnoringCase(name, "Host");
    transfer_encoding |= EqualsIgnoringCase(name, "Transfer-Encoding");
    content_length |= EqualsIgnoringCase(name, "Content-Length");
  }
  if (hosts > 1 || (http11 && hosts == 0)) return true;
  if (!transfer_encoding) return false;
  return !http11 || content_length || !OnlyChunked(headers);
}

bool RequestFraming::PendingAreTrailers(std::string_view pending) {
  // The CRLF that ends the previous chunk's data is parsed with the next line.
  if (pending.starts_with("\r\n")) pending.remove_prefix(2);
  return pending.find("\r\n") != std::string_view::npos;
}

}  // namespace Tavel
