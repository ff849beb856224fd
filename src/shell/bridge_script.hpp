#pragma once
#include <string>
#include <string_view>

namespace orvalin::shell {

// The script that defines window.__ORVALIN__ in a page of the given window.
// Every message it posts carries `key`: the message handler is reachable from
// any frame of the view, and the key tells the host which messages come from
// the bridge of its own page (a frame of another origin cannot read it).
std::string bridge_script(std::string_view window_label, std::string_view key);

// The field of a message that carries the key.
inline constexpr std::string_view kBridgeKeyField = "key";

}  // namespace orvalin::shell
