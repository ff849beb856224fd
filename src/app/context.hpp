#pragma once
// The embedded application context: configuration and permission set, parsed
// once at start-up on a thread with an 8 MiB stack.
#include <string>

#include "config/app_config.hpp"
#include "config/permissions.hpp"

namespace orvalin::app {

struct Context {
  config::AppConfig config;
  config::PermissionSet permissions;
};

// Throws std::runtime_error when a document is malformed or the bundle lacks its pages.
Context build_context();

// Runs build_context on its own thread with an 8 MiB stack and waits. Ends the
// process when that thread cannot start ("unable to create thread with 8MiB
// stack") or the context cannot be built (a message on standard error, exit 101).
Context build_context_on_large_stack();

}  // namespace orvalin::app
