// A text file of the dictionary source (CSV rows, char.def, unk.def, matrix.def, pos-id.def),
// held whole in memory and walked line by line. Errors name the file and the line:
//
//   SourceFile source = SourceFile::Read("dict/char.def");
//   std::string_view line;
//   while (source.NextLine(line)) {
//     if (bad) source.Fail("unknown category FOO");  // "dict/char.def:12: unknown category FOO"
//   }
//
// Not safe for concurrent use; distinct objects are independent.
#ifndef TAVEL_TOOLS_SOURCE_FILE_H_
#define TAVEL_TOOLS_SOURCE_FILE_H_

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace Lexana::Compiler {

class SourceFile {
 public:
  // `name` is what messages call the file; `text` its whole content.
  SourceFile(std::string name, std::string text);

  // Reads the file whole; a FileError when it cannot be read.
  static SourceFile Read(const std::filesystem::path& path);

  const std::string& Name() const { return name_; }

  // Gives the next line without its ending ("\n" or "\r\n") and returns true, or returns false
  // at the end. A line that is not well-formed UTF-8 or that holds a NUL byte is an error.
  bool NextLine(std::string_view& line);

  // The number (from 1) of the line that NextLine gave last.
  std::size_t LineNumber() const { return line_number_; }

  // An InvalidDataError "<name>:<line>: <message>" for the current line, or for `line`.
  [[noreturn]] void Fail(std::string_view message) const;
  [[noreturn]] void Fail(std::size_t line, std::string_view message) const;

  SourceFile(SourceFile&&) = default;
  SourceFile& operator=(SourceFile&&) = default;
  // Views handed out point into the text: a copy would invite views into the wrong one.
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

 private:
  std::string name_;
  std::string text_;
  std::size_t position_ = 0;
  std::size_t line_number_ = 0;
};

// The whole content of a file; a FileError when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

// An InvalidDataError "<name>: <message>", for faults that belong to no one line.
[[noreturn]] void FailInFile(std::string_view name, std::string_view message);
// An InvalidDataError "<name>:<line>: <message>".
[[noreturn]] void FailAt(std::string_view name, std::size_t line, std::string_view message);

}  // namespace Lexana::Compiler

#endif  // TAVEL_TOOLS_SOURCE_FILE_H_
