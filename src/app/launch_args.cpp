#include "app/launch_args.hpp"

#include <cctype>
#include <cstdlib>

namespace orvalin::app {

LaunchFlags parse_flags(const std::vector<std::string>& argv) {
  LaunchFlags f;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const auto& a = argv[i];
    if (a == "--headless") f.headless = true;
    if (a == "--automation") f.automation = true;
    if (a == "--single-instance") f.single_instance_in_automation = true;
    if (a == "--dev") f.dev = true;
  }
  return f;
}

std::vector<std::string> scheme_urls(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& schemes) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const auto& a = argv[i];
    auto colon = a.find(':');
    if (colon == std::string::npos) continue;
    std::string scheme = a.substr(0, colon);
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& s : schemes)
      if (scheme == s) out.push_back(a);
  }
  return out;
}

std::string debug_rendering(const std::vector<std::string>& argv) {
  std::string out = "[";
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (char c : argv[i]) {
      if (c == '"' || c == '\\') out += '\\';
      if (c == '\n') {
        out += "\\n";
        continue;
      }
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

std::optional<std::string> dev_url(const LaunchFlags& flags, const std::string& configured) {
  if (const char* env = std::getenv("ORVALIN_DEV_URL"); env && *env) return std::string(env);
  if (flags.dev) return configured;
  return std::nullopt;
}

}  // namespace orvalin::app
