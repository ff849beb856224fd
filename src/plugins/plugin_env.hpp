#pragma once
// What every plugin is given when it registers.
#include <functional>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "config/app_dirs.hpp"
#include "shell/desktop.hpp"
#include "shell/plugin_registry.hpp"

namespace orvalin::plugins {

struct PluginEnv {
  const config::AppConfig& config;
  config::AppDirs dirs;
  shell::Desktop& desktop;
  // The scheme URLs the program was started with, or that a later launch handed over.
  std::function<std::vector<std::string>()> current_deep_links;
};

}  // namespace orvalin::plugins
