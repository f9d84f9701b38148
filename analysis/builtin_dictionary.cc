/*
 * Unpacks the dictionary archive that the program holds as a resource into a private directory
 * under the temporary directory, and reuses the files there when they still match.
 * PrepareBuiltInDictionary picks TMPDIR or "/tmp/", makes or checks the directory with
 * OpenPrivateDirectory, opens the archive from memory, and calls Unpack only when DataFilesMatch
 * finds a data file that differs from its entry. Unpack refuses any entry name that is not a plain
 * file name, then ExtractEntry writes each entry to a uniquely named file and renames it into
 * place. After the directory is opened, every file operation goes through its descriptor.
 * ResolveDictionaryDirectory falls back to this path only for a blank argument, and UnpackArchive
 * runs the extraction without the match check.
 */
#include "builtin_dictionary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "encoding.h"
#include "errors.h"
#include "file_descriptor.h"
#include "path.h"
#include "regular_file.h"
#include "resources.h"

namespace Lexana::Core {

namespace {

// Appended to every refusal of the directory itself, because the remedy in each such case is a
// different base directory.
constexpr char kHowToChoose[] = "; choose another temporary directory with TMPDIR";

// The message is the caller's context, then the system text for `error`, e.g. "cannot open the
// dictionary directory /tmp/IpaDic: Permission denied".
[[noreturn]] void Fail(const std::string& what, int error) {
  throw FileError(what + ": " + std::strerror(error));
}

// Each accepted whitespace code point fits in one UTF-16 unit, so one unit at a time is enough and
// surrogate pairs never match.
bool IsWhiteSpace(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Compared with the effective user ID, because that is the identity under which this process
// creates and writes files.
void RefuseAnotherOwner(const struct stat& info, const std::string& dir) {
  if (info.st_uid != geteuid()) {
    throw FileError("the dictionary directory " + dir + " belongs to another user" + kHowToChoose);
  }
}

// Creates `dir` private to this user, or checks that an existing one is: a real
// directory (not a link) owned by this user that no one else may write. Everything
// below is then reached through the returned descriptor, so a link planted later
// changes nothing.
FileDescriptor OpenPrivateDirectory(const std::string& dir) {
  // EEXIST is accepted because an earlier run or a concurrent process may have made the directory;
  // the checks below decide whether it can be used. A new directory never gains group or other
  // bits, since umask can only remove bits.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    Fail("cannot create the dictionary directory " + dir, errno);
  }
  // O_NOFOLLOW makes the open fail with ELOOP when the last component is a link, and O_DIRECTORY
  // makes it fail with ENOTDIR for anything but a directory.
  FileDescriptor fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info;
  if (fd.Get() < 0) {
    // Saved because lstat below may overwrite errno.
    int error = errno;
    if (error == ELOOP || error == ENOTDIR) {
      throw FileError("the dictionary directory " + dir + " is a link or not a directory" +
                      kHowToChoose);
    }
    // Another user's private directory cannot even be opened.
    if (lstat(dir.c_str(), &info) == 0) RefuseAnotherOwner(info, dir);
    Fail("cannot open the dictionary directory " + dir, error);
  }
  // fstat checks the directory that was actually opened, not whatever the path names by now.
  if (fstat(fd.Get(), &info) != 0) Fail("cannot inspect the dictionary directory " + dir, errno);
  RefuseAnotherOwner(info, dir);
  // Only the owner may write: mode 0770 or 0757 is refused even when this user owns the directory.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    throw FileError("the dictionary directory " + dir + " is writable by other users" +
                    kHowToChoose);
  }
  return fd;
}

// Whether each data file in the directory is the regular file that its archive entry holds:
// the size and the CRC-32 that the archive records. The files are read, not trusted: a
// damaged, truncated or foreign file, a link or a FIFO in their place fails.
bool DataFilesMatch(zip_t* archive, int dir_fd) {
  // Only the data files are compared, so a missing AUTHORS or COPYING alone does not cause an
  // unpack.
  for (std::string_view view : kDictionaryDataFiles) {
    const std::string name(view);
    zip_stat_t entry;
    zip_stat_init(&entry);
    // A missing entry, or one without a recorded size or CRC, counts as a mismatch and leads to a
    // full unpack.
    if (zip_stat(archive, name.c_str(), 0, &entry) != 0 ||
        (entry.valid & (ZIP_STAT_SIZE | ZIP_STAT_CRC)) != (ZIP_STAT_SIZE | ZIP_STAT_CRC)) {
      return false;
    }
    std::optional<RegularFile> file = RegularFile::OpenAt(dir_fd, name);
    if (!file || file->Size() != entry.size || file->Crc32() != entry.crc) return false;
  }
  return true;
}

// A plain file name: nothing that could lead outside the directory.
bool IsPlainFileName(std::string_view name) {
  // Rejects "", ".", "..", any name with a separator (so "../x", "a/b" and absolute paths) and any
  // embedded NUL, which would cut the C string short.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string UniqueSuffix() {
  // Together, the process ID, a per-process counter shared by all threads and the clock keep
  // concurrent writers apart, e.g. "1234.0.98765".
  static std::atomic<uint64_t> counter{0};
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1)) + "." +
         std::to_string(ticks);
}

