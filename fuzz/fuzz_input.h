// Reading a fuzz input as a sequence of fields, and failing a run that found a fault.
//
//   Fuzz::FuzzInput input(data, size);
//   uint8_t options = input.TakeByte();          // 0 once the input is used up
//   std::string_view file = input.TakeSized();   // 32-bit length, then the bytes
//   std::u16string text = input.TakeText();      // the rest, as UTF-16 code units
//   if (broken) Fuzz::Fail("what was wrong");    // reported as a crash, input kept
//
// Every Take returns what is there: a short input gives short or empty fields, never an error.
// Thread safety: a FuzzInput belongs to one call; Fail may be called from any thread.
#ifndef TAVEL_FUZZ_FUZZ_INPUT_H_
#define TAVEL_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  uint8_t TakeByte();
  // Up to `count` bytes.
  std::string_view TakeBytes(std::size_t count);
  // A little-endian 32-bit length, then up to that many bytes.
  std::string_view TakeSized();
  std::string_view TakeRest();
  // The rest as little-endian UTF-16 code units; an odd last byte is dropped.
  std::u16string TakeText();
  // A text for the analyser: one control byte, then the rest as by TakeText. A control byte of
  // 0xF8 or more repeats the text's first code unit to 1,024 << (byte - 0xF8) units before the
  // rest (1 Ki to 128 Ki; 0xFE and 0xFF pass the 65,535 units that one lookup reads), so that
  // long runs of one character come up; they are slow, so only 1 in 32 control bytes asks.
  std::u16string TakeLongText();

 private:
  std::string_view rest_;
};

// Reports a fault that the input showed and ends the process (libFuzzer keeps the input).
[[noreturn]] void Fail(const std::string& what);

// The text's first 200 units, each unit that is not printable ASCII written as \uXXXX, for
// messages.
std::string Printable(std::u16string_view text);

}  // namespace Fuzz

#endif  // TAVEL_FUZZ_FUZZ_INPUT_H_
