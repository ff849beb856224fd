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
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using orvalin::shell::cpu_egl_variable;
using orvalin::shell::find_cpu_egl_library;
using orvalin::shell::has_render_node;
using orvalin::shell::kCpuEglLibrary;
using orvalin::shell::use_cpu_egl;
using orvalin::shell::without_egl_vendors;

namespace {

constexpr const char* kVar = "__EGL_VENDOR_LIBRARY_FILENAMES";
constexpr const char* kDirsVar = "__EGL_VENDOR_LIBRARY_DIRS";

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

TEST(SoftwareGl, CpuEglIsFoundBesideTheBuildOrInTheInstalledLibraryFolder) {
  fs::path root = fs::temp_directory_path() / ("orvalin-cpu-egl-find-" + std::to_string(::getpid()));
  struct Case {
    const char* library;  // where the library is, under root; nullptr: nowhere
    const char* found;
  } cases[] = {
      {"build/orvalin-cpu-egl.so", "build/orvalin-cpu-egl.so"},
      {"usr/lib/orvalin/orvalin-cpu-egl.so", "usr/lib/orvalin/orvalin-cpu-egl.so"},
      {nullptr, nullptr},
  };
  for (const auto& c : cases) {
    fs::remove_all(root);
    fs::create_directories(root / "build");
    fs::create_directories(root / "usr/bin");
    fs::path exe = c.library && std::string(c.library).rfind("usr/", 0) == 0 ? root / "usr/bin/orvalin"
                                                                             : root / "build/orvalin";
    if (c.library) {
      fs::create_directories((root / c.library).parent_path());
      std::ofstream(root / c.library).put('\0');
    }
    fs::path got = find_cpu_egl_library(exe);
    EXPECT_EQ(got, c.found ? fs::weakly_canonical(root / c.found) : fs::path())
        << (c.library ? c.library : "none");
  }
  fs::remove_all(root);
}

TEST(SoftwareGl, CpuEglIsNamedTheOnlyVendorUnlessTheUserChoseOrItIsMissing) {
  fs::path root = fs::temp_directory_path() / ("orvalin-cpu-egl-use-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  fs::path library = root / "lib dir \"quoted\"" / kCpuEglLibrary;  // the file must stay valid JSON
  fs::create_directories(library.parent_path());
  std::ofstream(library).put('\0');
  fs::path dir = root / "cache" / "orvalin";  // made when missing
  const std::string own = (dir / "cpu-egl.json").string();

  struct Case {
    const char* name;
    const char* files;  // the vendor files in the environment before
    const char* dirs;   // the user's vendor folders
    fs::path library;
    bool used;
  } cases[] = {
      {"the user's vendor files win", "/mine.json", nullptr, library, false},
      {"the user's vendor folders win", nullptr, "/usr/share/glvnd/egl_vendor.d", library, false},
      {"no library built or installed", nullptr, nullptr, fs::path(), false},
      {"a library that is not there", nullptr, nullptr, root / "gone.so", false},
      {"a relative path, which the loader would look up elsewhere", nullptr, nullptr, kCpuEglLibrary, false},
      {"named", nullptr, nullptr, library, true},
      // A restart of the program inherits the file it named, which is no choice of the user's.
      {"named again after a restart", own.c_str(), nullptr, library, true},
  };
  EXPECT_EQ(cpu_egl_variable(), std::nullopt) << "nothing to hide from other programs before it is named";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.files)
      setenv(kVar, c.files, 1);
    else
      unsetenv(kVar);
    if (c.dirs)
      setenv(kDirsVar, c.dirs, 1);
    else
      unsetenv(kDirsVar);
    EXPECT_EQ(use_cpu_egl(c.library, dir), c.used);
    EXPECT_EQ(env(kDirsVar), c.dirs ? std::optional<std::string>(c.dirs) : std::nullopt);
    if (!c.used) {
      EXPECT_EQ(env(kVar), c.files ? std::optional<std::string>(c.files) : std::nullopt);
      continue;
    }
    auto files = env(kVar);
    ASSERT_TRUE(files);
    std::ifstream in(*files);
    auto vendor = nlohmann::json::parse(in);
    EXPECT_EQ(vendor["ICD"]["library_path"], library.string());
    EXPECT_EQ(vendor["file_format_version"], "1.0.0");
    EXPECT_EQ(fs::path(*files).parent_path(), dir);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "no file left aside";
  }
  unsetenv(kVar);
  unsetenv(kDirsVar);
  fs::remove_all(root);
}
