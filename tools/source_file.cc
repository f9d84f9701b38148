/*
 * Holds a dictionary source file in memory and hands it out line by line. Each line is checked to
 * be UTF-8 with no NUL byte. Faults become InvalidDataError messages that name the file and, when
 * known, the line. NextLine advances a byte position and a line counter together, so Fail reports
 * the line NextLine returned last.
 */
#include "source_file.h"

#include <cstdint>
#include <fstream>
#include <utility>

#include "errors.h"

namespace Lexana::Compiler {

namespace {

// The offset of the first byte that breaks well-formed UTF-8 (overlong forms, surrogates and
// values past U+10FFFF included) or is a NUL, or npos when there is none.
std::size_t FindBadByte(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const uint8_t lead = bytes[i];
    // Bytes 0x01 to 0x7F stand alone; 0x00 falls through to the final else.
    if (lead >= 0x01 && lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    // Narrowing the second byte refuses overlong forms after E0 and F0, surrogates after ED, and
    // values past U+10FFFF after F4. Leads C0, C1 and F5 up are refused outright.
    uint8_t low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return i;  // NUL, a continuation byte, or a lead byte that UTF-8 never uses
    }
    // The length check comes first, so a sequence cut off by the end of the line is refused
    // without reading past it.
    if (i + length > size || bytes[i + 1] < low || bytes[i + 1] > high) return i;
    for (std::size_t k = 2; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return i;
    }
    i += length;
  }
  return std::string_view::npos;
}

}  // namespace

SourceFile::SourceFile(std::string name, std::string text)
    : name_(std::move(name)), text_(std::move(text)) {}

SourceFile SourceFile::Read(const std::filesystem::path& path) {
  return SourceFile(path.string(), ReadWholeFile(path));
}

bool SourceFile::NextLine(std::string_view& line) {
  if (position_ >= text_.size()) return false;
  std::size_t end = text_.find('\n', position_);
  const std::size_t next = end == std::string::npos ? text_.size() : end + 1;
  if (end == std::string::npos) end = text_.size();
  // Only a carriage return just before the newline, or at the very end of the text, is dropped;
  // one inside the line stays.
  if (end > position_ && text_[end - 1] == '\r') --end;
  line = std::string_view(text_).substr(position_, end - position_);
  position_ = next;
  // The counter advances before the check so that an error names this line.
  ++line_number_;
  const std::size_t bad = FindBadByte(line);
  if (bad != std::string_view::npos) {
    Fail(line[bad] == '\0' ? "holds a NUL byte"
                           : "is not UTF-8 (at byte " + std::to_string(bad + 1) + " of the line)");
  }
  return true;
}

void SourceFile::Fail(std::string_view message) const { Fail(line_number_, message); }

void SourceFile::Fail(std::size_t line, std::string_view message) const {
  FailAt(name_, line, message);
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw FileError("cannot open " + path.string());
  const std::streamoff size = in.tellg();  // -1 for what has no size, such as a directory
  if (size < 0) throw FileError("cannot read " + path.string());
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  // If peek finds more bytes, the file grew after its size was taken.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) || in.peek() != EOF) {
    throw FileError("cannot read " + path.string());
  }
  return bytes;
}

void FailInFile(std::string_view name, std::string_view message) {
  throw InvalidDataError(std::string(name) + ": " + std::string(message));
}

void FailAt(std::string_view name, std::size_t line, std::string_view message) {
  FailInFile(std::string(name) + ":" + std::to_string(line), message);
}

}  // namespace Lexana::Compiler
