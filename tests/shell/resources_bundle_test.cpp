// The images the configuration names travel inside the executable, under the names the
// configuration gives them: a build run from its folder has no other copy of them.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "shell/bundle.hpp"

namespace orvalin::shell {
namespace {

TEST(ResourcesBundle, HoldsEveryImageTheConfigurationNames) {
  const auto raw = nlohmann::json::parse(config::embedded_app_config_json());
  const auto config = config::parse_app_config(config::embedded_app_config_json());
  ASSERT_TRUE(config.tray_icon_path.has_value());
  std::vector<std::string> names = raw.at("bundle").at("icon").get<std::vector<std::string>>();
  names.push_back(*config.tray_icon_path);
  for (const auto& name : names) {
    auto data = resources_bundle().read(name);
    ASSERT_TRUE(data.has_value()) << name;
    EXPECT_GT(data->size(), 64U) << name;
  }
}

}  // namespace
}  // namespace orvalin::shell
