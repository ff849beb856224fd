#pragma once
// The application's per-user folders, named by its identifier under the XDG
// base directories: data and local data in $XDG_DATA_HOME/<id>, configuration in
// $XDG_CONFIG_HOME/<id>, cache in $XDG_CACHE_HOME/<id>, logs in <data>/logs.
#include <filesystem>
#include <string_view>

namespace orvalin::config {

struct AppDirs {
  std::filesystem::path home;
  std::filesystem::path data;
  std::filesystem::path local_data;
  std::filesystem::path config;
  std::filesystem::path cache;
  std::filesystem::path log;

  // Read from the environment at the time of the call.
  static AppDirs for_identifier(std::string_view identifier);
};

}  // namespace orvalin::config
