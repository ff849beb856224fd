#include "app/run.hpp"

#include <string>
#include <vector>

#include "app/desktop_app.hpp"
#include "app/launch_args.hpp"
#ifdef ORVALIN_HAVE_HEADLESS
#include "headless/console.hpp"
#endif

namespace orvalin::app {

int run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  LaunchFlags flags = parse_flags(args);
#ifdef ORVALIN_HAVE_HEADLESS
  if (flags.headless) return headless::run_console();
#endif
  return run_desktop(args, flags);
}

}  // namespace orvalin::app
