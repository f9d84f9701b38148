// A dictionary file opened for reading: only a regular file is accepted. A link in the last
// component of the path is not followed and a FIFO or device is never waited on, so a file put
// in the way can neither redirect the reader nor hang it.
//
//   RegularFile file = RegularFile::Open("/tmp/IpaDic/char.bin");  // FileError on failure
//   if (!file.Read(buffer, sizeof buffer)) ...                        // the end came first
#ifndef LEXANA_REGULAR_FILE_H_
#define LEXANA_REGULAR_FILE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "file_descriptor.h"

namespace Lexana::Core {

class RegularFile {
 public:
  // FileError "Could not open file '<path>': <reason>" when the file is missing, unreadable, a
  // link or not a regular file.
  static RegularFile Open(const std::string& path);
  // The file `name` of the directory open as `dir_fd`; none where Open would fail.
  static std::optional<RegularFile> OpenAt(int dir_fd, const std::string& name);

  int Get() const { return fd_.Get(); }
  // The length when the file was opened.
  uint64_t Size() const { return size_; }

  // Reads the next `count` bytes; false when the file ends first. FileError on a read error.
  bool Read(void* out, std::size_t count);
  // The CRC-32 of the whole file (zlib's), read from its start; none when a read fails.
  std::optional<uint32_t> Crc32() const;

 private:
  RegularFile(FileDescriptor fd, uint64_t size, std::string path)
      : fd_(std::move(fd)), size_(size), path_(std::move(path)) {}
  // The file, or the reason it was refused.
  static std::optional<RegularFile> TryOpen(int dir_fd, const std::string& path,
                                            std::string& reason);

  FileDescriptor fd_;
  uint64_t size_;
  std::string path_;
};

}  // namespace Lexana::Core

#endif  // LEXANA_REGULAR_FILE_H_
