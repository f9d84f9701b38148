#include "memory_mapped_file_loader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "errors.h"

namespace Lexana::Core {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw FileError(what + " '" + path + "': " + std::strerror(error));
}

}  // namespace

const uint8_t* MemoryMappedFileLoader::Invoke(const std::string& path) {
  if (invoked_)
    throw InvalidOperationError("Operation is not valid due to the current state of the object.");
  invoked_ = true;

  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("Could not open file", path, errno);
  struct stat info;
  if (fstat(fd, &info) != 0) {
    int error = errno;
    close(fd);
    Fail("Could not read the length of file", path, error);
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    throw FileError("Could not map file '" + path + "': not a regular file");
  }
  if (info.st_size == 0) {
    close(fd);
    throw FileError("Could not map file '" + path + "': the file is empty");
  }
  void* base = mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  int error = errno;
  // The mapping keeps the file's contents; the descriptor is not needed any more.
  close(fd);
  if (base == MAP_FAILED) Fail("Could not map file", path, error);
  base_ = static_cast<const uint8_t*>(base);
  length_ = static_cast<uint64_t>(info.st_size);
  return base_;
}

void MemoryMappedFileLoader::Dispose() {
  if (disposed_) return;
  if (base_ != nullptr) munmap(const_cast<uint8_t*>(base_), length_);
  base_ = nullptr;
  disposed_ = true;
}

}  // namespace Lexana::Core
