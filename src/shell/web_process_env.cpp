#include "shell/web_process_env.hpp"

#include <cstdlib>

namespace orvalin::shell {

// At start-up, on the window thread, before any other thread of ours reads the environment.
void tune_web_process_environment() {
  setenv("JSC_thresholdForJITAfterWarmUp", "50000", 0);  // NOLINT(concurrency-mt-unsafe)
  setenv("JSC_useGenerationalGC", "0", 0);               // NOLINT(concurrency-mt-unsafe)
}

}  // namespace orvalin::shell
