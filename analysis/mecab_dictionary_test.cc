/*
 * Tests that Open accepts a compiled dictionary and refuses a broken one with the right error and
 * message. The fixture compiles a small source into a scratch directory and keeps the bytes of its
 * sys.dic. Each refusal case rewrites a copy of those bytes, writes it to changed.dic and opens
 * it, so one case cannot affect the next. The last test covers the file loader under the
 * dictionary: one Invoke per loader, even after a failure.
 */
#include "mecab_dictionary.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "errors.h"
#include "memory_mapped_file_loader.h"
#include "test_dictionary.h"

namespace Lexana::Core {
namespace {

using Testing::FixMagic;
using Testing::GetU32;
using Testing::PutU32;

// Byte offsets of the header fields the tests rewrite: the sizes of the double array, the token
// area and the feature area, and the 32-byte charset name.
constexpr std::size_t kDSizeAt = 24, kTSizeAt = 28, kFSizeAt = 32, kCharSetAt = 40;

class MeCabDictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Testing::CompileDictionary(Testing::SmallSource(), dir_.Path());
    sys_dic_ = Testing::ReadFile(dir_.File("sys.dic"));
  }

  // Writes a changed copy of sys.dic and opens it.
  void OpenChanged(const std::function<void(std::string&)>& change) {
    // Each call starts again from the unchanged file, so a case's change is the only difference
    // from a dictionary that opens.
    std::string bytes = sys_dic_;
    change(bytes);
    Testing::WriteFile(path_, bytes);
    MeCabDictionary dictionary;
    // Errors from Open leave this function to the caller's catch; on success the dictionary is
    // destroyed at the return.
    dictionary.Open(path_);
  }

  // The double-array units begin at byte 72 and the token area follows them, so its offset is 72
  // plus the double array's byte size read from the header.
  std::size_t TokenAreaAt() const { return 72 + GetU32(sys_dic_, kDSizeAt); }

  Testing::ScratchDirectory dir_;
  std::string sys_dic_;
  const std::string path_ = dir_.File("changed.dic");
};

// The small source has a 4 by 4 connection matrix; the search value packs a token count and a
// first index, which Format splits to reach the token and its feature.
TEST_F(MeCabDictionaryTest, OpensACompiledDictionary) {
  MeCabDictionary dictionary;
  dictionary.Open(dir_.File("sys.dic"));
  EXPECT_EQ(dictionary.Version(), 102u);
  EXPECT_EQ(dictionary.DicType(), 0u);
  EXPECT_EQ(dictionary.LSize(), 4u);
  EXPECT_EQ(dictionary.RSize(), 4u);
  EXPECT_EQ(dictionary.Encoding(), &Encoding::Utf8());
  EXPECT_EQ(dictionary.FileName(), dir_.File("sys.dic"));

  const std::string key = "東京";
  int32_t value = dictionary.DoubleArray().ExactMatchSearch(
      reinterpret_cast<const uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
  ASSERT_GE(value, 0);
  ASSERT_EQ(Format::KeyTokenCount(value), 1u);
  const Token& token = dictionary.TokenArea()[Format::KeyTokenIndex(value)];
  EXPECT_EQ(token.WCost, 1000);
  EXPECT_STREQ(dictionary.FeatureArea() + token.Feature,
               "名詞,固有名詞,地域,一般,*,*,東京,トウキョウ,トーキョー");
}

// The cases run in the order Open checks them: a length that disagrees with the header wins over a
// wrong version, and the version is checked before the charset.
TEST_F(MeCabDictionaryTest, RefusesBrokenHeadersInCheckOrder) {
  const auto version = [](uint32_t v) { return [v](std::string& b) { PutU32(b, 4, v); }; };
  const auto char_set = [](std::string name) {
    return [name](std::string& b) {
      std::fill_n(b.begin() + kCharSetAt, 32, '\0');
      std::copy(name.begin(), name.end(), b.begin() + kCharSetAt);
    };
  };
  const struct {
    const char* what;
    std::function<void(std::string&)> change;
    std::string message;  // path follows
  } cases[] = {
      {"one byte longer", [](std::string& b) { b.push_back('\0'); }, "dictionary file is broken. "},
      {"one byte shorter", [](std::string& b) { b.pop_back(); }, "dictionary file is broken. "},
      {"longer and of another version",
       [](std::string& b) {
         // The version is wrong too, yet the length mismatch is what is reported.
         PutU32(b, 4, 101);
         b.push_back('\0');
       },
       "dictionary file is broken. "},
      {"shorter than a header", [](std::string& b) { b.resize(40); },
       "dictionary file is broken. "},
      {"version 101", version(101), "incompatible version dictionaly. "},
      {"version 103", version(103), "incompatible version dictionaly. "},
      {"charset UTF8", char_set("UTF8"), "not supported encoding dictionary. UTF8 "},
      {"charset Shift_JIS", char_set("Shift_JIS"), "not supported encoding dictionary. Shift_JIS "},
      {"charset with a byte above 0x7F",
       char_set("utf\xE9"
                "8"),
       "not supported encoding dictionary. utf?8 "},
  };
  // Every case must throw; the message is the case's text followed by the path.
  for (const auto& c : cases) {
    try {
      OpenChanged(c.change);
      ADD_FAILURE() << c.what << ": opened";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), c.message + path_) << c.what;
      // The encoding's refusal is a general error; the others are invalid data.
      bool general = c.message.starts_with("not supported");
      // Only the encoding refusal may come from outside InvalidDataError, so this also proves the
      // other cases are invalid data.
      EXPECT_EQ(dynamic_cast<const InvalidDataError*>(&error) == nullptr, general) << c.what;
    }
  }
}

