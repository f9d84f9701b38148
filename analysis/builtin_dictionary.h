// The dictionary built into the program, unpacked on first use into the directory
// "IpaDic" under the temporary directory (TMPDIR, else /tmp/), where later starts find
// it.
//
//   std::string dir = Core::PrepareBuiltInDictionary();   // e.g. "/tmp/IpaDic"
//
// The directory is made private (mode 0700); an existing one is used only when it is a
// real directory of the current user that no one else may write. Files found there are
// used only when they are what the archive holds; else they are replaced. Each file is written
// to a new unique file and renamed into place, so processes starting at once never see
// a half-written file. Safe to call from several threads and processes at once.
#ifndef LEXANA_BUILTIN_DICTIONARY_H_
#define LEXANA_BUILTIN_DICTIONARY_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Lexana::Core {

// The four files a dictionary directory must hold.
inline constexpr std::string_view kDictionaryDataFiles[] = {"char.bin", "matrix.bin", "sys.dic",
                                                            "unk.dic"};

// `dic_dir` when it holds anything but whitespace, else PrepareBuiltInDictionary().
std::string ResolveDictionaryDirectory(const std::optional<std::string>& dic_dir);

// The directory of the built-in dictionary. Each of the four data files is checked against
// its archive entry (size and CRC-32); when one is missing, differs or is not a regular file,
// every entry is unpacked again. FileError for an unsafe or unwritable directory or an
// unreadable archive.
std::string PrepareBuiltInDictionary();

// Unpacks every entry of the zip archive `archive` into `dir`, which must exist and be
// safe (see above); each entry name must be a plain file name.
void UnpackArchive(std::span<const std::byte> archive, const std::string& dir);

}  // namespace Lexana::Core

#endif  // LEXANA_BUILTIN_DICTIONARY_H_
