#pragma once
// The one way the host reads JSON that comes from outside (console requests, the
// page's IPC messages, the update feed): the text's size and nesting depth are
// checked before the parser sees it, since the parser recurses once per level
// and a few hundred thousand levels overflow the stack.
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvalin::core {

struct JsonLimits {
  std::size_t max_bytes = 16 * 1024 * 1024;
  std::size_t max_depth = 128;
};

// The nesting depth of arrays and objects in `text` (strings skipped), or
// nullopt as soon as it passes `limit`.
std::optional<std::size_t> json_depth(std::string_view text, std::size_t limit);

// The parsed value; nullopt when the text is larger or deeper than the limits
// allow or is not JSON.
std::optional<nlohmann::ordered_json> parse_json(std::string_view text, JsonLimits limits = {});

}  // namespace orvalin::core
