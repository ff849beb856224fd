#pragma once

namespace orvalin::app {

// The whole program; returns the process exit code.
int run(int argc, char** argv);

}  // namespace orvalin::app
