/*
 * Parses a Content-Type value with a cursor that only moves forward: first the type and subtype,
 * then each parameter after a semicolon, keeping only the first charset.
 */
#include "media_type.h"

#include "ascii_case.h"

namespace Tavel {
namespace {

// The token characters of HTTP: digits, letters and these symbols.
bool IsTokenChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Reads the text of the grammar one piece at a time.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool AtEnd() const { return at_ == text_.size(); }

  void SkipSpace() {
    while (!AtEnd() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }

  bool Take(char c) {
    if (AtEnd() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  // Returns an empty view when the cursor is not at a token character; callers test for that.
  std::string_view Token() {
    std::size_t start = at_;
    while (!AtEnd() && IsTokenChar(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }

  // A quoted string without its quotes and escapes; none when it is not closed.
  std::optional<std::string> Quoted() {
    std::string out;
    ++at_;  // the opening quotation mark
    while (!AtEnd()) {
      char c = text_[at_++];
      if (c == '"') return out;
      if (c == '\\') {
        if (AtEnd()) return std::nullopt;
        c = text_[at_++];
      }
      out += c;
    }
    return std::nullopt;
  }

  bool AtQuote() const { return !AtEnd() && text_[at_] == '"'; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<MediaType> ParseMediaType(std::string_view value) {
  Cursor cursor(value);
  cursor.SkipSpace();
  std::string_view type = cursor.Token();
  // No space is allowed on either side of the slash.
  if (type.empty() || !cursor.Take('/')) return std::nullopt;
  std::string_view subtype = cursor.Token();
  if (subtype.empty()) return std::nullopt;
  MediaType result{AsciiLowered(type), AsciiLowered(subtype), std::nullopt};
  for (;;) {
    cursor.SkipSpace();
    if (cursor.AtEnd()) return result;
    if (!cursor.Take(';')) return std::nullopt;
    cursor.SkipSpace();
    std::string_view name = cursor.Token();
    if (name.empty()) continue;  // an empty parameter, as in "a/b;;c=d"
    // No space may stand on either side of the equals sign, so "Charset = x" fails. An unquoted
    // value may be empty.
    if (!cursor.Take('=')) return std::nullopt;
    std::optional<std::string> parameter;
    if (cursor.AtQuote()) {
      parameter = cursor.Quoted();
      if (!parameter) return std::nullopt;
    } else {
      parameter = std::string(cursor.Token());
    }
    // The name is matched without regard to case, but the value is kept as given. Other parameters
    // are read only to check their form.
    if (!result.Charset && AsciiLowered(name) == "charset") result.Charset = std::move(parameter);
  }
}

bool IsJsonMediaType(const MediaType& type) {
  if (type.Type != "application") return false;
  std::string_view subtype = type.Subtype;
  return subtype == "json" || subtype.ends_with("+json");
}

}  // namespace Tavel
