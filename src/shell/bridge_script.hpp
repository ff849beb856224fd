#pragma once
#include <string>
#include <string_view>

namespace orvalin::shell {

// The script that defines window.__ORVALIN__ in a page of the given window.
std::string bridge_script(std::string_view window_label);

}  // namespace orvalin::shell
