#include "shell/software_gl.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;
using orvalin::shell::has_render_node;
using orvalin::shell::without_egl_vendors;

namespace {

constexpr const char* kVar = "__EGL_VENDOR_LIBRARY_FILENAMES";

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

}  // namespace

TEST(SoftwareGl, RenderNodeIsWhatTellsAGpu) {
  struct Case {
    std::vector<std::string> entries;
    bool gpu;
  } cases[] = {
      {{"card0", "renderD128"}, true},
      {{"renderD129"}, true},
      {{"card0"}, false},  // a display controller alone draws nothing for us
      {{}, false},
  };
  fs::path dir = fs::temp_directory_path() / ("orvalin-dri-" + std::to_string(::getpid()));
  for (const auto& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& e : c.entries) std::ofstream(dir / e).put('\0');
    EXPECT_EQ(has_render_node(dir), c.gpu) << ::testing::PrintToString(c.entries);
  }
  fs::remove_all(dir);
  EXPECT_FALSE(has_render_node(dir)) << "a machine without /dev/dri";
}

TEST(SoftwareGl, VendorListIsHiddenOnlyWhileTheContextIsMade) {
  for (std::optional<std::string> before :
       {std::optional<std::string>(), std::optional<std::string>("/a.json:/b.json")}) {
    if (before)
      setenv(kVar, before->c_str(), 1);
    else
      unsetenv(kVar);
    std::optional<std::string> inside;
    without_egl_vendors([&] { inside = env(kVar); });
    EXPECT_EQ(inside, std::optional<std::string>("/dev/null"));
    EXPECT_EQ(env(kVar), before) << "the web processes started later inherit the environment";
  }
  unsetenv(kVar);
}

TEST(SoftwareGl, EnvironmentIsRestoredWhenTheCallThrows) {
  setenv(kVar, "/mine.json", 1);
  EXPECT_THROW(without_egl_vendors([] { throw std::runtime_error("no context"); }), std::runtime_error);
  EXPECT_EQ(env(kVar), std::optional<std::string>("/mine.json"));
  unsetenv(kVar);
}
