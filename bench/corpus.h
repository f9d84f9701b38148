// The benchmark texts: where they are, and the lines of corpus-ja.txt as UTF-16 text, read once
// per process.
//
//   const Corpus& corpus = LoadCorpus();
//   for (const std::u16string& line : corpus.lines) ...
//   std::ifstream lyrics(BenchDataPath("lyrics-ja.txt"));
//
// Safe to call from any thread; the corpus is read-only once loaded.
#ifndef TAVEL_BENCH_CORPUS_H_
#define TAVEL_BENCH_CORPUS_H_

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "encoding.h"

struct Corpus {
  std::vector<std::u16string> lines;
  std::size_t utf8_bytes = 0;  // without line ends
  std::size_t units = 0;       // UTF-16 code units
};

// A file of the benchmark texts: in $TAVEL_BENCH_DATA when set, else beside the repository.
inline std::string BenchDataPath(const std::string& name) {
  const char* dir = std::getenv("TAVEL_BENCH_DATA");
  return std::string(dir != nullptr && *dir != '\0' ? dir : TAVEL_BENCH_DIR) + "/" + name;
}

inline const Corpus& LoadCorpus() {
  static const Corpus corpus = [] {
    Corpus loaded;
    const std::string path = BenchDataPath("corpus-ja.txt");
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read " + path);
    for (std::string line; std::getline(file, line);) {
      loaded.utf8_bytes += line.size();
      loaded.lines.push_back(Lexana::Core::Encoding::Utf8().GetString(line.data(), line.size()));
      loaded.units += loaded.lines.back().size();
    }
    return loaded;
  }();
  return corpus;
}

#endif  // TAVEL_BENCH_CORPUS_H_
