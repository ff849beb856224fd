/*
 * Answers one command with facts about the host: fixed Linux names, the kernel release and machine
 * from uname, and a language tag worked out from the environment on each call.
 */
#include <clocale>
#include <cstdlib>
#include <string>

#include <sys/utsname.h>

#include "plugins/plugins.hpp"

namespace orvalin::plugins {
namespace {

std::string locale_tag() {
  // BCP 47 form of the user's locale ("zh_CN.UTF-8" -> "zh-CN"); null when unset.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v || std::string(v) == "C" || std::string(v) == "POSIX") continue;
    std::string s(v);
    // Cuts at the first '.' or '@', so "sr_RS@latin" becomes "sr_RS" and then "sr-RS"; with
    // neither present, find_first_of gives npos and the whole string stays.
    s = s.substr(0, s.find_first_of(".@"));
    for (auto& ch : s)
      if (ch == '_') ch = '-';
    return s;
  }
  return {};
}

}  // namespace

void register_os(shell::PluginRegistry& r, PluginEnv&) {
  r.add_plugin("os");
  r.add_command("os", "info", [](const shell::PluginCall&) -> nlohmann::ordered_json {
    utsname u{};
    uname(&u);
    auto locale = locale_tag();
    return {{"platform", "linux"},
            {"family", "unix"},
            {"type", "linux"},
            {"version", u.release},
            {"arch", u.machine},
            {"locale", locale.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(locale)},
            {"exeExtension", ""}};
  });
}

}  // namespace orvalin::plugins
