#include "shell/software_gl.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>
#include <nlohmann/json.hpp>

namespace orvalin::shell {
namespace {

// libglvnd reads its EGL vendor list from the files named here instead of its folders;
// an empty file is no vendor.
constexpr const char* kEglVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";
// ... or from the folders named here.
constexpr const char* kEglVendorDirs = "__EGL_VENDOR_LIBRARY_DIRS";

}  // namespace

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dri, ec))
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  return false;
}

// The environment is changed only at start-up, on the window thread, while no other
// thread of ours reads it.
void keep_gdk_off_gl() {
  if (!has_render_node()) setenv("GDK_GL", "disable", 0);  // NOLINT(concurrency-mt-unsafe)
}

void without_egl_vendors(const std::function<void()>& fn) {
  std::optional<std::string> before;
  if (const char* v = std::getenv(kEglVendorFiles)) before = v;  // NOLINT(concurrency-mt-unsafe)
  setenv(kEglVendorFiles, "/dev/null", 1);                       // NOLINT(concurrency-mt-unsafe)
  struct Restore {
    const std::optional<std::string>& before;
    ~Restore() {
      if (before)
        setenv(kEglVendorFiles, before->c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
      else
        unsetenv(kEglVendorFiles);  // NOLINT(concurrency-mt-unsafe)
    }
  } restore{before};
  fn();
}

std::filesystem::path find_cpu_egl_library(const std::filesystem::path& executable) {
  std::error_code ec;
  auto bin = executable.parent_path();
  for (const auto& candidate : {bin / kCpuEglLibrary, bin / ".." / "lib" / "orvalin" / kCpuEglLibrary})
    if (std::filesystem::is_regular_file(candidate, ec))
      return std::filesystem::weakly_canonical(candidate, ec);
  return {};
}

namespace {
// The vendor file this run named, for the programs it starts that are not its own.
std::optional<std::string>& named_vendor_file() {
  static std::optional<std::string> file;
  return file;
}
}  // namespace

bool use_cpu_egl(const std::filesystem::path& library, const std::filesystem::path& dir) {
  auto file = dir / "cpu-egl.json";
  // The user's choice of vendors wins; a restart of the program inherits the file it
  // named itself, which is no choice. Read at start-up, like the rest of this file's
  // environment, while no other thread of ours reads or changes it.
  const char* files = std::getenv(kEglVendorFiles);                      // NOLINT(concurrency-mt-unsafe)
  if ((files && file.string() != files) || std::getenv(kEglVendorDirs))  // NOLINT(concurrency-mt-unsafe)
    return false;
  std::error_code ec;
  if (library.empty() || !library.is_absolute() || !std::filesystem::is_regular_file(library, ec))
    return false;
  std::filesystem::create_directories(dir, ec);
  // Written aside and renamed over, so a second copy of the program starting at the same
  // time never lets a web process read half a file.
  auto part = dir / ("cpu-egl.json." + std::to_string(::getpid()));
  nlohmann::json vendor = {{"file_format_version", "1.0.0"}, {"ICD", {{"library_path", library.string()}}}};
  {
    std::ofstream out(part, std::ios::trunc);
    out << vendor.dump() << '\n';
    if (!out.flush()) return false;
  }
  std::filesystem::rename(part, file, ec);
  if (ec) {
    std::filesystem::remove(part, ec);
    return false;
  }
  setenv(kEglVendorFiles, file.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  named_vendor_file() = file.string();
  return true;
}

std::optional<std::string> cpu_egl_variable() {
  if (named_vendor_file()) return std::string(kEglVendorFiles);
  return std::nullopt;
}

}  // namespace orvalin::shell
