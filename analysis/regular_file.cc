/*
 * Opens dictionary files through one checked path, TryOpen, which Open turns into a FileError and
 * OpenAt into an empty optional. The file keeps its descriptor, its size at open and its path for
 * error messages.
 */
#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "errors.h"

namespace Lexana::Core {

std::optional<RegularFile> RegularFile::TryOpen(int dir_fd, const std::string& path,
                                                std::string& reason) {
  // O_NOFOLLOW makes a link in the last component fail with ELOOP, and O_NONBLOCK keeps a FIFO
  // without a writer from blocking the open.
  FileDescriptor fd(openat(dir_fd, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Get() < 0) {
    reason = errno == ELOOP ? "a symbolic link, which is not followed" : std::strerror(errno);
    return std::nullopt;
  }
  struct stat info;
  // The type is checked on the opened descriptor, so the check applies to the file that was
  // opened, not to whatever the path names later.
  if (fstat(fd.Get(), &info) != 0) {
    reason = std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    reason = "not a regular file";
    return std::nullopt;
  }
  return RegularFile(std::move(fd), static_cast<uint64_t>(info.st_size), path);
}

RegularFile RegularFile::Open(const std::string& path) {
  std::string reason;
  std::optional<RegularFile> file = TryOpen(AT_FDCWD, path, reason);
  if (!file) throw FileError("Could not open file '" + path + "': " + reason);
  return std::move(*file);
}

std::optional<RegularFile> RegularFile::OpenAt(int dir_fd, const std::string& name) {
  std::string ignored;
  return TryOpen(dir_fd, name, ignored);
}

bool RegularFile::Read(void* out, std::size_t count) {
  auto* bytes = static_cast<char*>(out);
  while (count > 0) {
    ssize_t got = read(fd_.Get(), bytes, count);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileError("Could not read file '" + path_ + "': " + std::strerror(errno));
    }
    // A short file ends the loop with the bytes read so far already written to out.
    if (got == 0) return false;
    bytes += got;
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<uint32_t> RegularFile::Crc32() const {
  // Small enough to stay in the cache between the read and the checksum.
  constexpr std::size_t kChunk = 256 * 1024;
  auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kChunk);
  uLong crc = crc32(0, nullptr, 0);
  for (off_t offset = 0;;) {
    // pread takes its own offset, so the checksum leaves untouched the position that Read
    // continues from.
    ssize_t got = pread(fd_.Get(), buffer.get(), kChunk, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return static_cast<uint32_t>(crc);
    crc = crc32(crc, buffer.get(), static_cast<uInt>(got));
    offset += got;
  }
}

}  // namespace Lexana::Core
