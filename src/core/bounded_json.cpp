/*
 * Parses JSON only after its size and nesting have passed the given limits, and reports every
 * refusal as nullopt.
 */
#include "core/bounded_json.hpp"

namespace orvalin::core {

// Brackets inside strings do not count: [{"a":"]"}] has depth 2.
std::optional<std::size_t> json_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return std::nullopt;
        deepest = std::max(deepest, depth);
        break;
      case ']':
      case '}':
        // A stray closer must not wrap the unsigned count; the parser rejects such text later.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return deepest;
}

std::optional<nlohmann::ordered_json> parse_json(std::string_view text, JsonLimits limits) {
  if (text.size() > limits.max_bytes || !json_depth(text, limits.max_depth)) return std::nullopt;
  // With exceptions turned off, a syntax error comes back as a discarded value.
  auto value = nlohmann::ordered_json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace orvalin::core
