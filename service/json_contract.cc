#include "json_contract.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "ascii_case.h"
#include "encoding.h"

namespace Tavel {
namespace {

using Json = nlohmann::json;

constexpr int kMaxDepth = 64;

// Feeds the members of the top-level object to a callback; skips everything below them.
class ObjectReader final : public nlohmann::json_sax<Json> {
 public:
  using MemberFn = std::function<void(std::string_view, const JsonValue&)>;

  explicit ObjectReader(const MemberFn& member) : member_(member) {}

  bool IsNull() const { return is_null_; }
  const std::string& Error() const { return error_; }

  bool null() override { return Scalar(nullptr); }
  bool boolean(bool value) override { return Scalar(value); }
  bool number_integer(number_integer_t value) override { return Scalar(int64_t{value}); }
  bool number_unsigned(number_unsigned_t value) override { return Scalar(uint64_t{value}); }
  bool number_float(number_float_t value, const string_t&) override { return Scalar(value); }
  bool string(string_t& value) override { return Scalar(std::move(value)); }
  bool binary(binary_t&) override { return false; }  // JSON text has no binary values
  bool start_object(std::size_t) override { return Open(/*is_object=*/true); }
  bool start_array(std::size_t) override { return Open(/*is_object=*/false); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }

  bool key(string_t& name) override {
    if (depth_ == 1) key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    error_ = error.what();
    return false;
  }

 private:
  bool Scalar(JsonValue value) {
    if (depth_ == 0) {
      if (!std::holds_alternative<std::nullptr_t>(value)) throw JsonError(kNotAnObject);
      is_null_ = true;
    } else if (depth_ == 1) {
      member_(key_, value);
    }
    return true;
  }

  bool Open(bool is_object) {
    if (depth_ == 0 && !is_object) throw JsonError(kNotAnObject);
    if (depth_ == 1) member_(key_, JsonCompound{});
    if (++depth_ > kMaxDepth) {
      throw JsonError("The maximum depth of " + std::to_string(kMaxDepth) + " has been exceeded.");
    }
    return true;
  }

  bool Close() {
    --depth_;
    return true;
  }

  static constexpr const char* kNotAnObject = "The JSON value is not an object.";

  const MemberFn& member_;
  int depth_ = 0;
  bool is_null_ = false;
  std::string key_;
  std::string error_;
};

// The end of the JSON number that starts at `i`, or `i` when none does.
std::size_t NumberEnd(std::string_view text, std::size_t i) {
  auto digits = [&](std::size_t at) {
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at;
  };
  std::size_t at = i;
  if (at < text.size() && text[at] == '-') ++at;
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return i;
  at = text[at] == '0' ? at + 1 : digits(at);
  if (at < text.size() && text[at] == '.') {
    std::size_t end = digits(at + 1);
    if (end == at + 1) return i;
    at = end;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t start = at + 1;
    if (start < text.size() && (text[start] == '+' || text[start] == '-')) ++start;
    std::size_t end = digits(start);
    if (end == start) return i;
    at = end;
  }
  return at;
}

// The text with every number too large for a double written as 0. The reader refuses such a
// number wherever it stands, but a member that is skipped must not fail the document; members
// that are read accept no number at all, so the substitution changes no other outcome.
std::optional<std::string> ZeroOverflowingNumbers(std::string_view text) {
  std::optional<std::string> patched;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      ++i;
      continue;
    }
    // Only a whole token counts: what a patch touches must stand between delimiters.
    bool starts_token =
        i == 0 || std::string_view(" \t\r\n:,[").find(text[i - 1]) != std::string_view::npos;
    std::size_t end = starts_token && (c == '-' || (c >= '0' && c <= '9')) ? NumberEnd(text, i) : i;
    if (end == i || (end < text.size() &&
                     std::string_view(" \t\r\n,]}").find(text[end]) == std::string_view::npos)) {
      i = std::max(end, i + 1);
      continue;
    }
    std::string number(text.substr(i, end - i));
    if (std::isinf(std::strtod(number.c_str(), nullptr))) {
      if (!patched) patched.emplace(text);
      (*patched)[i] = '0';
      std::fill(patched->begin() + i + 1, patched->begin() + end, ' ');
    }
    i = end;
  }
  return patched;
}

[[noreturn]] void ThrowNotConvertible(std::string_view type, std::string_view path) {
  throw JsonError("The JSON value could not be converted to " + std::string(type) + ". Path: $." +
                  std::string(path) + ".");
}

