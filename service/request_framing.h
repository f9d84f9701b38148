// How a request must be framed beyond what the HTTP parser itself checks: the heads that RFC 9112
// requires a server to refuse, and the bounds on what a chunked body makes a connection buffer
// besides its data (each chunk-size line, and the trailers, which share the head's limit).
//
//   Tavel::RequestFraming framing(32 * 1024);
//   if (framing.RefusesHead(raw_head, http11, headers)) ...;   // 400, and close the connection
//
// Thread safety: immutable.
#ifndef TAVEL_REQUEST_FRAMING_H_
#define TAVEL_REQUEST_FRAMING_H_

#include <cstddef>
#include <string_view>

#include "http_context.h"

namespace Tavel {

class RequestFraming {
 public:
  // A chunk's extensions longer than this are refused (400).
  static constexpr std::size_t kMaxChunkExtensionBytes = 4 * 1024;

  explicit RequestFraming(std::size_t max_head_bytes) : max_head_bytes_(max_head_bytes) {}

  // Whether a parsed head must be refused with 400 and its connection closed. `raw_head` is the
  // head as received, through its empty line. Refused: a folded or whitespace-preceded header
  // line; no Host in HTTP/1.1, or more than one; Transfer-Encoding in HTTP/1.0, beside
  // Content-Length, or naming any coding but one "chunked".
  static bool RefusesHead(std::string_view raw_head, bool http11, const HttpHeaders& headers);

  static bool ExtensionFits(std::string_view extensions) {
    return extensions.size() <= kMaxChunkExtensionBytes;
  }

  // Whether trailer fields of `trailer_bytes` (FieldBytes of each) fit beside a head of
  // `head_bytes` within the head limit.
  bool TrailersFit(std::size_t head_bytes, std::size_t trailer_bytes) const {
    return head_bytes + trailer_bytes <= max_head_bytes_;
  }
  static std::size_t FieldBytes(std::string_view name, std::string_view value) {
    return name.size() + value.size() + 4;  // ": " and CRLF
  }

  // What a connection's read buffer may hold: one head, or what a chunked body leaves there
  // between reads (one chunk-size line, or the trailers).
  std::size_t ReadBufferBytes() const { return max_head_bytes_; }

  // Whether the unparsed bytes of a chunked body that filled the read buffer are trailers (431),
  // rather than one unfinished chunk-size line (400): the parser holds a complete line back only
  // when it is the last chunk's, waiting for the trailers after it.
  static bool PendingAreTrailers(std::string_view pending);

 private:
  std::size_t max_head_bytes_;
};

}  // namespace Tavel

#endif  // TAVEL_REQUEST_FRAMING_H_
