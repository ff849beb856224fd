#pragma once
// Without a GPU, every GL context this program would make is Mesa's software renderer,
// which loads LLVM (tens of MiB in each process that loads it) and takes the better
// part of a second of start-up to set up. Pages are painted on the CPU then (see the
// web view's hardware acceleration policy). The web process still refuses to start
// without an EGL display, so it gets this program's own, which has no renderer at all
// (src/shell/cpu_egl).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvalin::shell {

// Whether a GPU can draw for us: a DRM render node in `dri`.
bool has_render_node(const std::filesystem::path& dri = "/dev/dri");

// Call before GTK opens the display. Without a GPU, GDK does not probe GLX (it would
// load the software renderer only to pick a visual the windows never use), unless
// GDK_GL is already set.
void keep_gdk_off_gl();

// Runs `fn` while this process sees no EGL vendor, and restores the environment after.
// The web context looks up EGL once, as it is created; with no vendor it draws the
// page from shared memory, which is what it does with a software renderer anyway.
// The web processes it starts later take the restored environment.
void without_egl_vendors(const std::function<void()>& fn);

// The file name of the EGL vendor library without a renderer, and where it is looked for:
// beside the executable (a build) or in the program's private library folder (installed).
inline constexpr const char* kCpuEglLibrary = "orvalin-cpu-egl.so";
std::filesystem::path find_cpu_egl_library(const std::filesystem::path& executable);

// Names `library` as the only EGL vendor of the processes started from now on (the web
// processes), through a vendor file written in `dir`. Call without a GPU, before the first
// web view loads. Returns whether it did: not when the user chose the EGL vendors, nor when
// the library or the file cannot be had (the web process then takes Mesa's, as before).
bool use_cpu_egl(const std::filesystem::path& library, const std::filesystem::path& dir);

// The environment variable to unset for the programs this one starts that are not its own
// (a browser for a link): when use_cpu_egl named the vendor, they would inherit a GL without
// a renderer. Nothing when it did not.
std::optional<std::string> cpu_egl_variable();

}  // namespace orvalin::shell