// Appends `text` as a JSON string in UTF-8, escaped as the JSON library escapes (the quotation
// mark, the backslash and control characters only); an unpaired surrogate becomes U+FFFD. One
// pass, for the reply's text.
void AppendQuoted(std::string& out, std::u16string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t n = text.size();
  // Written through a small buffer: making the string six bytes a unit long first would zero
  // several times a long reply's size, in fresh pages, for nothing. Most units take 3 bytes.
  out.reserve(out.size() + 3 * n + 2);
  char buffer[4096];
  // No unit takes more than six bytes (a control character as \u00XX); one more for the quote.
  char* const flush_at = buffer + sizeof buffer - 7;
  char* p = buffer;
  *p++ = '"';
  for (std::size_t i = 0; i < n; ++i) {
    if (p > flush_at) {
      out.append(buffer, p);
      p = buffer;
    }
    char32_t c = text[i];
    if (c < 0x80) {
      char escape = 0;
      switch (c) {
        case '"':
        case '\\':
          escape = static_cast<char>(c);
          break;
        case '\b':
          escape = 'b';
          break;
        case '\t':
          escape = 't';
          break;
        case '\n':
          escape = 'n';
          break;
        case '\f':
          escape = 'f';
          break;
        case '\r':
          escape = 'r';
          break;
      }
      if (escape != 0) {
        *p++ = '\\';
        *p++ = escape;
      } else if (c < 0x20) {
        p = std::copy_n("\\u00", 4, p);
        *p++ = kHex[c >> 4];
        *p++ = kHex[c & 0xF];
      } else {
        *p++ = static_cast<char>(c);
      }
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      bool paired = c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
      c = paired ? 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00) : 0xFFFD;
    }
    if (c < 0x800) {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
    } else {
      if (c < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (c >> 12));
      } else {
        *p++ = static_cast<char>(0xF0 | (c >> 18));
        *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      }
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  *p++ = '"';
  out.append(buffer, p);
}

}  // namespace

bool ReadJsonObject(
    std::string_view json,
    const std::function<void(std::string_view name, const JsonValue& value)>& member) {
  // The parser would take a NUL byte for the end of the input.
  if (json.find('\0') != std::string_view::npos) {
    throw JsonError("'0x00' is not valid in JSON text.");
  }
  std::optional<std::string> patched = ZeroOverflowingNumbers(json);
  if (patched) json = *patched;
  ObjectReader reader(member);
  if (!Json::sax_parse(json.begin(), json.end(), &reader, nlohmann::detail::input_format_t::json,
                       /*strict=*/true, /*ignore_comments=*/false)) {
    throw JsonError(reader.Error());
  }
  return !reader.IsNull();
}

bool MemberNameMatches(std::string_view json_name, std::string_view name) {
  return EqualsIgnoringCase(json_name, name);
}

void ReadJsonValue(const JsonValue& value, bool& out, std::string_view path) {
  if (const bool* flag = std::get_if<bool>(&value)) {
    out = *flag;
    return;
  }
  ThrowNotConvertible("Boolean", path);
}

void ReadJsonValue(const JsonValue& value, int32_t& out, std::string_view path) {
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (const int64_t* number = std::get_if<int64_t>(&value);
      number && *number >= kMin && *number <= kMax) {
    out = static_cast<int32_t>(*number);
    return;
  }
  if (const uint64_t* number = std::get_if<uint64_t>(&value); number && *number <= kMax) {
    out = static_cast<int32_t>(*number);
    return;
  }
  ThrowNotConvertible("Int32", path);
}

void ReadJsonValue(const JsonValue& value, std::optional<std::u16string>& out,
                   std::string_view path) {
  if (std::holds_alternative<std::nullptr_t>(value)) {
    out.reset();
    return;
  }
  if (const std::string* text = std::get_if<std::string>(&value)) {
    out = Lexana::Core::Encoding::Utf8().GetString(text->data(), text->size());
    return;
  }
  ThrowNotConvertible("String", path);
}

void JsonObjectWriter::Name(std::string_view name) {
  if (out_.size() > 1) out_ += ',';
  // Member names are the contract's own identifiers: nothing in them needs escaping.
  out_ += '"';
  out_ += name;
  out_ += "\":";
}

void JsonObjectWriter::Member(std::string_view name, bool value) {
  Name(name);
  out_ += value ? "true" : "false";
}

void JsonObjectWriter::Member(std::string_view name, int32_t value) {
  Name(name);
  out_ += std::to_string(value);
}

void JsonObjectWriter::Member(std::string_view name, const std::optional<std::u16string>& value) {
  Name(name);
  if (!value) {
    out_ += "null";
    return;
  }
  AppendQuoted(out_, *value);
}

std::string JsonObjectWriter::Finish() && {
  out_ += '}';
  return std::move(out_);
}

}  // namespace Tavel
