#include "app/run.hpp"

#include <cstring>

#include "headless/console.hpp"

namespace orvalin::app {

int run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) return headless::run_console();
  }
  // The desktop shell is not wired yet: the console is the only front end.
  return headless::run_console();
}

}  // namespace orvalin::app
