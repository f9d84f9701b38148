/*
 * Test helpers: scratch directories that remove themselves, a scoped TMPDIR override, and a small
 * dictionary source compiled through the real compiler into a tagger. It also provides raw byte
 * helpers for reading, writing and patching files.
 */
#include "test_dictionary.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "dictionary_compiler.h"
#include "dictionary_format.h"
#include "encoding.h"

namespace Lexana::Testing {

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory() {
  const char* tmpdir = getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  fs::path parent = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  fs::create_directories(parent);
  std::string pattern = (parent / "lexana-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the name of the created directory.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code error;
  // Tests may leave read-only or unwritable entries behind.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
  // Both calls take an error_code, so a failure here is ignored rather than thrown from the
  // destructor.
  fs::remove_all(path_, error);
}

ScopedTmpDir::ScopedTmpDir() {
  // The old value is kept so the destructor can restore it, or unset TMPDIR when there was none.
  if (const char* value = getenv("TMPDIR")) previous_ = value;
  // Points TMPDIR at this object's scratch directory, with a trailing slash.
  setenv("TMPDIR", (dir_.Path() + "/").c_str(), 1);
}

ScopedTmpDir::~ScopedTmpDir() {
  if (previous_) {
    setenv("TMPDIR", previous_->c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

DictionarySource SmallSource() {
  DictionarySource source;
  source.char_def = R"(DEFAULT 0 1 0
SPACE 0 1 0
KANJI 0 0 2
SYMBOL 1 1 0
NUMERIC 1 1 0
ALPHA 1 1 0
HIRAGANA 0 1 2
KATAKANA 1 1 2
KANJINUMERIC 1 1 0
0x0020 SPACE
0x0009..0x000B SPACE
0x0021..0x002F SYMBOL
0x0030..0x0039 NUMERIC
0x0041..0x005A ALPHA
0x0061..0x007A ALPHA
0x3000..0x303F SYMBOL
0x3041..0x309F HIRAGANA
0x30A1..0x30FF KATAKANA
0x4E00..0x9FA5 KANJI
0x3007 SYMBOL KANJINUMERIC
0x4E00 KANJINUMERIC KANJI
0x4E8C KANJINUMERIC KANJI
)";
  source.unk_def = R"(DEFAULT,1,1,1000,記号,一般,*,*,*,*,*
SPACE,1,1,1000,記号,空白,*,*,*,*,*
KANJI,2,2,3000,名詞,一般,*,*,*,*,*
KANJI,3,3,3500,名詞,サ変接続,*,*,*,*,*
SYMBOL,1,1,1000,記号,一般,*,*,*,*,*
NUMERIC,2,2,1000,名詞,数,*,*,*,*,*
ALPHA,2,2,1000,名詞,固有名詞,組織,*,*,*,*
HIRAGANA,2,2,5000,名詞,一般,*,*,*,*,*
HIRAGANA,3,3,5000,動詞,自立,*,*,*,*,*
KATAKANA,2,2,2000,名詞,一般,*,*,*,*,*
KANJINUMERIC,2,2,1000,名詞,数,*,*,*,*,*
)";
  // Ids: 1 symbols and particles, 2 nouns, 3 verbs.
  source.matrix_def = R"(4 4
0 0 -100
0 1 50
0 2 10
0 3 20
1 0 -50
1 2 10
2 0 30
2 1 -20
2 2 40
2 3 60
3 0 -40
3 1 10
3 2 30
)";
  // Entries such as 東, 東京 and 東京都 start with the same character, so one position can match several
  // words.
  source.words_csv = R"(東,2,2,3000,名詞,一般,*,*,*,*,東,ヒガシ,ヒガシ
東京,2,2,1000,名詞,固有名詞,地域,一般,*,*,東京,トウキョウ,トーキョー
東京都,2,2,1500,名詞,固有名詞,地域,一般,*,*,東京都,トウキョウト,トーキョート
京都,2,2,1200,名詞,固有名詞,地域,一般,*,*,京都,キョウト,キョート
都,2,2,2500,名詞,一般,*,*,*,*,都,ト,ト
に,1,1,500,助詞,格助詞,一般,*,*,*,に,ニ,ニ
住む,3,3,800,動詞,自立,*,*,五段・マ行,基本形,住む,スム,スム
テレビ,2,2,1000,名詞,一般,*,*,*,*,テレビ,テレビ,テレビ
)";
  return source;
}

void CompileDictionary(const DictionarySource& source, const std::string& dir) {
  // The sources live in their own scratch directory, removed on return, so only the compiled
  // output stays in dir.
  ScratchDirectory source_dir;
  WriteFile(source_dir.File("char.def"), source.char_def);
  WriteFile(source_dir.File("unk.def"), source.unk_def);
  WriteFile(source_dir.File("matrix.def"), source.matrix_def);
  WriteFile(source_dir.File("words.csv"), source.words_csv);
  Compiler::CompileDictionary(source_dir.Path(), dir);
}

std::unique_ptr<Specialized::MeCabIpaDicTagger> CreateTagger(const DictionarySource& source) {
  ScratchDirectory dir;
  // dir is removed on return, after Create has run.
  CompileDictionary(source, dir.Path());
  return Specialized::MeCabIpaDicTagger::Create(dir.Path());
}

std::string Utf8(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  Core::Encoding::Utf8().GetBytes(text, bytes);
  return std::string(bytes.begin(), bytes.end());
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
  // trunc replaces any earlier content, and the stream check after the write also catches a file
  // that could not be opened.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

uint32_t GetU32(const std::string& bytes, std::size_t offset) {
  uint32_t value;
  // memcpy reads the value in host byte order at any alignment.
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

void PutU32(std::string& bytes, std::size_t offset, uint32_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

void FixMagic(std::string& bytes) {
  // Rewrites the first word from the current size, so bytes that a test has lengthened or
  // shortened keep a first word that matches their length.
  PutU32(bytes, 0, static_cast<uint32_t>(bytes.size()) ^ Core::Format::kMagicXor);
}

}  // namespace Lexana::Testing
