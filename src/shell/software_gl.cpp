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

void keep_gdk_off_gl() {
  if (!has_render_node()) setenv("GDK_GL", "disable", 0);
}

void without_egl_vendors(const std::function<void()>& fn) {
  std::optional<std::string> before;
  if (const char* v = std::getenv(kEglVendorFiles)) before = v;
  setenv(kEglVendorFiles, "/dev/null", 1);
  struct Restore {
    const std::optional<std::string>& before;
    ~Restore() {
      if (before)
        setenv(kEglVendorFiles, before->c_str(), 1);
      else
        unsetenv(kEglVendorFiles);
    }
  } restore{before};
  fn();
}

}  // namespace orvalin::shell
