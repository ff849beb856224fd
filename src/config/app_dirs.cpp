/*
 * Builds the per-user folder paths from the environment, with fixed defaults under the home
 * folder; it only computes paths and creates nothing on disk.
 */
#include "config/app_dirs.hpp"

#include <cstdlib>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace orvalin::config {
namespace {

std::filesystem::path home_dir() {
  // An empty HOME counts as unset, and the user's password entry is tried next.
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::filesystem::path xdg(const char* var, const std::filesystem::path& fallback) {
  const char* v = std::getenv(var);
  // The XDG rules ignore relative values.
  if (v && *v == '/') return v;
  return fallback;
}

}  // namespace

AppDirs AppDirs::for_identifier(std::string_view identifier) {
  AppDirs d;
  d.home = home_dir();
  std::string id(identifier);
  // With no usable XDG_DATA_HOME, home "/home/u" and identifier "app" give
  // "/home/u/.local/share/app".
  d.data = xdg("XDG_DATA_HOME", d.home / ".local/share") / id;
  d.local_data = d.data;
  d.config = xdg("XDG_CONFIG_HOME", d.home / ".config") / id;
  d.cache = xdg("XDG_CACHE_HOME", d.home / ".cache") / id;
  d.log = d.data / "logs";
  return d;
}

}  // namespace orvalin::config
