/*
 * Maps a whole regular file read-only in one call and unmaps it on Dispose or destruction. The
 * loader keeps the base and the length, and its two flags make Invoke single-use and Dispose
 * idempotent.
 */
#include "memory_mapped_file_loader.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "errors.h"
#include "regular_file.h"

namespace Lexana::Core {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw FileError(what + " '" + path + "': " + std::strerror(error));
}

}  // namespace

const uint8_t* MemoryMappedFileLoader::Invoke(const std::string& path) {
  if (invoked_)
    throw InvalidOperationError("Operation is not valid due to the current state of the object.");
  // Set before any step that can throw, so a failed call still counts as the one allowed call.
  invoked_ = true;

  RegularFile file = RegularFile::Open(path);
  // mmap refuses a zero length, so an empty file gets its own message instead of an errno text.
  if (file.Size() == 0) {
    throw FileError("Could not map file '" + path + "': the file is empty");
  }
  void* base =
      mmap(nullptr, static_cast<std::size_t>(file.Size()), PROT_READ, MAP_PRIVATE, file.Get(), 0);
  // The mapping keeps the file's contents once the descriptor closes.
  if (base == MAP_FAILED) Fail("Could not map file", path, errno);
  base_ = static_cast<const uint8_t*>(base);
  length_ = file.Size();
  return base_;
}

void MemoryMappedFileLoader::Dispose() {
  if (disposed_) return;
  if (base_ != nullptr) munmap(const_cast<uint8_t*>(base_), length_);
  base_ = nullptr;
  disposed_ = true;
}

}  // namespace Lexana::Core
