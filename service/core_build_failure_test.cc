// Runs with TMPDIR naming a file, where the dictionary cannot be unpacked.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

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
  return "";
}

TEST(CoreBuildFailureTest, AFailedBuildIsTriedAgainOnceTheCauseIsGone) {
  ASSERT_TRUE(std::filesystem::is_regular_file(getenv("TMPDIR")));
  EXPECT_NE(FailureOfConvert(), "");

  // Where the dictionary can now be unpacked, a later call builds the converter.
  TestTempDir usable(std::filesystem::path(getenv("TMPDIR")).parent_path());
  setenv("TMPDIR", usable.Path().c_str(), 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!FailureOfConvert().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::vector<std::u16string> lines = {u"漢字"};
  EXPECT_EQ(Core::Convert(lines, true, true, true), 0);
  EXPECT_EQ(lines.front(), u"漢字(かんじ)");
  EXPECT_TRUE(std::filesystem::exists(usable.Path() / "IpaDic" / "sys.dic"));
}

}  // namespace
}  // namespace Tavel
