/*
 * Parses the flags, then hands control either to the headless console or to the desktop program,
 * which also gets the arguments.
 */
#include "app/run.hpp"

#include <string>
#include <vector>

#include "app/desktop_app.hpp"
#include "app/launch_args.hpp"
#include "headless/console.hpp"

namespace orvalin::app {

int run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  LaunchFlags flags = parse_flags(args);
  if (flags.headless) return headless::run_console();
  return run_desktop(args, flags);
}

}  // namespace orvalin::app
