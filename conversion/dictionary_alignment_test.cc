// Every mixed kanji-kana word of the IPADIC sources divides without failure into pieces that
// spell it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "division.h"
#include "encoding.h"

namespace Velko {
namespace {

// The fields of one CSV row of the sources; none of them is quoted.
std::vector<std::u16string_view> SplitFields(std::u16string_view row) {
  std::vector<std::u16string_view> fields;
  for (std::size_t start = 0;;) {
    std::size_t comma = row.find(u',', start);
    fields.push_back(row.substr(start, comma - start));
    if (comma == std::u16string_view::npos) return fields;
    start = comma + 1;
  }
}

TEST(DictionaryAlignmentTest, EveryMixedEntryDividesIntoItsSurface) {
  constexpr std::size_t kReading = 4 + 7;  // after surface, left id, right id and cost
  constexpr std::size_t kPronunciation = 4 + 8;
  std::size_t mixed = 0;
  std::size_t failures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TAVEL_IPADIC_SOURCE_DIR)) {
    if (entry.path().extension() != ".csv") continue;
    std::ifstream file(entry.path());
    ASSERT_TRUE(file) << entry.path();
    for (std::string line; std::getline(file, line);) {
      std::u16string row = Lexana::Core::Encoding::Utf8().GetString(line.data(), line.size());
      std::vector<std::u16string_view> fields = SplitFields(row);
      ASSERT_GT(fields.size(), kPronunciation) << line;
      std::u16string_view surface = fields[0];
      if (Utilities::GetTextType(surface) != TextType::KanjiKanaMixed) continue;
      ++mixed;
      std::u16string segments;
      std::string failure = "segments differ from the surface";
      try {
        Division division(surface, fields[kReading], fields[kPronunciation],
                          TextType::KanjiKanaMixed, RomajiSystem::Hepburn);
        for (const JapaneseElement& piece : division) segments += piece.Segment;
      } catch (const std::exception& error) {
        failure = error.what();
      }
      if (segments != surface && ++failures <= 20) ADD_FAILURE() << line << ": " << failure;
    }
  }
  EXPECT_EQ(failures, 0u);
  EXPECT_EQ(mixed, 121122u);
}

}  // namespace
}  // namespace Velko
