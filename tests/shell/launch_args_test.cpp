#include <gtest/gtest.h>

#include "app/launch_args.hpp"

namespace orvalin::app {
namespace {

TEST(LaunchArgs, SchemeUrlsAndTheirDebugRendering) {
  std::vector<std::string> argv{"/usr/bin/orvalin", "--dev", "orvalin://authorized_abc?code=1", "https://x",
                                "ORVALIN://Upper"};
  EXPECT_EQ(scheme_urls(argv, {"orvalin"}),
            (std::vector<std::string>{"orvalin://authorized_abc?code=1", "ORVALIN://Upper"}));
  EXPECT_TRUE(scheme_urls({"orvalin://first-is-the-program"}, {"orvalin"}).empty());
  EXPECT_EQ(debug_rendering({"orvalin", "a \"q\" \\ b"}), R"(["orvalin", "a \"q\" \\ b"])");
}

}  // namespace
}  // namespace orvalin::app
