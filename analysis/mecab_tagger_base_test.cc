#include "mecab_tagger_base.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "errors.h"
#include "mecab_ipadic_tagger.h"
#include "test_dictionary.h"

namespace Lexana {
namespace {

namespace fs = std::filesystem;
using Specialized::MeCabIpaDicTagger;
using UserDics = std::vector<std::optional<std::string>>;

constexpr std::size_t kCharSetAt = 40;

void SetCharSet(std::string& dictionary, std::string_view name) {
  std::fill_n(dictionary.begin() + kCharSetAt, 32, '\0');
  std::copy(name.begin(), name.end(), dictionary.begin() + kCharSetAt);
}

// True when the process maps a file whose path starts with `prefix`.
bool Maps(const std::string& prefix) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(" " + prefix) != std::string::npos) return true;
  }
  return false;
}

// A compiled dictionary directory, and user dictionaries made from variants of it.
class TaggerCreationTest : public ::testing::Test {
 protected:
  void SetUp() override { Testing::CompileDictionary(Testing::SmallSource(), dir_.Path()); }

  // Changes a file of the dictionary directory in place.
  void Change(const std::string& name, const std::function<void(std::string&)>& change) {
    std::string bytes = Testing::ReadFile(dir_.File(name));
    change(bytes);
    Testing::WriteFile(dir_.File(name), bytes);
  }

  // A user dictionary compiled from the small source with `matrix_def`, named `name`.
  std::string UserDictionary(const std::string& name, const std::string& matrix_def) {
    Testing::DictionarySource source = Testing::SmallSource();
    source.matrix_def = matrix_def;
    source.words_csv = "京,2,2,100,名詞,一般,*,*,*,*,京,ミヤコ,ミヤコ\n";
    Testing::ScratchDirectory compiled;
    Testing::CompileDictionary(source, compiled.Path());
    std::string bytes = Testing::ReadFile(compiled.File("sys.dic"));
    Testing::PutU32(bytes, 8, Core::Format::kUserDictionary);
    Testing::WriteFile(dir_.File(name), bytes);
    return dir_.File(name);
  }

  // The message of the error that Create raises.
  template <class Error>
  std::string CreateFails(const std::optional<UserDics>& user_dics = std::nullopt) {
    try {
      MeCabIpaDicTagger::Create(dir_.Path(), user_dics);
    } catch (const Error& error) {
      return error.what();
    }
    return "created";
  }

  Testing::ScratchDirectory dir_;
};

TEST_F(TaggerCreationTest, UserDictionariesAddWords) {
  const std::string user = UserDictionary("user.dic", "4 4\n");
  // A relative name is joined with the directory, an absolute one taken as it is.
  for (const std::string& name : {std::string("user.dic"), user}) {
    auto tagger = MeCabIpaDicTagger::Create(dir_.Path(), UserDics{name});
    auto words = tagger->Parse(u"京");
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].GetFeatureAt(7), u"ミヤコ");
  }
}

TEST_F(TaggerCreationTest, RefusesDictionariesOfTheWrongKind) {
  const std::string sys_dic = dir_.File("sys.dic");
  EXPECT_EQ(CreateFails<InvalidDataError>(UserDics{"sys.dic"}),
            "not a user dictionary. " + sys_dic);
  const std::string other_matrix = UserDictionary("other.dic", "5 4\n");
  EXPECT_EQ(CreateFails<InvalidDataError>(UserDics{"other.dic"}),
            "incompatible dictionary. " + other_matrix);
  const std::string latin1 = UserDictionary("latin1.dic", "4 4\n");
  Change("latin1.dic", [](std::string& b) { SetCharSet(b, "iso-8859-1"); });
  EXPECT_EQ(CreateFails<InvalidDataError>(UserDics{"latin1.dic"}),
            "incompatible dictionary. " + latin1);

  fs::copy_file(sys_dic, dir_.File("unk.dic"), fs::copy_options::overwrite_existing);
  EXPECT_EQ(CreateFails<InvalidDataError>(), "not a unk dictionary. unk.dic");
}

TEST_F(TaggerCreationTest, CharsetNamesThatDifferInCaseAreCompatible) {
  Change("sys.dic", [](std::string& b) { SetCharSet(b, "UTF-8"); });
  UserDictionary("user.dic", "4 4\n");
  Change("user.dic", [](std::string& b) { SetCharSet(b, "utf-8"); });
  auto tagger = MeCabIpaDicTagger::Create(dir_.Path(), UserDics{"user.dic"});
  EXPECT_EQ(tagger->Parse(u"京").size(), 1u);
}

TEST_F(TaggerCreationTest, ANullUserDictionaryNameFailsInItsTurn) {
  try {
    MeCabIpaDicTagger::Create(dir_.Path(), UserDics{std::nullopt});
    ADD_FAILURE() << "created";
  } catch (const ArgumentNullError& error) {
    EXPECT_EQ(error.ParamName(), "path2");
  }
  // A broken dictionary before it in the list is reported first.
  EXPECT_EQ(CreateFails<InvalidDataError>(UserDics{"sys.dic", std::nullopt}),
            "not a user dictionary. " + dir_.File("sys.dic"));
}

