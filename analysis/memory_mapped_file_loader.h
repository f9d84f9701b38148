// A one-shot read-only mapping of a whole file.
//
//   MemoryMappedFileLoader loader;
//   const uint8_t* base = loader.Invoke("/path/sys.dic");  // FileError on failure
//   uint64_t length = loader.FileLength();
//
// Invoke runs once per loader, even when it failed. The mapping stays until Dispose()
// or destruction; the bytes may then be read from any number of threads at once.
#ifndef LEXANA_MEMORY_MAPPED_FILE_LOADER_H_
#define LEXANA_MEMORY_MAPPED_FILE_LOADER_H_

#include <cstdint>
#include <string>

namespace Lexana::Core {

class MemoryMappedFileLoader {
 public:
  MemoryMappedFileLoader() = default;
  ~MemoryMappedFileLoader() { Dispose(); }
  MemoryMappedFileLoader(const MemoryMappedFileLoader&) = delete;  // owns the mapping
  MemoryMappedFileLoader& operator=(const MemoryMappedFileLoader&) = delete;

  // Maps the file at `path` and returns its first byte. InvalidOperationError on a
  // second call; FileError when the file cannot be opened, is a link or not a regular
  // file (never waited on, as a FIFO would be), or is empty.
  const uint8_t* Invoke(const std::string& path);

  // Length of the mapped file in bytes; 0 before a successful Invoke.
  uint64_t FileLength() const { return length_; }

  // Unmaps the file, once.
  void Dispose();
  bool IsDisposed() const { return disposed_; }

 private:
  const uint8_t* base_ = nullptr;
  uint64_t length_ = 0;
  bool invoked_ = false;
  bool disposed_ = false;
};

}  // namespace Lexana::Core

#endif  // LEXANA_MEMORY_MAPPED_FILE_LOADER_H_
