#pragma once
#include <string>
#include <string_view>

namespace orvalin::plugins {

std::string base64_encode(std::string_view bytes);
// Throws std::invalid_argument on malformed input. Accepts padded standard base64.
std::string base64_decode(std::string_view text);

}  // namespace orvalin::plugins
