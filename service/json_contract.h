// The JSON bodies of the conversion route: the request `Input`, the reply `Output`, and the
// compile-time member tables in `Metadata` that drive their reader and writer.
//
//   std::optional<Tavel::Input> input = Tavel::ReadJson<Tavel::Input>(body);  // none for null
//   std::string reply = Tavel::WriteJson(Tavel::Output{.Code = 1, .Text = u"漢()"});
//   // {"Code":1,"Text":"漢()"}
//
// Reading takes one JSON value from UTF-8 text: an object whose members are matched to the
// properties by name without regard to (ASCII) case, in document order (a later member wins),
// members of other names skipped whatever their value; a flag must be a JSON boolean and a text
// a JSON string or null. Anything else (malformed or trailing text, invalid UTF-8, a value that
// is not an object or null, a member of the wrong type, nesting deeper than 64) throws
// JsonError. Writing gives the members in declared order, non-ASCII text and "<>&'" as they
// are, escaping only the quotation mark, the backslash and control characters.
//
// Thread safety: everything here is stateless and may be called from any thread.
#ifndef TAVEL_JSON_CONTRACT_H_
#define TAVEL_JSON_CONTRACT_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

namespace Tavel {

// The request body.
struct Input {
  bool Prefix = true;
  bool Postfix = true;
  bool Lyric = true;
  std::optional<std::u16string> Text;
};

// The reply body.
struct Output {
  int32_t Code = 0;
  std::optional<std::u16string> Text;
};

// Text that is not readable as JSON of the requested type.
class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One member value as the reader meets it; objects and arrays only as "compound".
struct JsonCompound {};
using JsonValue =
    std::variant<std::nullptr_t, bool, int64_t, uint64_t, double, std::string, JsonCompound>;

// Reads the UTF-8 document `json`, which must be one object or the literal null. Calls `member`
// for each member of the object in document order; returns false for null. Throws JsonError.
bool ReadJsonObject(
    std::string_view json,
    const std::function<void(std::string_view name, const JsonValue& value)>& member);

// Whether a member name read from JSON names the property `name`.
bool MemberNameMatches(std::string_view json_name, std::string_view name);

// The reader and writer of each property type; `path` names the member in errors.
void ReadJsonValue(const JsonValue& value, bool& out, std::string_view path);
void ReadJsonValue(const JsonValue& value, int32_t& out, std::string_view path);
void ReadJsonValue(const JsonValue& value, std::optional<std::u16string>& out,
                   std::string_view path);

// Writes one JSON object member by member.
class JsonObjectWriter {
 public:
  JsonObjectWriter() : out_("{") {}
  void Member(std::string_view name, bool value);
  void Member(std::string_view name, int32_t value);
  void Member(std::string_view name, const std::optional<std::u16string>& value);
  std::string Finish() &&;

 private:
  void Name(std::string_view name);
  std::string out_;
};

namespace Metadata {

// One property of a JSON object type: its name as written and the field behind it.
template <typename Owner, typename Value>
struct Property {
  std::string_view Name;
  Value Owner::*Field;
};

inline constexpr std::tuple InputPropInit{
    Property<Input, bool>{"Prefix", &Input::Prefix},
    Property<Input, bool>{"Postfix", &Input::Postfix},
    Property<Input, bool>{"Lyric", &Input::Lyric},
    Property<Input, std::optional<std::u16string>>{"Text", &Input::Text},
};

inline constexpr std::tuple OutputPropInit{
    Property<Output, int32_t>{"Code", &Output::Code},
    Property<Output, std::optional<std::u16string>>{"Text", &Output::Text},
};

// The description of each object type: its name and its properties in declared order.
template <typename T>
struct TypeInfo;

template <>
struct TypeInfo<Input> {
  static constexpr std::string_view Name = "Input";
  static constexpr const auto& Properties = InputPropInit;
};

template <>
struct TypeInfo<Output> {
  static constexpr std::string_view Name = "Output";
  static constexpr const auto& Properties = OutputPropInit;
};

}  // namespace Metadata

// Reads a T from the UTF-8 document `json`: none for the literal null. Throws JsonError.
template <typename T>
std::optional<T> ReadJson(std::string_view json) {
  T value;
  bool is_object = ReadJsonObject(json, [&value](std::string_view name, const JsonValue& member) {
    std::apply(
        [&](const auto&... property) {
          // The first property of that name; none for an unknown member, which is skipped.
          (void)((MemberNameMatches(name, property.Name) &&
                  (ReadJsonValue(member, value.*(property.Field), property.Name), true)) ||
                 ...);
        },
        Metadata::TypeInfo<T>::Properties);
  });
  if (!is_object) return std::nullopt;
  return value;
}

// Writes `value` as one JSON object, its properties in declared order.
template <typename T>
std::string WriteJson(const T& value) {
  JsonObjectWriter writer;
  std::apply(
      [&](const auto&... property) {
        (writer.Member(property.Name, value.*(property.Field)), ...);
      },
      Metadata::TypeInfo<T>::Properties);
  return std::move(writer).Finish();
}

}  // namespace Tavel

#endif  // TAVEL_JSON_CONTRACT_H_
