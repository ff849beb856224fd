#include "shell/web_process_env.hpp"

#include <cstdlib>

namespace orvalin::shell {

void tune_web_process_environment() { setenv("JSC_thresholdForJITAfterWarmUp", "50000", 0); }

}  // namespace orvalin::shell
