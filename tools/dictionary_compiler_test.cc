/*
 * Tests CompileDictionary on a small source directory rebuilt for each test under a folder named
 * after the test. The fixture writes a 2x2 matrix, two character categories with matching unk.def
 * rows, and three CSV files that all give the key 語. Because the key is shared, the order of the
 * tokens shows the file order. Tests overwrite single files, then read outputs back through
 * DictionaryView or compare error messages.
 */
#include "dictionary_compiler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "dictionary_view.h"
#include "errors.h"
#include "source_file.h"

namespace Lexana::Compiler {
namespace {

namespace fs = std::filesystem;

// A small source directory in a fresh temporary folder; tests change single files of it.
class DictionaryCompilerTest : public testing::Test {
 protected:
  // SetUp wipes and rebuilds the folder, so calling it again inside a loop restores the unchanged
  // sources for each case.
  void SetUp() override {
    root_ = fs::path(testing::TempDir()) /
            ("dictionary_compiler_test_" +
             std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(source());
    // "2 2" makes the valid context ids 0 and 1, so the a.csv case with left id 2 is out of range.
    Write("matrix.def", "2 2\n0 0 -434\n1 1 62\n");
    Write("char.def", "DEFAULT 0 1 0\nSPACE 0 1 0\n0x0020 SPACE\n");
    // There is one row per char.def category. Dropping the SPACE row or adding a KANJI row
    // triggers the two category checks.
    Write("unk.def", "DEFAULT,0,0,4769,記号,一般\nSPACE,1,1,8903,記号,空白\n");
    // Byte order of the names: A.csv, B.csv, a.csv.
    Write("a.csv", "語,0,0,3,from a\n");
    Write("B.csv", "語,0,0,2,from B\n");
    Write("A.csv", "語,0,0,1,from A\n");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path source() const { return root_ / "source"; }
  fs::path output() const { return root_ / "out"; }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(source() / name, std::ios::binary) << text;
  }
  std::string Compiled(const std::string& name) const { return ReadWholeFile(output() / name); }
  std::string CompileError() {
    try {
      CompileDictionary(source(), output());
    } catch (const std::exception& error) {
      return error.what();
    }
    return "";
  }

  fs::path root_;
};

TEST_F(DictionaryCompilerTest, WritesTheFourFilesWithTokensInFileNameOrder) {
  const std::vector<CompiledFile> files = CompileDictionary(source(), output());
  ASSERT_EQ(files.size(), 4u);
  // Only char.bin and matrix.bin have sizes that follow from counts alone; the dictionaries need
  // only match their bytes on disk.
  const std::map<std::string, uint64_t> sizes = {{"char.bin", Format::CharBinSize(2)},
                                                 {"matrix.bin", Format::MatrixBinSize(2, 2)}};
  for (const CompiledFile& file : files) {
    EXPECT_EQ(Compiled(file.name).size(), file.size) << file.name;
    if (sizes.count(file.name)) {
      EXPECT_EQ(file.size, sizes.at(file.name)) << file.name;
    }
  }

  const std::string sys = Compiled("sys.dic");
  const DictionaryView view(sys);
  EXPECT_EQ(view.Header().dic_type, Format::kSystemDictionary);
  const int32_t value = view.Trie().ExactMatchSearch(
      reinterpret_cast<const uint8_t*>("語"), static_cast<int32_t>(std::string("語").size()));
  // The three rows sharing 語 become tokens 0 to 2 in file-name byte order, so their features read
  // back as from A, from B, from a.
  ASSERT_EQ(value, Format::MakeKeyValue(0, 3));
  EXPECT_EQ(view.Feature(view.Tokens()[0]), "from A");
  EXPECT_EQ(view.Feature(view.Tokens()[1]), "from B");
  EXPECT_EQ(view.Feature(view.Tokens()[2]), "from a");

  const std::string unk = Compiled("unk.dic");
  EXPECT_EQ(DictionaryView(unk).Header().dic_type, Format::kUnknownDictionary);
  EXPECT_EQ(DictionaryView(unk).Header().lex_size, 2u);
}

TEST_F(DictionaryCompilerTest, RefusesInconsistentSources) {
  const struct {
    std::string file, text, message;
  } cases[] = {
      {"unk.def", "DEFAULT,0,0,1,x\nSPACE,0,0,1,x\nKANJI,0,0,1,x\n",
       "unk.def:3: unknown category KANJI"},
      {"unk.def", "DEFAULT,0,0,1,x\n", "unk.def: no unknown-word entry for the category SPACE"},
      {"a.csv", "語,2,0,3,from a\n", "a.csv:1: left context id \"2\" is not a number from 0 to 1"},
      {"char.def", "SPACE 0 1 0\n", "char.def: the category DEFAULT is not declared"},
      {"pos-id.def", "記号,* 1\n", "A.csv:1: no part-of-speech id rule matches the features"},
  };
  for (const auto& c : cases) {
    SetUp();
    Write(c.file, c.text);
    const std::string error = CompileError();
    // Messages name the file by its path; compare from the file name on.
    const std::size_t name = error.rfind(c.message.substr(0, c.message.find(':')));
    EXPECT_EQ(name == std::string::npos ? error : error.substr(name), c.message);
  }
}

TEST_F(DictionaryCompilerTest, AFailedRunLeavesEarlierOutputAlone) {
  CompileDictionary(source(), output());
  const std::string before = Compiled("sys.dic");
  // The cost "x" makes B.csv fail while parsing. sys.dic must still hold the first run's bytes,
  // and no .tmp file may remain.
  Write("B.csv", "語,0,0,x,broken\n");
  EXPECT_NE(CompileError(), "");
  EXPECT_EQ(Compiled("sys.dic"), before);
  for (const auto& entry : fs::directory_iterator(output())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

TEST_F(DictionaryCompilerTest, NeedsCsvFilesAndTheDefinitions) {
  // With every CSV removed, the error names the missing .csv files. SetUp restores them, and then
  // the missing matrix.def, the first file read, gives FileError.
  for (const char* name : {"a.csv", "A.csv", "B.csv"}) fs::remove(source() / name);
  EXPECT_NE(CompileError().find("no .csv files"), std::string::npos);
  SetUp();
  fs::remove(source() / "matrix.def");
  EXPECT_THROW(CompileDictionary(source(), output()), FileError);
}

}  // namespace
}  // namespace Lexana::Compiler
