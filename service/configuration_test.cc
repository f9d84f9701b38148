/*
 * Tests Configuration::Load using settings files written into a fresh temporary directory and an
 * environment list built for each test. The tests cover the default environment, source
 * precedence, case-insensitive keys, how arrays and scalars flatten, and the errors raised for
 * broken files.
 */
#include "configuration.h"

#include <gtest/gtest.h>

#include <fstream>

#include "errors.h"
#include "test_temp_dir.h"

namespace Tavel {
namespace {

class ConfigurationTest : public testing::Test {
 protected:
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_.Path() / name) << content;
  }

  // Load reads the list up to its null entry. The pointers stay valid because `variables` outlives
  // the call.
  Configuration Load(std::vector<std::string> variables) {
    std::vector<const char*> environment;
    for (const std::string& variable : variables) environment.push_back(variable.c_str());
    environment.push_back(nullptr);
    return Configuration::Load(dir_.Path(), environment.data());
  }

  TestTempDir dir_{std::filesystem::temp_directory_path()};
};

TEST_F(ConfigurationTest, DefaultsWithoutFilesOrVariables) {
  // Neither variable carries the TAVEL_ prefix, so both are ignored.
  Configuration config = Load({"PATH=/bin", "URLS=http://x:1"});
  EXPECT_EQ(config.EnvironmentName(), "Production");
  EXPECT_FALSE(config.IsDevelopment());
  EXPECT_EQ(config.Get("urls"), std::nullopt);
  EXPECT_EQ(config.ContentRoot(), dir_.Path());
}

TEST_F(ConfigurationTest, LaterSourcesOverrideEarlierOnes) {
  Write("appsettings.json", R"({
    // comments are allowed
    "Urls": "http://file:1",
    "Logging": {"LogLevel": {"Default": "Warning", "Tavel.Server": "Error", "Tavel": "Debug"}},
    "List": [1, true, null, "s"]
  })");
  Write("appsettings.Development.json", R"({"Logging": {"LogLevel": {"default": "Trace"}}})");
  Write("appsettings.Production.json", R"({"urls": "http://production:1"})");
  Configuration config = Load({"TAVEL_ENVIRONMENT=Development", "TAVEL_URLS=http://env:2",
                               "TAVEL_Logging__LogLevel__Tavel.Server=None"});
  EXPECT_TRUE(config.IsDevelopment());
  EXPECT_EQ(config.EnvironmentName(), "Development");
  EXPECT_EQ(config.Get("URLS"), "http://env:2");
  EXPECT_EQ(config.Get("logging:loglevel:DEFAULT"), "Trace");
  EXPECT_EQ(config.Get("List:0"), "1");
  EXPECT_EQ(config.Get("List:1"), "True");
  EXPECT_EQ(config.Get("List:2"), "");
  EXPECT_EQ(config.Get("List:3"), "s");
  std::vector<std::pair<std::string, std::string>> levels = config.Children("Logging:LogLevel");
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Default", "Trace"}, {"Tavel", "Debug"}, {"Tavel.Server", "None"}};
  EXPECT_EQ(levels, expected);
}

TEST_F(ConfigurationTest, EnvironmentFileFollowsTheEnvironmentName) {
  Write("appsettings.json", R"({"urls": "http://base:1"})");
  Write("appsettings.Staging.json", R"({"urls": "http://staging:1"})");
  EXPECT_EQ(Load({"TAVEL_ENVIRONMENT=Staging"}).Get("urls"), "http://staging:1");
  // The file name takes the name as it is given; the development test ignores case.
  Configuration lower = Load({"TAVEL_ENVIRONMENT=staging"});
  EXPECT_EQ(lower.Get("urls"), "http://base:1");
  EXPECT_TRUE(Load({"tavel_environment=DEVELOPMENT"}).IsDevelopment());
  // An empty TAVEL_ENVIRONMENT falls back to Production. That would read
  // appsettings.Production.json, but no such file was written in this test.
  EXPECT_EQ(Load({"TAVEL_ENVIRONMENT="}).Get("urls"), "http://base:1");
  EXPECT_EQ(Load({"TAVEL_ENVIRONMENT="}).EnvironmentName(), "Production");
}

TEST_F(ConfigurationTest, BrokenSettingsFileIsAnError) {
  // "{" fails to parse, and so does the trailing " x". "[1]" and the string parse but are not
  // objects.
  for (std::string content : {"{", "[1]", "\"text\"", "{\"a\": 1} x"}) {
    Write("appsettings.json", content);
    EXPECT_THROW(Load({}), Lexana::InvalidDataError) << content;
  }
}

}  // namespace
}  // namespace Tavel
