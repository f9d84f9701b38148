// The media type of a Content-Type header and the test for JSON media types.
//
//   std::optional<Tavel::MediaType> type =
//       Tavel::ParseMediaType("application/json; charset=utf-8");
//   bool json = type && Tavel::IsJsonMediaType(*type);   // true
//   std::string charset = *type->Charset;                 // "utf-8"
//
// Thread safety: stateless; call from any thread.
#ifndef TAVEL_MEDIA_TYPE_H_
#define TAVEL_MEDIA_TYPE_H_

#include <optional>
#include <string>
#include <string_view>

namespace Tavel {

struct MediaType {
  std::string Type;                    // lower case
  std::string Subtype;                 // lower case
  std::optional<std::string> Charset;  // the first charset parameter, unquoted, as given
};

// Parses `type "/" subtype *( OWS ";" OWS [ name "=" ( token / quoted-string ) ] )`; none when
// the value is not of that form.
std::optional<MediaType> ParseMediaType(std::string_view value);

// application/json, or an application type with the structured-syntax suffix +json.
bool IsJsonMediaType(const MediaType& type);

}  // namespace Tavel

#endif  // TAVEL_MEDIA_TYPE_H_
