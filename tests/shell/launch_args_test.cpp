/*
 * Checks how command-line arguments are picked out as deep links, rendered for debugging, stripped
 * of values for the log and read as flags.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/launch_args.hpp"

namespace orvalin::app {
namespace {

TEST(LaunchArgs, SchemeUrlsAndTheirDebugRendering) {
  std::vector<std::string> argv{"/usr/bin/orvalin", "--dev", "orvalin://authorized_abc?code=1", "https://x",
                                "ORVALIN://Upper"};
  EXPECT_EQ(scheme_urls(argv, {"orvalin"}),
            (std::vector<std::string>{"orvalin://authorized_abc?code=1", "ORVALIN://Upper"}));
  // The only argument has a matching scheme, yet the result is empty: the first element is the
  // program's own path and does not count.
  EXPECT_TRUE(scheme_urls({"orvalin://first-is-the-program"}, {"orvalin"}).empty());
  EXPECT_EQ(debug_rendering({"orvalin", "a \"q\" \\ b"}), R"(["orvalin", "a \"q\" \\ b"])");
}

TEST(LaunchArgs, TokensInDeepLinksNeverReachTheLog) {
  struct Case {
    const char* arg;
    const char* logged;
  } cases[] = {
      {"orvalin://authorized_melody?at=tok1&rt=tok2&tet=1&rtet=2",
       "orvalin://authorized_melody?at=***&rt=***&tet=***&rtet=***"},
      {"orvalin://authorized_baidu_drive?access_token=secret#frag",
       "orvalin://authorized_baidu_drive?access_token=***#***"},
      {"orvalin://authorized_aliyun_drive", "orvalin://authorized_aliyun_drive"},
      {"orvalin://x?flag", "orvalin://x?flag"},
      {"--dev", "--dev"},
  };
  // Parameter names stay while each value and the whole fragment become ***. A parameter without
  // "=", as in "?flag", has no value to hide and stays as it is.
  for (const auto& c : cases)
    EXPECT_EQ(redacted_for_log({c.arg}), std::vector<std::string>{c.logged}) << c.arg;
}

TEST(LaunchArgs, AutomationOnlyWhenTheEnvironmentAllowsIt) {
  const std::vector<std::string> argv{"orvalin", "--automation"};
  unsetenv(kAutomationVariable);
  EXPECT_FALSE(parse_flags(argv).automation);
  setenv(kAutomationVariable, "0", 1);
  EXPECT_FALSE(parse_flags(argv).automation);
  setenv(kAutomationVariable, "1", 1);
  EXPECT_TRUE(parse_flags(argv).automation);
  // The variable is still "1" here, so this shows that the flag is needed as well.
  EXPECT_FALSE(parse_flags({"orvalin"}).automation);
  unsetenv(kAutomationVariable);
}

}  // namespace
}  // namespace orvalin::app
