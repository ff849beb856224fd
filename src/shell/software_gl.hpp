#pragma once
// Without a GPU, every GL context this program would make is Mesa's software renderer,
// which loads LLVM (tens of MiB in each process that loads it) and takes the better
// part of a second of start-up to set up. Pages are painted on the CPU then (see the
// web view's hardware acceleration policy), so only the web process, which refuses to
// start without an EGL display, keeps one.
#include <filesystem>
#include <functional>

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

}  // namespace orvalin::shell
