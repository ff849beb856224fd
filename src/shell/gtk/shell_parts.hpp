#pragma once
// What the parts of the desktop shell share (windows, schemes, IPC, dialogs and
// menus live in files of their own). Not for use outside shell/gtk.
#include <string>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "shell/gtk/desktop_shell.hpp"

namespace orvalin::shell {

// One window's message handler: which shell and which window label it serves.
struct DesktopShell::IpcSource {
  DesktopShell* shell;
  std::string label;
};

namespace gtk_parts {

// JSON that is also safe inside a script: every non-ASCII character escaped.
std::string script_json(const nlohmann::ordered_json& value);

// A random key for the bridge of this run's pages.
std::string random_key();

// Opens `uri` in the program the desktop names for it, in the environment it would have
// had without this program's own choices for its web processes (software_gl.hpp).
bool launch_default_for_uri(const std::string& uri, GError** error);

}  // namespace gtk_parts
}  // namespace orvalin::shell
