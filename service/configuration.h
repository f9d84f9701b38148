// The hosting configuration: the settings files and the environment variables of the process.
//
// Sources, each overriding the ones before it:
//   1. appsettings.json in the content root (the working directory), when present;
//   2. appsettings.{Environment}.json there, when present;
//   3. environment variables named TAVEL_<key> (the prefix in any case), with "__" standing for
//      the separator ":".
// Keys are paths of names separated by ":" ("Logging:LogLevel:Default"), matched without regard
// to (ASCII) case. The environment name comes from TAVEL_ENVIRONMENT alone, "Production" when it
// is unset or empty.
//
//   Tavel::Configuration config = Tavel::Configuration::Load(std::filesystem::current_path(),
//                                                            environ);
//   std::optional<std::string> urls = config.Get("urls");
//
// Thread safety: a loaded Configuration is immutable.
#ifndef TAVEL_CONFIGURATION_H_
#define TAVEL_CONFIGURATION_H_

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tavel {

class Configuration {
 public:
  // Reads the sources above; `environment` is a null-terminated list of "NAME=value" entries.
  // Throws Lexana::InvalidDataError for a settings file that is not a JSON object.
  static Configuration Load(const std::filesystem::path& content_root,
                            const char* const* environment);

  const std::string& EnvironmentName() const { return environment_name_; }
  // Whether the environment is "Development", compared without regard to case.
  bool IsDevelopment() const;
  const std::filesystem::path& ContentRoot() const { return content_root_; }

  std::optional<std::string> Get(std::string_view key) const;
  // The keys directly below `section` (their last part as written) with their values.
  std::vector<std::pair<std::string, std::string>> Children(std::string_view section) const;

 private:
  // Orders keys without regard to case.
  struct KeyLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };

  void AddJsonFile(const std::filesystem::path& file);

  std::filesystem::path content_root_;
  std::string environment_name_;
  std::map<std::string, std::string, KeyLess> values_;
};

}  // namespace Tavel

#endif  // TAVEL_CONFIGURATION_H_
