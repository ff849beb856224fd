// An EGL vendor library for machines without a GPU: a display that initializes and offers
// no configuration, so no context or surface can be made on it.
//
// The web process refuses to start without an EGL display, even when it paints on the CPU
// (the web views' hardware acceleration is off without a GPU). Mesa's display would load
// its software renderer and LLVM with it for nothing: some 30-45 MiB of the web process
// and its relocation at start. The shell names this library as the only EGL vendor of its
// web processes then (software_gl.hpp); libglvnd loads it through the entry point below.
//
// It is a library of its own, loaded into another process, so it uses nothing of the rest
// of the program.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <glvnd/libeglabi.h>

#include <cstring>

namespace {

// The one display: any platform and native display get it.
int display_tag;
EGLDisplay display() { return &display_tag; }

thread_local EGLint last_error = EGL_SUCCESS;

EGLBoolean succeed() {
  last_error = EGL_SUCCESS;
  return EGL_TRUE;
}
EGLBoolean fail(EGLint error) {
  last_error = error;
  return EGL_FALSE;
}
bool known(EGLDisplay dpy) { return dpy == display(); }

EGLBoolean initialize(EGLDisplay dpy, EGLint* major, EGLint* minor) {
  if (!known(dpy)) return fail(EGL_BAD_DISPLAY);
  if (major) *major = 1;
  if (minor) *minor = 5;
  return succeed();
}

EGLBoolean terminate(EGLDisplay dpy) { return known(dpy) ? succeed() : fail(EGL_BAD_DISPLAY); }

const char* query_string(EGLDisplay dpy, EGLint name) {
  if (!known(dpy)) {
    last_error = EGL_BAD_DISPLAY;
    return nullptr;
  }
  last_error = EGL_SUCCESS;
  switch (name) {
    case EGL_VENDOR:
      return "Orvalin (no GPU)";
    case EGL_VERSION:
      return "1.5";
    case EGL_EXTENSIONS:
    case EGL_CLIENT_APIS:
      return "";
    default:
      last_error = EGL_BAD_PARAMETER;
      return nullptr;
  }
}

EGLBoolean get_configs(EGLDisplay dpy, EGLConfig*, EGLint, EGLint* count) {
  if (!known(dpy)) return fail(EGL_BAD_DISPLAY);
  if (!count) return fail(EGL_BAD_PARAMETER);
  *count = 0;
  return succeed();
}

EGLBoolean choose_config(EGLDisplay dpy, const EGLint*, EGLConfig* configs, EGLint size, EGLint* count) {
  return get_configs(dpy, configs, size, count);
}

// There is no configuration, so every call that takes one, or an object made from one,
// fails the way EGL says it does for one that is not there.
EGLBoolean no_config() { return fail(EGL_BAD_CONFIG); }
void* no_object() {
  last_error = EGL_BAD_CONFIG;
  return nullptr;
}
EGLBoolean no_surface() { return fail(EGL_BAD_SURFACE); }
EGLBoolean no_context() { return fail(EGL_BAD_CONTEXT); }

EGLBoolean make_current(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext context) {
  if (!known(dpy)) return fail(EGL_BAD_DISPLAY);
  // Releasing the current context is all that can be asked of a display without any.
  if (draw == EGL_NO_SURFACE && read == EGL_NO_SURFACE && context == EGL_NO_CONTEXT) return succeed();
  return fail(EGL_BAD_CONTEXT);
}

EGLBoolean nothing_to_wait_for() { return succeed(); }

EGLint get_error() {
  EGLint e = last_error;
  last_error = EGL_SUCCESS;
  return e;
}

using Function = void (*)();
struct Entry {
  const char* name;
  Function function;
};

template <typename F>
constexpr Function entry(F* f) {
  return reinterpret_cast<Function>(f);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

// The core functions libglvnd dispatches to the vendor of a display.
const Entry kEntries[] = {
    {"eglInitialize", entry(initialize)},
    {"eglTerminate", entry(terminate)},
    {"eglQueryString", entry(query_string)},
    {"eglGetConfigs", entry(get_configs)},
    {"eglChooseConfig", entry(choose_config)},
    {"eglGetConfigAttrib", entry(no_config)},
    {"eglCreateContext", entry(no_object)},
    {"eglDestroyContext", entry(no_context)},
    {"eglQueryContext", entry(no_context)},
    {"eglMakeCurrent", entry(make_current)},
    {"eglCreateWindowSurface", entry(no_object)},
    {"eglCreatePbufferSurface", entry(no_object)},
    {"eglCreatePixmapSurface", entry(no_object)},
    {"eglCreatePbufferFromClientBuffer", entry(no_object)},
    {"eglCreatePlatformWindowSurface", entry(no_object)},
    {"eglCreatePlatformPixmapSurface", entry(no_object)},
    {"eglDestroySurface", entry(no_surface)},
    {"eglQuerySurface", entry(no_surface)},
    {"eglSurfaceAttrib", entry(no_surface)},
    {"eglBindTexImage", entry(no_surface)},
    {"eglReleaseTexImage", entry(no_surface)},
    {"eglSwapBuffers", entry(no_surface)},
    {"eglCopyBuffers", entry(no_surface)},
    {"eglSwapInterval", entry(no_context)},
    {"eglWaitGL", entry(nothing_to_wait_for)},
    {"eglWaitNative", entry(nothing_to_wait_for)},
    {"eglWaitClient", entry(nothing_to_wait_for)},
    {"eglReleaseThread", entry(nothing_to_wait_for)},
    {"eglGetError", entry(get_error)},
};

EGLDisplay platform_display(EGLenum, void*, const EGLAttrib*) { return display(); }
EGLBoolean supports_api(EGLenum) { return EGL_TRUE; }
// The platforms a web process may ask its display of, by the native display it has or by
// none (surfaceless, as under Wayland): the display is the same for all.
const char* vendor_string(int name) {
  if (name == __EGL_VENDOR_STRING_PLATFORM_EXTENSIONS)
    return "EGL_EXT_platform_base EGL_KHR_platform_x11 EGL_EXT_platform_x11 EGL_KHR_platform_wayland "
           "EGL_EXT_platform_wayland EGL_MESA_platform_surfaceless";
  return nullptr;
}

void* proc_address(const char* name) {
  for (const auto& e : kEntries)
    if (std::strcmp(e.name, name) == 0)
      return reinterpret_cast<void*>(e.function);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
  return nullptr;
}

// No extension functions, so nothing for libglvnd to dispatch by index.
void* dispatch_address(const char*) { return nullptr; }
void set_dispatch_index(const char*, int) {}

}  // namespace

// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming): libglvnd's name
extern "C" __attribute__((visibility("default"))) EGLBoolean __egl_Main(uint32_t version,
                                                                        const __EGLapiExports*,
                                                                        __EGLvendorInfo*,
                                                                        __EGLapiImports* imports) {
  if (EGL_VENDOR_ABI_GET_MAJOR_VERSION(version) != EGL_VENDOR_ABI_MAJOR_VERSION) return EGL_FALSE;
  std::memset(imports, 0, sizeof(*imports));
  imports->getPlatformDisplay = platform_display;
  imports->getSupportsAPI = supports_api;
  imports->getVendorString = vendor_string;
  imports->getProcAddress = proc_address;
  imports->getDispatchAddress = dispatch_address;
  imports->setDispatchIndex = set_dispatch_index;
  return EGL_TRUE;
}
