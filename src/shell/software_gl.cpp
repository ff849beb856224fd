#include "shell/software_gl.hpp"

#include <cstdlib>
#include <optional>
#include <string>

namespace orvalin::shell {
namespace {

// libglvnd reads its EGL vendor list from the files named here instead of its folders;
// an empty file is no vendor.
constexpr const char* kEglVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";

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

}  // namespace orvalin::shell
