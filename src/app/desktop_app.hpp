#pragma once
#include <string>
#include <vector>

#include "app/launch_args.hpp"

namespace orvalin::app {

// The desktop program: windows, tray, single instance, plugins and commands.
// Returns the exit code.
int run_desktop(const std::vector<std::string>& argv, const LaunchFlags& flags);

}  // namespace orvalin::app
