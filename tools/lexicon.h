// The rows of a dictionary source and the dictionary file (sys.dic or unk.dic) compiled from
// them.
//
//   Lexicon lexicon(matrix.LSize(), matrix.RSize(), &pos_ids);
//   for (each CSV file, in byte order of the names) {
//     SourceFile source = SourceFile::Read(path);
//     lexicon.AddRows(source);
//   }
//   std::string bytes = lexicon.Compile(Format::kSystemDictionary);
//
// A row is KEY,LEFT_ID,RIGHT_ID,COST,FEATURE[,FEATURE...] (CSV, quotes allowed). The left id must
// be below the matrix's RSize and the right id below its LSize; the cost is a signed 16-bit
// number. The feature string is the fields after the fourth, joined by commas. Tokens are
// ordered by key in byte order and, within one key, in the order in which the rows were
// added, which decides between words of equal cost. A key holds 1 to 255 tokens.
// Not safe for concurrent use.
#ifndef TAVEL_TOOLS_LEXICON_H_
#define TAVEL_TOOLS_LEXICON_H_

#include <cstdint>
#include <string>
#include <vector>

#include "csv_splitter.h"
#include "dictionary_format.h"
#include "pos_id_rules.h"
#include "source_file.h"

namespace Lexana::Compiler {

namespace Format = Core::Format;

struct LexiconEntry {
  std::string key;
  std::string feature;
  Core::Token token;  // all but Feature, which Compile fills
  uint32_t source;    // index of the file in the order of AddRows
  uint32_t line;
};

class Lexicon {
 public:
  // `pos_ids` may be null: every PosId is then 0. With rules, a row that no rule matches is an
  // error.
  Lexicon(uint16_t l_size, uint16_t r_size, const PosIdRules* pos_ids);

  // Adds every non-empty line of `source` as a row; fails with the file and line of a bad row.
  void AddRows(SourceFile& source);

  const std::vector<LexiconEntry>& Entries() const { return entries_; }

  // An InvalidDataError naming the file and line of `entry`.
  [[noreturn]] void Fail(const LexiconEntry& entry, std::string_view message) const;

  // The bytes of the dictionary file; fails when a key has more than 255 tokens or the tokens
  // do not fit the format.
  std::string Compile(Format::DicType type) const;

 private:
  uint16_t l_size_, r_size_;
  const PosIdRules* pos_ids_;
  CsvSplitter splitter_;
  std::vector<std::string> sources_;
  std::vector<LexiconEntry> entries_;
};

}  // namespace Lexana::Compiler

#endif  // TAVEL_TOOLS_LEXICON_H_