// Features are NUL-ended byte strings: a charset of 16- or 32-bit units, one of the seven
// names though it is, is refused at Open with the same kind of error, naming the charset.
TEST_F(MeCabDictionaryTest, RefusesCharsetsOfWideUnits) {
  // The names differ in case and width; none may open.
  for (std::string name : {"utf-16", "UTF-16BE", "utf-32", "Utf-32be"}) {
    try {
      OpenChanged([&](std::string& b) {
        std::fill_n(b.begin() + kCharSetAt, 32, '\0');
        std::copy(name.begin(), name.end(), b.begin() + kCharSetAt);
      });
      ADD_FAILURE() << name << ": opened";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(dynamic_cast<const InvalidDataError*>(&error), nullptr) << name;
      // Only the prefix up to " (" is compared; what follows the opening parenthesis is left
      // unchecked.
      const std::string named = "not supported encoding dictionary. " + name + " " + path_ + " (";
      EXPECT_EQ(std::string(error.what()).substr(0, named.size()), named);
    }
  }
}

TEST_F(MeCabDictionaryTest, CharsetNamesResolveIgnoringCase) {
  for (const char* name : {"UTF-8", "utf-8", "Utf-8"}) {
    std::string bytes = sys_dic_;
    std::fill_n(bytes.begin() + kCharSetAt, 32, '\0');
    // Each name is five bytes, so the other 27 bytes of the field stay NUL and the name ends
    // correctly.
    std::copy_n(name, 5, bytes.begin() + kCharSetAt);
    Testing::WriteFile(path_, bytes);
    MeCabDictionary dictionary;
    dictionary.Open(path_);
    EXPECT_EQ(dictionary.Encoding()->CodePage(), 65001) << name;
  }
}

