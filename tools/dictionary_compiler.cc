/*
 * Drives the whole compile. It parses matrix.def, char.def and, if present, pos-id.def. It feeds
 * the sorted CSV files into one system Lexicon and unk.def into an unknown-word Lexicon, then
 * checks unk.def's keys against char.def's categories. All four outputs are built in memory before
 * any is written. Each file is written through a temporary name and a rename. The returned list
 * holds each file's name, size and a summary taken from the parsed definitions or from the
 * compiled header.
 */
#include "dictionary_compiler.h"

#include <algorithm>
#include <fstream>
#include <optional>

#include "char_definition.h"
#include "dictionary_view.h"
#include "errors.h"
#include "lexicon.h"
#include "matrix_definition.h"
#include "pos_id_rules.h"

namespace Lexana::Compiler {

namespace Format = Core::Format;

namespace {

namespace fs = std::filesystem;

// The stream is closed before it is checked, so errors while flushing are caught too. The rename
// only happens after the whole content is in the temporary file, so a failed write leaves any
// earlier file at path untouched.
void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw FileError("cannot write " + temporary.string());
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) throw FileError("cannot rename " + temporary.string() + ": " + error.message());
}

std::vector<fs::path> CsvFiles(const fs::path& source_dir) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(source_dir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".csv") {
      files.push_back(entry.path());
    }
  }
  // std::string compares as unsigned bytes: the order of the names' bytes.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    // Comparing only the file names gives A.csv, B.csv, a.csv whatever order the directory lists
    // them in, so token order does not depend on the file system.
    return a.filename().string() < b.filename().string();
  });
  if (files.empty()) FailInFile(source_dir.string(), "no .csv files");
  return files;
}

// Every unk.def key is a category of char.def, and every category has unknown-word tokens
// (the analyser looks each one up when it starts).
void CheckUnknownWordCategories(const Lexicon& unknown, const CharDefinition& chars,
                                const std::string& unk_def) {
  // There is one flag per category index, set by any unk.def key naming that category. A key
  // naming no category fails before its index would be used.
  std::vector<bool> covered(chars.Categories().size());
  for (const LexiconEntry& entry : unknown.Entries()) {
    const auto category = chars.FindCategory(entry.key);
    if (!category) unknown.Fail(entry, "unknown category " + entry.key);
    covered[*category] = true;
  }
  for (std::size_t i = 0; i < covered.size(); ++i) {
    if (!covered[i]) {
      FailInFile(unk_def, "no unknown-word entry for the category " + chars.Categories()[i].name);
    }
  }
}

std::string Describe(const std::string& dictionary) {
  // The figures are read back from the compiled bytes, so they describe the output itself.
  const Format::DictionaryHeader header = DictionaryView(dictionary).Header();
  return "LexSize " + std::to_string(header.lex_size) + ", DSize " + std::to_string(header.d_size) +
         ", TSize " + std::to_string(header.t_size) + ", FSize " + std::to_string(header.f_size);
}

}  // namespace

std::vector<CompiledFile> CompileDictionary(const fs::path& source_dir,
                                            const fs::path& output_dir) {
  SourceFile matrix_source = SourceFile::Read(source_dir / "matrix.def");
  const ConnectionMatrix matrix = ConnectionMatrix::Parse(matrix_source);
  SourceFile char_source = SourceFile::Read(source_dir / "char.def");
  const CharDefinition chars = CharDefinition::Parse(char_source);
  std::optional<PosIdRules> pos_ids;
  if (fs::exists(source_dir / "pos-id.def")) {
    SourceFile pos_source = SourceFile::Read(source_dir / "pos-id.def");
    pos_ids = PosIdRules::Parse(pos_source);
  }
  // Without pos-id.def, both Lexicons get a null rules pointer. The optional lives in this scope,
  // so it outlives both Lexicons.
  const PosIdRules* rules = pos_ids ? &*pos_ids : nullptr;

  Lexicon system(matrix.LSize(), matrix.RSize(), rules);
  for (const fs::path& csv : CsvFiles(source_dir)) {
    SourceFile source = SourceFile::Read(csv);
    system.AddRows(source);
  }
  Lexicon unknown(matrix.LSize(), matrix.RSize(), rules);
  SourceFile unk_source = SourceFile::Read(source_dir / "unk.def");
  unknown.AddRows(unk_source);
  CheckUnknownWordCategories(unknown, chars, unk_source.Name());

  // Every output is compiled before the output directory is created, so any source error throws
  // before output_dir is touched.
  const std::string sys_dic = system.Compile(Format::kSystemDictionary);
  const std::string unk_dic = unknown.Compile(Format::kUnknownDictionary);
  const std::string char_bin = chars.ToCharBin();
  const std::string matrix_bin = matrix.ToMatrixBin();

  fs::create_directories(output_dir);
  std::vector<CompiledFile> written;
  const auto write = [&](const char* name, const std::string& bytes, std::string detail) {
    WriteFile(output_dir / name, bytes);
    written.push_back({name, bytes.size(), std::move(detail)});
  };
  // Files are written in this order. A failure on a later file leaves the earlier ones already
  // renamed into place.
  write("char.bin", char_bin, std::to_string(chars.Categories().size()) + " categories");
  write("matrix.bin", matrix_bin,
        "LSize " + std::to_string(matrix.LSize()) + ", RSize " + std::to_string(matrix.RSize()));
  write("sys.dic", sys_dic, Describe(sys_dic));
  write("unk.dic", unk_dic, Describe(unk_dic));
  return written;
}

}  // namespace Lexana::Compiler
