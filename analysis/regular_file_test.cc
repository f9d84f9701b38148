/*
 * Checks that RegularFile reads a plain file and checksums it regardless of reads made before. It
 * also checks that Open and OpenAt refuse missing files, FIFOs, directories and symbolic links,
 * each with a fixed reason.
 */
#include "regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "errors.h"
#include "test_dictionary.h"

namespace Lexana::Core {
namespace {

namespace fs = std::filesystem;

TEST(RegularFileTest, ReadsARegularFileAndItsChecksum) {
  Testing::ScratchDirectory dir;
  Testing::WriteFile(dir.File("data"), "123456789");
  RegularFile file = RegularFile::Open(dir.File("data"));
  EXPECT_EQ(file.Size(), 9u);
  // The standard check value of CRC-32, whatever has been read before.
  char head[4];
  // Four of the nine bytes are consumed here; the CRC below still covers all nine.
  ASSERT_TRUE(file.Read(head, sizeof head));
  EXPECT_EQ(std::string(head, 4), "1234");
  EXPECT_EQ(file.Crc32(), 0xCBF43926u);
  char rest[6];
  // Five bytes remain but six are asked for, so Read reports the end.
  EXPECT_FALSE(file.Read(rest, sizeof rest));

  // AT_FDCWD makes OpenAt resolve the path as Open does.
  std::optional<RegularFile> again = RegularFile::OpenAt(AT_FDCWD, dir.File("data"));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->Crc32(), 0xCBF43926u);
}

// Whatever stands in a file's place is refused at once: a FIFO with no writer would otherwise
// block the open for good, and a link would let the reader be sent elsewhere.
TEST(RegularFileTest, RefusesAnythingButARegularFileWithoutWaiting) {
  const struct {
    const char* what;
    std::function<void(const std::string& path, const std::string& elsewhere)> make;
    std::string reason;
  } cases[] = {
      {"missing", [](const std::string&, const std::string&) {}, "No such file or directory"},
      {"a FIFO",
       [](const std::string& path, const std::string&) {
         // A failed ASSERT here leaves only the lambda; the loop then still checks the open.
         ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
       },
       "not a regular file"},
      {"a directory",
       [](const std::string& path, const std::string&) { fs::create_directory(path); },
       "not a regular file"},
      {"a link to a regular file",
       [](const std::string& path, const std::string& elsewhere) {
         Testing::WriteFile(elsewhere, "right");
         // The target is a readable regular file, so only the link itself causes the refusal.
         fs::create_symlink(elsewhere, path);
       },
       "a symbolic link, which is not followed"},
      {"a dangling link",
       [](const std::string& path, const std::string& elsewhere) {
         fs::create_symlink(elsewhere, path);
       },
       "a symbolic link, which is not followed"},
  };
  for (const auto& c : cases) {
    // A fresh directory per case keeps entries made by an earlier case out of the way.
    Testing::ScratchDirectory dir;
    const std::string path = dir.File("data");
    c.make(path, dir.File("elsewhere"));
    try {
      RegularFile::Open(path);
      ADD_FAILURE() << c.what << ": opened";
    } catch (const FileError& error) {
      // The missing case expects strerror's text for ENOENT, which Open appends after the quoted
      // path.
      EXPECT_EQ(error.what(), "Could not open file '" + path + "': " + c.reason) << c.what;
    }
    EXPECT_FALSE(RegularFile::OpenAt(AT_FDCWD, path).has_value()) << c.what;
  }
}

}  // namespace
}  // namespace Lexana::Core
