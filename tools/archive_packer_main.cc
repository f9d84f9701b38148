// archive_packer ARCHIVE FILE...: packs the files, in order, into a reproducible zip archive.
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <vector>

#include "archive_packer.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: " << argv[0] << " ARCHIVE FILE...\n";
    return 2;
  }
  // Entry times are converted to local time: one zone for every machine.
  setenv("TZ", "UTC", 1);
  tzset();
  try {
    const std::vector<std::filesystem::path> files(argv + 2, argv + argc);
    Lexana::Compiler::PackArchive(argv[1], files);
  } catch (const std::exception& error) {
    std::cerr << argv[0] << ": " << error.what() << "\n";
    return 1;
  }
  return 0;
}
