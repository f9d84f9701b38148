#include "body_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <utility>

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

// The charsets a client of this service plausibly sends, under their registered names and the
// aliases that browsers and common libraries use, with the name iconv knows them by; none other
// is read, so that no body arrives in an encoding that hides its text from filters (UTF-7) or
// multiplies it (TSCII). An empty name is UTF-8, read as it is.
constexpr std::pair<std::string_view, std::string_view> kCharsets[] = {
    {"utf-8", ""},
    {"utf8", ""},
    // Without a byte order mark, UTF-16 and UTF-32 are read as little-endian; a mark is obeyed.
    {"utf-16", "UTF-16"},
    {"utf16", "UTF-16"},
    {"utf-16le", "UTF-16LE"},
    {"utf16le", "UTF-16LE"},
    {"utf-16be", "UTF-16BE"},
    {"utf16be", "UTF-16BE"},
    {"utf-32", "UTF-32"},
    {"utf32", "UTF-32"},
    {"utf-32le", "UTF-32LE"},
    {"utf32le", "UTF-32LE"},
    {"utf-32be", "UTF-32BE"},
    {"utf32be", "UTF-32BE"},
    {"us-ascii", "ASCII"},
    {"ascii", "ASCII"},
    {"ansi_x3.4-1968", "ASCII"},
    {"iso-8859-1", "ISO-8859-1"},
    {"iso_8859-1", "ISO-8859-1"},
    {"iso8859-1", "ISO-8859-1"},
    {"latin1", "ISO-8859-1"},
    // glibc's strict SHIFT_JIS turns 0x5C into the yen sign; the web's labels mean CP932.
    {"shift_jis", "CP932"},
    {"shift-jis", "CP932"},
    {"sjis", "CP932"},
    {"x-sjis", "CP932"},
    {"ms_kanji", "CP932"},
    {"csshiftjis", "CP932"},
    {"windows-31j", "CP932"},
    {"cp932", "CP932"},
    {"ms932", "CP932"},
    {"euc-jp", "EUC-JP"},
    {"eucjp", "EUC-JP"},
    {"x-euc-jp", "EUC-JP"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"csiso2022jp", "ISO-2022-JP"},
};

}  // namespace

BodyEncoding BodyEncoding::FromCharset(std::optional<std::string_view> charset) {
  if (!charset) return BodyEncoding("");
  for (const auto& [label, iconv_name] : kCharsets) {
    // A C library without that converter knows no such encoding either.
    if (EqualsIgnoringCase(*charset, label) &&
        (iconv_name.empty() || OpenToUtf8(std::string(iconv_name)))) {
      return BodyEncoding(std::string(iconv_name));
    }
  }
  throw Lexana::InvalidOperationError(
      "Unable to read the request as JSON because the request content type charset '" +
      std::string(*charset) + "' is not a known encoding.");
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
