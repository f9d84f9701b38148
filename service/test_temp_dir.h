// A fresh directory for a test, removed with everything in it when the object goes.
//
//   Tavel::TestTempDir dir(std::filesystem::temp_directory_path());
//   std::ofstream(dir.Path() / "appsettings.json") << "{}";
#ifndef TAVEL_TEST_TEMP_DIR_H_
#define TAVEL_TEST_TEMP_DIR_H_

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace Tavel {

class TestTempDir {
 public:
  explicit TestTempDir(const std::filesystem::path& parent) {
    std::string pattern = (parent / "tavel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create " + pattern);
    path_ = pattern;
  }
  ~TestTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TestTempDir(const TestTempDir&) = delete;
  TestTempDir& operator=(const TestTempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace Tavel

#endif  // TAVEL_TEST_TEMP_DIR_H_
