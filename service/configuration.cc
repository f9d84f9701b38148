/*
 * Builds a map of configuration keys to string values, where keys are colon-separated paths
 * matched without regard to case. The values come from two optional JSON settings files and then
 * TAVEL_ environment variables, and each later source overwrites earlier ones. Load reads the
 * environment first because the environment name it finds selects the second file. AddJsonFile
 * flattens each JSON tree into keys such as "a:b:0". Get and Children only read the finished map.
 */
#include "configuration.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ascii_case.h"
#include "errors.h"

namespace Tavel {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kVariablePrefix = "TAVEL_";

// Booleans become "True" or "False" and null becomes "". Numbers keep their JSON text, so 1 gives
// "1".
std::string ScalarText(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get<std::string>();
    case Json::value_t::boolean:
      return value.get<bool>() ? "True" : "False";
    case Json::value_t::null:
      return "";
    default:
      return value.dump();
  }
}

// Object names are joined with ":" and array items use their index, so {"List": [1, true]} gives
// List:0=1 and List:1=True. An empty object or array adds no entry.
void Flatten(const Json& value, const std::string& key,
             std::vector<std::pair<std::string, std::string>>& out) {
  if (value.is_object()) {
    for (const auto& [name, member] : value.items()) {
      Flatten(member, key.empty() ? name : key + ":" + name, out);
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      Flatten(value[i], key + ":" + std::to_string(i), out);
    }
  } else {
    out.emplace_back(key, ScalarText(value));
  }
}

}  // namespace

bool Configuration::KeyLess::operator()(std::string_view a, std::string_view b) const {
  return LessIgnoringCase(a, b);
}

Configuration Configuration::Load(const std::filesystem::path& content_root,
                                  const char* const* environment) {
  Configuration config;
  config.content_root_ = content_root;
  std::vector<std::pair<std::string, std::string>> variables;
  // A null environment pointer is read as an empty list. Entries without '=' or without the
  // prefix, in any case, are skipped.
  for (const char* const* entry = environment; entry && *entry; ++entry) {
    std::string_view text(*entry);
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || !StartsWithIgnoringCase(text, kVariablePrefix)) {
      continue;
    }
    std::string_view name = text.substr(kVariablePrefix.size(), equals - kVariablePrefix.size());
    std::string key;
    // Each "__" becomes one ':' and the loop steps past both underscores, so
    // Logging__LogLevel__Default becomes Logging:LogLevel:Default.
    for (std::size_t at = 0; at < name.size(); ++at) {
      if (name.substr(at, 2) == "__") {
        key += ':';
        ++at;
      } else {
        key += name[at];
      }
    }
    variables.emplace_back(std::move(key), std::string(text.substr(equals + 1)));
  }
  // If the name appears more than once, the last entry wins.
  for (const auto& [key, value] : variables) {
    if (EqualsIgnoringCase(key, "ENVIRONMENT")) config.environment_name_ = value;
  }
  if (config.environment_name_.empty()) config.environment_name_ = "Production";

  config.AddJsonFile(content_root / "appsettings.json");
  config.AddJsonFile(content_root / ("appsettings." + config.environment_name_ + ".json"));
  // When the key is already present in another case, insert_or_assign keeps the existing spelling
  // and replaces only the value.
  for (auto& [key, value] : variables)
    config.values_.insert_or_assign(std::move(key), std::move(value));
  return config;
}

void Configuration::AddJsonFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return;  // every settings file is optional
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, a syntax error leaves a discarded document, and that includes text after
  // the top-level value.
  Json document = Json::parse(text.str(), nullptr, /*allow_exceptions=*/false,
                              /*ignore_comments=*/true);
  if (document.is_discarded()) {
    throw Lexana::InvalidDataError("Could not parse the JSON file. " + file.string());
  }
  if (!document.is_object()) {
    throw Lexana::InvalidDataError("Top-level JSON element must be an object. " + file.string());
  }
  std::vector<std::pair<std::string, std::string>> entries;
  Flatten(document, "", entries);
  for (auto& [key, value] : entries) values_.insert_or_assign(std::move(key), std::move(value));
}

bool Configuration::IsDevelopment() const {
  return EqualsIgnoringCase(environment_name_, "Development");
}

std::optional<std::string> Configuration::Get(std::string_view key) const {
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::pair<std::string, std::string>> Configuration::Children(
    std::string_view section) const {
  std::string prefix = std::string(section) + ":";
  std::vector<std::pair<std::string, std::string>> children;
  // The loop starts at the first key not ordered below "section:" and stops at the first key that
  // does not start with it. Deeper keys such as section:a:b are skipped.
  for (auto it = values_.lower_bound(prefix); it != values_.end(); ++it) {
    std::string_view key = it->first;
    if (!StartsWithIgnoringCase(key, prefix)) break;
    std::string_view rest = key.substr(prefix.size());
    if (!rest.empty() && rest.find(':') == std::string_view::npos) {
      children.emplace_back(std::string(rest), it->second);
    }
  }
  return children;
}

}  // namespace Tavel
