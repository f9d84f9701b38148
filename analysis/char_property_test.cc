/*
 * Compiles a small dictionary into one scratch directory, then opens its char.bin or an edited
 * copy written to a second directory. The tests check category names, the records of sample code
 * units, and the error each malformed file raises.
 */
#include "char_property.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "errors.h"
#include "test_dictionary.h"

namespace Lexana::Core {
namespace {

using Testing::PutU32;

class CharPropertyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Testing::CompileDictionary(Testing::SmallSource(), dir_.Path());
    char_bin_ = Testing::ReadFile(dir_.File("char.bin"));
  }

  // Opens a changed copy of char.bin from a directory of its own.
  void OpenChanged(const std::function<void(std::string&)>& change) {
    // Each call edits a fresh copy, so one case's change never reaches the next.
    std::string bytes = char_bin_;
    change(bytes);
    Testing::WriteFile(other_.File("char.bin"), bytes);
    CharProperty property;
    property.Open(other_.Path());
  }

  Testing::ScratchDirectory dir_;
  Testing::ScratchDirectory other_;
  std::string char_bin_;
};

TEST_F(CharPropertyTest, ReadsCategoriesAndRecords) {
  CharProperty property;
  property.Open(dir_.Path());
  // The small source defines 9 categories, from index 0 DEFAULT to index 8 KANJINUMERIC.
  ASSERT_EQ(property.CategoryNames().size(), 9u);
  EXPECT_EQ(property.CategoryNameAt(0), "DEFAULT");
  EXPECT_EQ(property.CategoryNameAt(8), "KANJINUMERIC");
  const struct {
    char16_t c;
    uint32_t type, default_type, length;
    bool group, invoke;
  } cases[] = {
      {u' ', 2, 1, 0, true, false},       {u'\u4E00', 260, 8, 0, true, true},
      {u'\u3041', 64, 6, 2, true, false}, {u'\u3007', 264, 3, 0, true, true},
      {u'\u4E01', 4, 2, 2, false, false}, {u'\r', 1, 0, 0, true, false},
      {u'\uFFFE', 1, 0, 0, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(property.GetCharInfo(c.c),
              CharInfo::Make(c.type, c.default_type, c.length, c.group, c.invoke))
        << "U+" << std::hex << static_cast<int>(c.c);
  }
  // The same code unit throws through the checked lookup but gives the empty record through
  // Lookup.
  EXPECT_THROW(property.GetCharInfo(u'\uFFFF'), OutOfRangeError);
  EXPECT_EQ(property.Lookup(u'\uFFFF'), CharInfo());
}

TEST_F(CharPropertyTest, RefusesFilesOfTheWrongShape) {
  const std::string path = other_.File("char.bin");
  // The last case writes default category 9 with type 1 into the record of U+0041, at byte 4 + 32
  // * 9 + 4 * 0x41, past the 9 names. With a count of 9, index 9 is out of range.
  const struct {
    const char* what;
    std::function<void(std::string&)> change;
    std::string message;
  } cases[] = {
      {"one byte longer", [](std::string& b) { b.push_back('\0'); }, "invalid file size. " + path},
      {"one byte shorter", [](std::string& b) { b.pop_back(); }, "invalid file size. " + path},
      {"a negative count", [](std::string& b) { PutU32(b, 0, 0xFFFFFFFF); },
       "invalid file size. " + path},
      {"nineteen categories",
       [](std::string& b) {
         // 10 more names of 32 bytes keep the size in step with a count of 19, so the size test
         // passes and the limit of 18 categories is what fails.
         PutU32(b, 0, 19);
         b.insert(4, std::string(32 * 10, 'N'));
       },
       "too many character categories. " + path + " (19, at most 18)"},
      {"a default category that is not there",
       [](std::string& b) { PutU32(b, 4 + 32 * 9 + 4 * 0x41, 9u << 18 | 1); },
       "invalid character category. " + path + " (U+0041 has the default category 9 of 9)"},
  };
  for (const auto& c : cases) {
    try {
      OpenChanged(c.change);
      ADD_FAILURE() << c.what << ": opened";
    } catch (const InvalidDataError& error) {
      EXPECT_EQ(error.what(), c.message) << c.what;
    }
  }
  // Two bytes cannot hold the 4-byte count, so reading it runs out of file.
  EXPECT_THROW(OpenChanged([](std::string& b) { b.resize(2); }), EndOfFileError);
  CharProperty missing;
  EXPECT_THROW(missing.Open(dir_.File("nowhere")), FileError);
}

TEST_F(CharPropertyTest, ANameWithoutNulIsBoundedAtItsField) {
  std::string bytes = char_bin_;
  // Fills the first name's 32 bytes, leaving no NUL to end it.
  std::fill_n(bytes.begin() + 4, 32, 'X');
  Testing::WriteFile(other_.File("char.bin"), bytes);
  CharProperty property;
  property.Open(other_.Path());
  EXPECT_EQ(property.CategoryNameAt(0), std::string(32, 'X'));
  // The next name is unaffected, so the read of name 0 stopped at the end of its field.
  EXPECT_EQ(property.CategoryNameAt(1), "SPACE");
}

}  // namespace
}  // namespace Lexana::Core
