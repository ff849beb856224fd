/*
 * Turns a launch's argument vector into decisions and log text. The flags steer the start, and the
 * scheme URLs are picked out with their original spelling. For the log, redacted_for_log masks the
 * arguments first and debug_rendering then quotes the result. Apart from two environment lookups,
 * the functions work on their parameters alone and keep no state.
 */
#include "app/launch_args.hpp"

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace orvalin::app {

bool automation_enabled_by_environment() {
  const char* v = std::getenv(kAutomationVariable);
  return v && std::string_view(v) == "1";
}

LaunchFlags parse_flags(const std::vector<std::string>& argv) {
  LaunchFlags f;
  // Automation grants extra permissions and gives up the single instance: a
  // stray "--automation" (a desktop file, a link) must not switch it on.
  const bool automation_allowed = automation_enabled_by_environment();
  // Index 0 is the program's own name; unknown arguments are ignored and the order of flags
  // doesn't matter.
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const auto& a = argv[i];
    if (a == "--headless") f.headless = true;
    if (a == "--automation" && automation_allowed) f.automation = true;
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
      // A newline becomes the two characters \n, which keeps the rendering on one log line.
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

std::vector<std::string> redacted_for_log(const std::vector<std::string>& argv) {
  std::vector<std::string> out;
  for (const auto& a : argv) {
    auto q = a.find_first_of("?#");
    if (a.find("://") == std::string::npos || q == std::string::npos) {
      out.push_back(a);
      continue;
    }
    std::string r = a.substr(0, q);
    // Searching from q makes hash equal q when '#' comes first; a later '?' then belongs to the
    // fragment and is masked with it.
    auto hash = a.find('#', q);
    if (a[q] == '?') {
      std::string query = a.substr(q + 1, hash == std::string::npos ? std::string::npos : hash - q - 1);
      r += '?';
      std::size_t start = 0;
      // The <= lets a trailing "&" yield one last empty pair: for "a=1&", start reaches 4, the
      // query's size, and the result is "a=***&".
      while (start <= query.size()) {
        auto amp = query.find('&', start);
        std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        auto eq = pair.find('=');
        // The cut is at the first '=', so "a=b=c" becomes "a=***".
        r += (start ? "&" : "") + (eq == std::string::npos ? pair : pair.substr(0, eq + 1) + "***");
        if (amp == std::string::npos) break;
        start = amp + 1;
      }
    }
    if (hash != std::string::npos) r += "#***";
    out.push_back(r);
  }
  return out;
}

std::optional<std::string> dev_url(const LaunchFlags& flags, const std::string& configured) {
  // A non-empty variable wins even without --dev; an empty one counts as unset.
  if (const char* env = std::getenv("ORVALIN_DEV_URL"); env && *env) return std::string(env);
  if (flags.dev) return configured;
  return std::nullopt;
}

}  // namespace orvalin::app
