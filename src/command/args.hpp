#pragma once
// Strict decoding of command arguments: the page's argument names are
// camelCase, keys inside records snake_case; a missing required key, a wrong
// JSON type, a negative or fractional number for an unsigned field or an
// unknown platform fails the call before any work.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "player/play_records.hpp"

namespace orvalin::command {

// The decoding error of one value, without the argument or command name.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The rejection text: "invalid args `<arg>` for command `<cmd>`: <error>".
std::string invalid_args_text(std::string_view command, std::string_view argument, std::string_view error);

// Each takes the call's argument object (already known to be an object or
// null) and the argument's name; throws DecodeError.
std::string string_arg(const nlohmann::ordered_json& args, const char* name);
// A path without NUL that starts at the root.
std::string absolute_path_arg(const nlohmann::ordered_json& args, const char* name);
std::uint64_t u64_arg(const nlohmann::ordered_json& args, const char* name);
float f32_arg(const nlohmann::ordered_json& args, const char* name);
// A list of texts (an absent list is empty).
std::vector<std::string> string_list_arg(const nlohmann::ordered_json& args, const char* name);
// An absolute path, or the empty text when absent.
std::string optional_absolute_path_arg(const nlohmann::ordered_json& args, const char* name);
player::stream::PlayPlatform platform_arg(const nlohmann::ordered_json& args, const char* name);

// Records; each returns the decoded value.
nlohmann::ordered_json webdav_auth_arg(const nlohmann::ordered_json& args, const char* name);
nlohmann::ordered_json list_file_arg(const nlohmann::ordered_json& args, const char* name);
player::PlayWithFile play_with_file_arg(const nlohmann::ordered_json& args, const char* name);
player::PlayWithStream play_with_stream_arg(const nlohmann::ordered_json& args, const char* name);

struct CreateNewWindow {
  std::string url;
  std::string label;
  std::string title;
};
CreateNewWindow create_new_window_arg(const nlohmann::ordered_json& args, const char* name);

}  // namespace orvalin::command
