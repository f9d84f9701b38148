/*
 * Builds a zip archive with libzip. Every file is read into memory first, then the archive is
 * opened with truncation, each file is added as an entry with fixed compression, time and
 * attributes, and closing the archive writes it. Every libzip failure becomes a FileError naming
 * the archive and libzip's message, and the unique_ptr discards the unfinished archive on each
 * throw.
 */
#include "archive_packer.h"

#include <zip.h>

#include <memory>
#include <string>
#include <vector>

#include "errors.h"
#include "source_file.h"

namespace Lexana::Compiler {

namespace {

constexpr zip_uint32_t kPlainFileAttributes = 0100644u << 16;  // a Unix regular file, rw-r--r--

// zip_discard frees the handle without writing the pending changes.
struct ArchiveDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

}  // namespace

void PackArchive(const std::filesystem::path& archive,
                 std::span<const std::filesystem::path> files) {
  // libzip reads the buffers only when the archive is closed.
  std::vector<std::string> contents;
  contents.reserve(files.size());
  for (const std::filesystem::path& file : files) contents.push_back(ReadWholeFile(file));

  int open_error = 0;
  std::unique_ptr<zip_t, ArchiveDiscard> zip(
      zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &open_error));
  if (!zip) {
    zip_error_t error;
    // No archive handle exists yet, so zip_open's error code is turned into text through a
    // zip_error_t.
    zip_error_init_with_code(&error, open_error);
    const std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw FileError("cannot create " + archive.string() + ": " + message);
  }
  const auto fail = [&](const std::string& what) {
    throw FileError(what + " in " + archive.string() + ": " + zip_strerror(zip.get()));
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = files[i].filename().string();
    // The last argument 0 keeps libzip from freeing the buffer; contents owns it.
    zip_source_t* source = zip_source_buffer(zip.get(), contents[i].data(), contents[i].size(), 0);
    if (source == nullptr) fail("cannot read " + files[i].string());
    // Without ZIP_FL_OVERWRITE, a second file with the same file name fails here as "cannot add".
    const zip_int64_t index = zip_file_add(zip.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // A source that was not added still belongs to the caller and is freed here.
      zip_source_free(source);
      fail("cannot add " + name);
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(zip.get(), entry, ZIP_CM_DEFLATE, 6) != 0 ||
        zip_file_set_mtime(zip.get(), entry, kArchiveTime, 0) != 0 ||
        zip_file_set_external_attributes(zip.get(), entry, 0, ZIP_OPSYS_UNIX,
                                         kPlainFileAttributes) != 0) {
      fail("cannot set up " + name);
    }
  }
  // After a failed close the handle stays valid, and the throw from fail lets the unique_ptr
  // discard it.
  if (zip_close(zip.get()) != 0) fail("cannot write the archive");
  zip.release();  // zip_close freed it
}

}  // namespace Lexana::Compiler
