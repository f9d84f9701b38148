// Runs with TMPDIR naming a file, where the dictionary cannot be unpacked.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core.h"
#include "test_temp_dir.h"

namespace Tavel {
namespace {

std::string FailureOfConvert() {
  std::vector<std::u16string> lines = {u"漢字"};
  try {
    Core::Convert(lines, true, true, true);
  } catch (const std::exception& error) {
    EXPECT_EQ(lines.front(), u"漢字");
    return error.what();
  }
  ADD_FAILURE() << "the conversion did not fail";
  return "";
}

TEST(CoreBuildFailureTest, FailedBuildIsRememberedUntilRestart) {
  ASSERT_TRUE(std::filesystem::is_regular_file(getenv("TMPDIR")));
  std::string first = FailureOfConvert();
  EXPECT_FALSE(first.empty());

  // Even where the dictionary could now be unpacked, the build is not tried again.
  TestTempDir usable(std::filesystem::path(getenv("TMPDIR")).parent_path());
  setenv("TMPDIR", usable.Path().c_str(), 1);
  EXPECT_EQ(FailureOfConvert(), first);
  EXPECT_FALSE(std::filesystem::exists(usable.Path() / "IpaDic"));
}

}  // namespace
}  // namespace Tavel
