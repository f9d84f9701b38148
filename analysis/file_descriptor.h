// An open file descriptor, closed when the object goes.
//
//   FileDescriptor fd(open(path, O_RDONLY | O_CLOEXEC));
//   if (fd.Get() < 0) ...
#ifndef LEXANA_FILE_DESCRIPTOR_H_
#define LEXANA_FILE_DESCRIPTOR_H_

#include <unistd.h>

#include <utility>

namespace Lexana::Core {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  int Get() const { return fd_; }
  // Closes now, for a caller that must see the error of the close.
  int Close() {
    int result = close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

}  // namespace Lexana::Core

#endif  // LEXANA_FILE_DESCRIPTOR_H_
