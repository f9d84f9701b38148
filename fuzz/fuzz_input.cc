/*
 * Reads the input from the front through one shrinking view. Each Take narrows rest_, so fields
 * come out in call order, and an input that is used up gives zero or empty fields rather than an
 * error. TakeSized, TakeRest and TakeText are built on TakeBytes, and TakeLongText reads a control
 * byte before the text.
 */
#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Fuzz {

uint8_t FuzzInput::TakeByte() {
  if (rest_.empty()) return 0;
  uint8_t byte = static_cast<uint8_t>(rest_.front());
  rest_.remove_prefix(1);
  return byte;
}

std::string_view FuzzInput::TakeBytes(std::size_t count) {
  std::string_view taken = rest_.substr(0, count);
  rest_.remove_prefix(taken.size());
  return taken;
}

std::string_view FuzzInput::TakeSized() {
  uint32_t length = 0;
  std::string_view bytes = TakeBytes(sizeof length);
  // With fewer than four bytes left, only those bytes are copied and the rest of length stays
  // zero, so a short tail still yields a length.
  std::memcpy(&length, bytes.data(), bytes.size());
  return TakeBytes(length);
}

std::string_view FuzzInput::TakeRest() { return TakeBytes(rest_.size()); }

std::u16string FuzzInput::TakeText() {
  std::string_view bytes = TakeRest();
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                    static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  }
  return text;
}

std::u16string FuzzInput::TakeLongText() {
  uint8_t control = TakeByte();
  std::u16string text = TakeText();
  if (control < 0xF8 || text.empty()) return text;
  // For example, control 0xFA makes 1024 << 2 = 4,096 copies of the first unit and then appends
  // the text from unit 1 on, so the run takes that unit's place.
  std::u16string run(std::size_t{1024} << (control - 0xF8), text.front());
  return run.append(text, 1);
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "FUZZ FAULT: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string Printable(std::u16string_view text) {
  constexpr std::size_t kShown = 200;
  std::string out;
  for (char16_t c : text.substr(0, kShown)) {
    if (c >= 0x20 && c < 0x7F && c != u'\\') {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      out += escape;
    }
  }
  if (text.size() > kShown) out += "... (" + std::to_string(text.size()) + " units)";
  return out;
}

}  // namespace Fuzz
