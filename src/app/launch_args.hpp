#pragma once
// Reading a launch's argument vector: the shell's own flags, the scheme URLs
// it carries, and the debug rendering that the log shows.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::app {

struct LaunchFlags {
  bool headless = false;
  bool automation = false;
  bool single_instance_in_automation = false;
  bool dev = false;
};

// "--automation" counts only while this variable is "1" (the test harnesses set it).
inline constexpr const char* kAutomationVariable = "ORVALIN_AUTOMATION";

LaunchFlags parse_flags(const std::vector<std::string>& argv);

// Arguments that are URLs of one of the schemes ("orvalin://..."), in order.
std::vector<std::string> scheme_urls(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& schemes);

// ["orvalin", "orvalin://x"]: each argument quoted with its quotes and
// backslashes escaped.
std::string debug_rendering(const std::vector<std::string>& argv);

// The argument vector for the log: the query values and fragments of URL
// arguments are replaced by "***", since authorisation deep links carry
// tokens there ("orvalin://authorized_melody?at=***&rt=***").
std::vector<std::string> redacted_for_log(const std::vector<std::string>& argv);

// The development page address, when ORVALIN_DEV_URL or --dev asks for it.
std::optional<std::string> dev_url(const LaunchFlags& flags, const std::string& configured);

}  // namespace orvalin::app