// 0, or the error that stopped the write.
int WriteAll(int fd, const char* data, std::size_t count) {
  // write may write fewer bytes than asked, so the loop advances by what was written; EINTR
  // retries the same range.
  while (count > 0) {
    ssize_t written = write(fd, data, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    count -= static_cast<std::size_t>(written);
  }
  return 0;
}

// Lets unique_ptr own both libzip handle types; zip_discard closes the read-only archive without
// writing anything.
struct ZipDeleter {
  void operator()(zip_t* archive) const { zip_discard(archive); }
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Writes one entry to a new unique file in the directory, then renames it into place,
// so that no one ever maps a half-written file. On failure nothing is left behind.
void ExtractEntry(zip_t* archive, zip_uint64_t index, const std::string& name, int dir_fd,
                  const std::string& dir) {
  // Used only in messages; the file itself is reached through dir_fd.
  const std::string target = JoinPath(dir, name);
  std::unique_ptr<zip_file_t, ZipDeleter> entry(zip_fopen_index(archive, index, 0));
  if (entry == nullptr) {
    throw FileError("cannot read " + name +
                    " from the dictionary archive: " + zip_strerror(archive));
  }
  std::string temporary;
  int fd = -1;
  // O_EXCL with O_NOFOLLOW never opens an existing file or link of that name; on EEXIST a new
  // suffix is tried, and any other error ends the call.
  while (fd < 0) {
    temporary = "." + name + "." + UniqueSuffix();
    fd = openat(dir_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                0600);
    if (fd < 0 && errno != EEXIST) Fail("cannot create a file in " + dir, errno);
  }
  FileDescriptor file(fd);
  // Removes the temporary file before throwing, so that a failure leaves neither a partial file
  // nor a change to the final name.
  auto discard = [&](const std::string& what) {
    unlinkat(dir_fd, temporary.c_str(), 0);
    throw FileError(what);
  };

  std::vector<char> buffer(1 << 16);
  while (true) {
    zip_int64_t count = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (count < 0) {
      discard("cannot read " + name +
              " from the dictionary archive: " + zip_file_strerror(entry.get()));
    }
    if (count == 0) break;
    if (int error = WriteAll(file.Get(), buffer.data(), static_cast<std::size_t>(count))) {
      discard("cannot write " + target + ": " + std::strerror(error));
    }
  }
  // fsync comes before the rename so the renamed file has all its data on disk. Close's result is
  // checked because a write error can first appear at close.
  if (fsync(file.Get()) != 0 || file.Close() != 0) {
    discard("cannot write " + target + ": " + std::strerror(errno));
  }
  // Within one directory, rename replaces any existing file atomically, so a reader sees either
  // the old file or the whole new one. It fails with "Is a directory" when a directory holds the
  // name.
  if (renameat(dir_fd, temporary.c_str(), dir_fd, name.c_str()) != 0) {
    int error = errno;
    discard("cannot write " + target + ": " + std::strerror(error));
  }
}

// The buffer is not handed to libzip to free, so archive_bytes must outlive the archive.
// ZIP_CHECKCONS checks the archive's consistency on open. The source is freed here only on
// failure, because libzip owns it once the open succeeds.
std::unique_ptr<zip_t, ZipDeleter> OpenArchive(std::span<const std::byte> archive_bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(archive_bytes.data(), archive_bytes.size(), 0, &error);
  zip_t* opened = source == nullptr
                      ? nullptr
                      : zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (opened == nullptr) {
    if (source != nullptr) zip_source_free(source);
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw FileError("cannot read the dictionary archive: " + message);
  }
  zip_error_fini(&error);
  return std::unique_ptr<zip_t, ZipDeleter>(opened);
}

void Unpack(zip_t* archive, int dir_fd, const std::string& dir) {
  // Entries are written in archive order, so a failure at entry i leaves entries before it already
  // in place.
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw_name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    // A null name becomes "", which IsPlainFileName rejects.
    std::string name = raw_name == nullptr ? std::string() : raw_name;
    if (!IsPlainFileName(name)) {
      throw FileError("the dictionary archive holds the entry \"" + name +
                      "\", which is not a plain file name");
    }
    ExtractEntry(archive, static_cast<zip_uint64_t>(i), name, dir_fd, dir);
  }
}

}  // namespace

// The string is decoded to UTF-16 so that non-ASCII blanks such as U+3000 count as whitespace. A
// string with any other character is returned unchanged, surrounding blanks included, e.g. " /x ".
std::string ResolveDictionaryDirectory(const std::optional<std::string>& dic_dir) {
  if (dic_dir) {
    for (char16_t c : Encoding::Utf8().GetString(dic_dir->data(), dic_dir->size())) {
      if (!IsWhiteSpace(c)) return *dic_dir;
    }
  }
  return PrepareBuiltInDictionary();
}

std::string PrepareBuiltInDictionary() {
  const char* tmpdir = std::getenv("TMPDIR");
  // An empty TMPDIR is treated as unset.
  std::string temp = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp/";
  // Gives the same result whether TMPDIR has a trailing separator or not.
  if (temp.back() != '/') temp += '/';
  std::error_code error;
  // Succeeds without error when the directory already exists.
  std::filesystem::create_directories(temp, error);
  if (error) {
    throw FileError("cannot create the temporary directory " + temp + ": " + error.message());
  }
  std::string dir = JoinPath(temp, "IpaDic");
  // The directory is checked before the archive is read, so an unsafe directory is refused first.
  FileDescriptor dir_fd = OpenPrivateDirectory(dir);
  std::unique_ptr<zip_t, ZipDeleter> archive = OpenArchive(GetResource(kBuiltInArchiveName));
  // A mismatch in any one data file rewrites every entry.
  if (!DataFilesMatch(archive.get(), dir_fd.Get())) Unpack(archive.get(), dir_fd.Get(), dir);
  return dir;
}

void UnpackArchive(std::span<const std::byte> archive, const std::string& dir) {
  FileDescriptor dir_fd = OpenPrivateDirectory(dir);
  // The archive handle lives until the end of this statement, which outlasts Unpack.
  Unpack(OpenArchive(archive).get(), dir_fd.Get(), dir);
}

}  // namespace Lexana::Core
