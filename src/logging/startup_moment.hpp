#pragma once
// Moments of the start-up path, for the start-up benchmark to line up with the page's own.
#include <string_view>

namespace orvalin::log {

// Logs the Debug line "start-up <name> at <ms since the epoch>" (Debug lines show when
// ORVALIN_LOG_LEVEL is "debug"). The process's own start comes first, as "start-up host".
void startup_moment(std::string_view name);

}  // namespace orvalin::log
