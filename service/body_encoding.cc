#include "body_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

#include "ascii_case.h"
#include "errors.h"
#include "json_contract.h"

namespace Tavel {
namespace {

struct IconvCloser {
  void operator()(iconv_t cd) const { iconv_close(cd); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

IconvHandle OpenToUtf8(const std::string& from) {
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  return IconvHandle(cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd);
}

}  // namespace

BodyEncoding BodyEncoding::FromCharset(std::optional<std::string_view> charset) {
  if (!charset || EqualsIgnoringCase(*charset, "utf-8")) return BodyEncoding("");
  std::string name = AsciiLowered(*charset);
  // glibc's strict SHIFT_JIS turns 0x5C into the yen sign; the web's label means CP932.
  if (name == "shift_jis" || name == "shift-jis" || name == "sjis") name = "CP932";
  // The empty name would mean the locale's charset and "//" suffixes change iconv's behaviour.
  if (name.empty() || name.find('/') != std::string::npos || !OpenToUtf8(name)) {
    throw Lexana::InvalidOperationError(
        "Unable to read the request as JSON because the request content type charset '" +
        std::string(*charset) + "' is not a known encoding.");
  }
  return BodyEncoding(std::move(name));
}

std::string BodyEncoding::ToUtf8(std::string body) const {
  if (IsUtf8()) return body;
  IconvHandle cd = OpenToUtf8(iconv_name_);
  std::string out(body.size() * 2 + 16, '\0');
  char* in_at = body.data();
  std::size_t in_left = body.size();
  std::size_t written = 0;
  for (;;) {
    char* out_at = out.data() + written;
    std::size_t out_left = out.size() - written;
    std::size_t result = iconv(cd.get(), &in_at, &in_left, &out_at, &out_left);
    written = out.size() - out_left;
    if (result != static_cast<std::size_t>(-1)) break;
    if (errno != E2BIG) {
      throw JsonError("The request body is not valid " + iconv_name_ + " text.");
    }
    out.resize(out.size() * 2);
  }
  out.resize(written);
  return out;
}

}  // namespace Tavel
