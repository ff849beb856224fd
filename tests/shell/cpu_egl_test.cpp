// The EGL vendor without a renderer, loaded by libglvnd the way a web process loads it.
#include <dlfcn.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Each check that fails says so on stderr; the child's exit code counts them.
int failures = 0;
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what);
    ++failures;
  }
}

template <typename F>
F load(void* egl, const char* name) {
  return reinterpret_cast<F>(dlsym(egl, name));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

// Runs in a child: libglvnd reads its vendor list once per process.
[[noreturn]] void use_the_vendor(const fs::path& json) {
  setenv("__EGL_VENDOR_LIBRARY_FILENAMES", json.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!egl) {
    std::fprintf(stderr, "no libEGL.so.1: %s\n", dlerror());  // NOLINT(concurrency-mt-unsafe)
    std::_Exit(2);
  }
  auto get_display = load<EGLDisplay (*)(EGLNativeDisplayType)>(egl, "eglGetDisplay");
  auto initialize = load<EGLBoolean (*)(EGLDisplay, EGLint*, EGLint*)>(egl, "eglInitialize");
  auto bind_api = load<EGLBoolean (*)(EGLenum)>(egl, "eglBindAPI");
  auto query_string = load<const char* (*)(EGLDisplay, EGLint)>(egl, "eglQueryString");
  auto choose_config =
      load<EGLBoolean (*)(EGLDisplay, const EGLint*, EGLConfig*, EGLint, EGLint*)>(egl, "eglChooseConfig");
  auto create_context =
      load<EGLContext (*)(EGLDisplay, EGLConfig, EGLContext, const EGLint*)>(egl, "eglCreateContext");
  auto make_current =
      load<EGLBoolean (*)(EGLDisplay, EGLSurface, EGLSurface, EGLContext)>(egl, "eglMakeCurrent");
  auto get_error = load<EGLint (*)()>(egl, "eglGetError");
  auto terminate = load<EGLBoolean (*)(EGLDisplay)>(egl, "eglTerminate");

  auto get_platform_display =
      load<EGLDisplay (*)(EGLenum, void*, const EGLAttrib*)>(egl, "eglGetPlatformDisplay");

  // A web process asks for the default display under X11, and for a surfaceless one where
  // it has no native display (Wayland): both must be there, or it aborts.
  const char* client = query_string(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  check(client && std::string(client).find("EGL_MESA_platform_surfaceless") != std::string::npos,
        "the surfaceless platform is offered");
  EGLDisplay surfaceless = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  check(surfaceless != EGL_NO_DISPLAY && initialize(surfaceless, nullptr, nullptr) == EGL_TRUE,
        "a surfaceless display initializes");
  EGLDisplay dpy = get_display(EGL_DEFAULT_DISPLAY);
  check(dpy != EGL_NO_DISPLAY, "the default display is there");
  EGLint major = 0;
  EGLint minor = 0;
  check(initialize(dpy, &major, &minor) == EGL_TRUE, "it initializes");
  check(major == 1 && minor == 5, "as EGL 1.5");
  check(bind_api(EGL_OPENGL_ES_API) == EGL_TRUE, "OpenGL ES can be bound");
  const char* vendor = query_string(dpy, EGL_VENDOR);
  check(vendor && std::string(vendor).find("Orvalin") != std::string::npos, "the vendor is this program's");
  const char* extensions = query_string(dpy, EGL_EXTENSIONS);
  check(extensions && *extensions == '\0', "no display extension is claimed");

  const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = -1;
  check(choose_config(dpy, attributes, &config, 1, &count) == EGL_TRUE && count == 0, "no configuration");
  check(create_context(dpy, config, EGL_NO_CONTEXT, nullptr) == EGL_NO_CONTEXT, "no context");
  check(get_error() == EGL_BAD_CONFIG, "a context fails for want of a configuration");
  check(get_error() == EGL_SUCCESS, "the error is read once");
  check(make_current(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE, "releasing works");
  check(terminate(dpy) == EGL_TRUE, "it terminates");

  // The point of it all: no GL driver, so no LLVM, came into the process.
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  check(text.str().find("orvalin-cpu-egl") != std::string::npos, "the vendor was loaded");
  check(text.str().find("_dri.so") == std::string::npos, "no Mesa driver was loaded");
  check(text.str().find("libLLVM") == std::string::npos, "no LLVM was loaded");
  std::_Exit(failures);
}

}  // namespace

TEST(CpuEgl, WebProcessGetsADisplayWithoutARenderer) {
  fs::path dir = fs::temp_directory_path() / ("orvalin-cpu-egl-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path json = dir / "vendor.json";
  std::ofstream(json) << R"({"file_format_version": "1.0.0", "ICD": {"library_path": ")"
                      << ORVALIN_CPU_EGL_MODULE << "\"}}\n";
  EXPECT_EXIT(use_the_vendor(json), ::testing::ExitedWithCode(0), "");
  fs::remove_all(dir);
}
