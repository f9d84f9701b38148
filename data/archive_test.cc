// The archive built into the program: its entries, their order, compression and contents.
#include <gtest/gtest.h>
#include <zip.h>

#include <string>

#include "resources.h"
#include "source_file.h"

namespace {

TEST(ArchiveTest, CarriesTheSixEntriesInOrder) {
  const std::span<const std::byte> archive = Lexana::GetResource(Lexana::kBuiltInArchiveName);
  ASSERT_FALSE(archive.empty());
  zip_error_t error;
  zip_error_init(&error);
  // Flag 0 means libzip never frees the resource's bytes, which stay owned by the program.
  // ZIP_CHECKCONS below makes opening also check the archive's internal consistency.
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  ASSERT_NE(source, nullptr);
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  // A failed open leaves the source with the caller, so it is freed here. After a successful open,
  // zip_close at the end releases it with the archive.
  if (zip == nullptr) zip_source_free(source);
  ASSERT_NE(zip, nullptr) << zip_error_strerror(&error);

  // Expected entries by index, sorted ignoring case (AUTHORS, char.bin, COPYING, ...). Two are
  // copied from the dictionary's source and four are compiled files.
  const struct {
    const char* name;
    std::string path;
  } entries[] = {
      {"AUTHORS", TAVEL_IPADIC_SOURCE_DIR "/AUTHORS"},
      {"char.bin", TAVEL_DICTIONARY_DIR "/char.bin"},
      {"COPYING", TAVEL_IPADIC_SOURCE_DIR "/COPYING"},
      {"matrix.bin", TAVEL_DICTIONARY_DIR "/matrix.bin"},
      {"sys.dic", TAVEL_DICTIONARY_DIR "/sys.dic"},
      {"unk.dic", TAVEL_DICTIONARY_DIR "/unk.dic"},
  };
  ASSERT_EQ(zip_get_num_entries(zip, 0), 6);
  for (zip_uint64_t i = 0; i < 6; ++i) {
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(zip, i, 0, &stat), 0);
    EXPECT_STREQ(stat.name, entries[i].name);
    EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE) << stat.name;
    std::string content(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(zip, i, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(zip_fread(file, content.data(), stat.size), static_cast<zip_int64_t>(stat.size));
    zip_fclose(file);
    // Each entry must decompress to exactly the bytes of the file it was built from.
    EXPECT_TRUE(content == Lexana::Compiler::ReadWholeFile(entries[i].path))
        << stat.name << " differs from " << entries[i].path;
  }
  zip_close(zip);
  zip_error_fini(&error);
}

}  // namespace
