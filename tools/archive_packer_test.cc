/*
 * Tests PackArchive by packing three temporary files twice and reading the result back with
 * libzip. ReadArchive opens an archive with consistency checks and returns each entry's name,
 * compression method, modification time and content in index order. The test compares the two
 * archives byte for byte to check that packing is reproducible. It checks each entry against the
 * written files and against kArchiveTime. It also checks that a missing input throws FileError and
 * leaves no archive behind.
 */
#include "archive_packer.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "errors.h"
#include "source_file.h"

namespace Lexana::Compiler {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string name;
  uint16_t method;
  std::time_t mtime;
  std::string content;
};

std::vector<Entry> ReadArchive(const fs::path& path) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (zip == nullptr) {
    ADD_FAILURE() << "cannot open " << path << ": " << error;
    return {};
  }
  std::vector<Entry> entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(zip, i, 0, &stat);
    // The buffer is sized from the stat, so a short read leaves trailing NUL bytes in content and
    // fails the EXPECT_EQ below.
    std::string content(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(zip, i, 0);
    EXPECT_EQ(zip_fread(file, content.data(), stat.size), static_cast<zip_int64_t>(stat.size));
    zip_fclose(file);
    entries.push_back({stat.name, stat.comp_method, stat.mtime, content});
  }
  zip_close(zip);
  return entries;
}

TEST(ArchivePackerTest, PacksFilesInOrderDeflatedWithTheFixedTime) {
  const fs::path dir = fs::path(testing::TempDir()) / "archive_packer_test";
  fs::remove_all(dir);
  fs::create_directories(dir / "a");
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a/zeta.bin", std::string(100000, 'z')}, {"alpha", "short"}, {"a/empty", ""}};
  std::vector<fs::path> paths;
  for (const auto& [name, content] : files) {
    std::ofstream(dir / name, std::ios::binary) << content;
    paths.push_back(dir / name);
  }
  PackArchive(dir / "one.zip", paths);
  PackArchive(dir / "two.zip", paths);
  EXPECT_EQ(ReadWholeFile(dir / "one.zip"), ReadWholeFile(dir / "two.zip")) << "not reproducible";

  const std::vector<Entry> entries = ReadArchive(dir / "one.zip");
  ASSERT_EQ(entries.size(), 3u);
  // The stored names are the file names alone: "a/zeta.bin" comes back as "zeta.bin".
  const char* names[] = {"zeta.bin", "alpha", "empty"};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, names[i]);
    EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE) << names[i];
    EXPECT_EQ(entries[i].mtime, kArchiveTime) << names[i];
    EXPECT_EQ(entries[i].content, files[i].second) << names[i];
  }
  // 100000 bytes of 'z' must deflate to far less than 10000 bytes for the whole archive, so a
  // stored entry would fail here.
  EXPECT_LT(fs::file_size(dir / "one.zip"), 10000u) << "not compressed";

  EXPECT_THROW(PackArchive(dir / "three.zip", std::vector<fs::path>{dir / "missing"}), FileError);
  EXPECT_FALSE(fs::exists(dir / "three.zip"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace Lexana::Compiler
