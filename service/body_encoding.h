// The text encoding of a request body, chosen by the charset of its Content-Type, and the
// conversion of the body to UTF-8 (glibc iconv).
//
//   Tavel::BodyEncoding encoding = Tavel::BodyEncoding::FromCharset("utf-16");  // may throw
//   std::string utf8 = encoding.ToUtf8(body);                                   // may throw
//
// Thread safety: a BodyEncoding is immutable; each ToUtf8() opens its own converter.
#ifndef TAVEL_BODY_ENCODING_H_
#define TAVEL_BODY_ENCODING_H_

#include <optional>
#include <string>
#include <string_view>

namespace Tavel {

class BodyEncoding {
 public:
  // None, "utf-8" or "utf8" (in any case): UTF-8, read as it is. UTF-16 and UTF-32 (either byte
  // order, with or without a byte order mark), US-ASCII, ISO-8859-1, Shift_JIS (read as CP932),
  // EUC-JP and ISO-2022-JP under their usual names: that encoding. Throws
  // Lexana::InvalidOperationError for any other name, as for one that names no encoding.
  static BodyEncoding FromCharset(std::optional<std::string_view> charset);

  bool IsUtf8() const { return iconv_name_.empty(); }

  // The body as UTF-8. Throws JsonError when the bytes are not valid in the encoding, since such
  // a body cannot be read as JSON text.
  std::string ToUtf8(std::string body) const;

 private:
  explicit BodyEncoding(std::string iconv_name) : iconv_name_(std::move(iconv_name)) {}

  std::string iconv_name_;  // empty for UTF-8
};

}  // namespace Tavel

#endif  // TAVEL_BODY_ENCODING_H_