// A file that passes the Magic test but whose areas lie is refused at Open, so that no
// later read leaves the mapping.
TEST_F(MeCabDictionaryTest, RefusesAreasThatLie) {
  // Both values are read from the unchanged file before any case runs, because the lambdas below
  // capture them by reference.
  const std::size_t tokens = TokenAreaAt();
  const uint32_t f_size = GetU32(sys_dic_, kFSizeAt);
  const struct {
    const char* what;
    std::function<void(std::string&)> change;
  } cases[] = {
      {"a charset name without NUL",
       [](std::string& b) { std::fill_n(b.begin() + kCharSetAt, 32, 'x'); }},
      {"a double array past the end",
       [](std::string& b) { PutU32(b, kDSizeAt, static_cast<uint32_t>(b.size())); }},
      {"a feature area past the end",
       [](std::string& b) { PutU32(b, kFSizeAt, GetU32(b, kFSizeAt) + 1); }},
      {"a token area of a partial token",
       [](std::string& b) { PutU32(b, kTSizeAt, GetU32(b, kTSizeAt) - 8); }},
      {"a double array shorter than its trailing empty units",
       [](std::string& b) { PutU32(b, kDSizeAt, 8 * 100); }},
      {"a feature offset outside the feature area",
       [&](std::string& b) { PutU32(b, tokens + 8, f_size); }},
      {"a feature area not ended by NUL", [](std::string& b) { b.back() = 'x'; }},
      {"a key whose tokens lie past the token area",
       [&](std::string& b) {
         // The first terminal unit names 255 tokens from index 2^22.
         for (std::size_t at = 72; at < tokens; at += 8) {
           // A terminal unit has a negative base and a check equal to its own index; the new base
           // is stored negated minus one, as Open decodes it.
           auto base = static_cast<int32_t>(GetU32(b, at));
           if (base < 0 && GetU32(b, at + 4) == (at - 72) / 8) {
             PutU32(b, at, static_cast<uint32_t>(-Format::MakeKeyValue(1u << 22, 255) - 1));
             return;
           }
         }
         FAIL() << "no terminal unit";
       }},
      // Its words would have no text, and the search makes words of at least one unit.
      {"a key of no bytes",
       [](std::string& b) {
         // Unit 0 is the root, and its base is where its children start; a positive base keeps the
         // child at offset 0 from being the root itself.
         const auto root = static_cast<uint32_t>(GetU32(b, 72));
         ASSERT_GT(root, 0u);
         // The unit at root plus 0 is made a terminal under the root, one token from index 0, for
         // a key reached without reading any byte.
         PutU32(b, 72 + 8 * root, static_cast<uint32_t>(-Format::MakeKeyValue(0, 1) - 1));
         PutU32(b, 72 + 8 * root + 4, root);
       }},
      {"a child that leads out of the units",
       [&](std::string& b) {
         const auto root = static_cast<int32_t>(GetU32(b, 72));
         // The unit of the first UTF-8 byte of 東, a child of the root.
         std::size_t at = 72 + 8 * (static_cast<std::size_t>(root) + 0xE6 + 1);
         ASSERT_EQ(GetU32(b, at + 4), static_cast<uint32_t>(root));
         // This base sends every child of that unit far past the last unit.
         PutU32(b, at, 0x7FFFFF00);
       }},
  };
  // Only InvalidDataError is caught, so any other error escapes the loop and fails the test.
  for (const auto& c : cases) {
    try {
      OpenChanged(c.change);
      ADD_FAILURE() << c.what << ": opened";
    } catch (const InvalidDataError& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with("dictionary file is broken. " + path_))
          << c.what << ": " << error.what();
    }
  }
}

TEST_F(MeCabDictionaryTest, FileErrorsComeFromTheMapping) {
  Testing::WriteFile(path_, "");
  MeCabDictionary empty;
  EXPECT_THROW(empty.Open(path_), FileError);
  MeCabDictionary missing;
  EXPECT_THROW(missing.Open(dir_.File("missing.dic")), FileError);
  // The name is set even though the mapping failed.
  EXPECT_EQ(missing.FileName(), dir_.File("missing.dic"));
}

// A loader accepts one Invoke only, failed or not; Dispose may run twice.
TEST(MemoryMappedFileLoaderTest, InvokesOnceEvenAfterAFailure) {
  Testing::ScratchDirectory dir;
  MemoryMappedFileLoader failed;
  EXPECT_THROW(failed.Invoke(dir.File("missing")), FileError);
  EXPECT_THROW(failed.Invoke(dir.File("missing")), InvalidOperationError);

  Testing::WriteFile(dir.File("data"), "abc");
  MemoryMappedFileLoader loader;
  const uint8_t* base = loader.Invoke(dir.File("data"));
  EXPECT_EQ(loader.FileLength(), 3u);
  EXPECT_EQ(base[2], 'c');
  EXPECT_THROW(loader.Invoke(dir.File("data")), InvalidOperationError);
  loader.Dispose();
  loader.Dispose();
  EXPECT_TRUE(loader.IsDisposed());
}

}  // namespace
}  // namespace Lexana::Core