TEST_F(TaggerCreationTest, ReportsTheFirstBrokenFileInOpeningOrder) {
  Change("matrix.bin", [](std::string& b) { b.pop_back(); });
  EXPECT_EQ(CreateFails<InvalidDataError>(), "File size is invalid. " + dir_.File("matrix.bin"));
  Change("unk.dic", [](std::string& b) { Testing::PutU32(b, 4, 101); });
  EXPECT_EQ(CreateFails<InvalidDataError>(),
            "incompatible version dictionaly. " + dir_.File("unk.dic"));
  Change("sys.dic", [](std::string& b) { Testing::PutU32(b, 8, 1); });
  EXPECT_EQ(CreateFails<InvalidDataError>(), "not a system dictionary. " + dir_.File("sys.dic"));
  Change("char.bin", [](std::string& b) { b.push_back('\0'); });
  EXPECT_EQ(CreateFails<InvalidDataError>(), "invalid file size. " + dir_.File("char.bin"));
}

TEST_F(TaggerCreationTest, AFailedStartUnmapsWhatItOpened) {
  Change("matrix.bin", [](std::string& b) { b.pop_back(); });
  EXPECT_EQ(CreateFails<InvalidDataError>(), "File size is invalid. " + dir_.File("matrix.bin"));
  EXPECT_FALSE(Maps(dir_.Path()));
}

TEST_F(TaggerCreationTest, EveryCategoryNeedsUnknownWords) {
  // Rename KATAKANA in char.bin: unk.dic has no such key.
  Change("char.bin", [](std::string& b) { b[4 + 32 * 7 + 7] = 'X'; });
  EXPECT_EQ(CreateFails<InvalidDataError>(),
            "cannot find UNK category: KATAKANX " + dir_.File("unk.dic"));
}

TEST_F(TaggerCreationTest, ContextIdsOutsideTheMatrixAreRefused) {
  Change("matrix.bin", [](std::string& b) {
    // A 4 x 3 matrix: the left id 3 of some words lies outside it.
    b = std::string("\x04\x00\x03\x00", 4) + std::string(2 * 4 * 3, '\0');
  });
  EXPECT_TRUE(CreateFails<InvalidDataError>().starts_with("dictionary file is broken. " +
                                                          dir_.File("sys.dic") + " (token "));
}

TEST_F(TaggerCreationTest, DisposingReleasesTheFiles) {
  auto tagger = MeCabIpaDicTagger::Create(dir_.Path());
  EXPECT_TRUE(Maps(dir_.Path()));
  tagger->Dispose();
  EXPECT_FALSE(Maps(dir_.Path()));
  EXPECT_THROW(tagger->Parse(u"京"), ObjectDisposedError);
}

// The features of every node of a lattice, position by position.
std::vector<std::u16string> LatticeFeatures(const MeCabLattice<Specialized::MeCabIpaDicNode>& l) {
  std::vector<std::u16string> features;
  for (auto* head : l.BeginNodeList) {
    for (auto* node = head; node != nullptr; node = node->BNext) {
      features.emplace_back(node->Feature().value_or(u"none"));
    }
  }
  return features;
}

// The words of a parse stay readable, features included, when the tagger is disposed or
// destroyed first: the parse keeps the dictionary files mapped until it goes.
TEST_F(TaggerCreationTest, ParsedWordsOutliveTheTagger) {
  // ぬ is an unknown word: its feature lies in unk.dic.
  const std::u16string text = u"東京にぬ住む";
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "disposed");
    auto tagger = MeCabIpaDicTagger::Create(dir_.Path());
    std::vector<std::u16string> expected;
    for (auto& word : tagger->Parse(text)) expected.emplace_back(*word.Feature());
    auto expected_lattice = LatticeFeatures(
        tagger->ParseToLattice(text.data(), static_cast<int32_t>(text.size()), MeCabParam()));
    {
      // Nothing of these was read before the tagger went.
      auto words = tagger->Parse(text);
      auto lattice =
          tagger->ParseToLattice(text.data(), static_cast<int32_t>(text.size()), MeCabParam());
      if (destroy) {
        tagger.reset();
      } else {
        tagger->Dispose();
        EXPECT_THROW(tagger->Parse(text), ObjectDisposedError);
      }
      std::vector<std::u16string> features;
      for (auto& word : words) features.emplace_back(*word.Feature());
      EXPECT_EQ(features, expected);
      ASSERT_EQ(words.size(), 4u);
      EXPECT_EQ(words[2].Stat, MeCabNodeStat::Unknown);
      EXPECT_EQ(LatticeFeatures(lattice), expected_lattice);
      // The whole lattice of the parse is readable as well, or refused as disposed.
      try {
        EXPECT_EQ(LatticeFeatures(words.Lattice()), expected_lattice);
      } catch (const ObjectDisposedError&) {
      }
      EXPECT_TRUE(Maps(dir_.Path()));
    }
    EXPECT_FALSE(Maps(dir_.Path()));
  }
}

}  // namespace
}  // namespace Lexana
