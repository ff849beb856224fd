// The decoding of the page's command arguments: any JSON text, read as the
// arguments of every command, decodes or is refused with a DecodeError.
#include <string_view>

#include "command/args.hpp"
#include "core/bounded_json.hpp"

namespace {

template <typename Fn>
void decode(Fn fn, const nlohmann::ordered_json& args, const char* name) {
  try {
    (void)fn(args, name);
  } catch (const orvalin::command::DecodeError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvalin::command;
  auto args = orvalin::core::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!args) return 0;
  decode(play_with_file_arg, *args, "playWithFile");
  decode(play_with_stream_arg, *args, "playWithStream");
  decode(list_file_arg, *args, "listFile");
  decode(webdav_auth_arg, *args, "auth");
  decode(create_new_window_arg, *args, "createNewWindow");
  decode(string_arg, *args, "dev");
  decode(absolute_path_arg, *args, "absoluteCacheFile");
  decode(u64_arg, *args, "val");
  decode(f32_arg, *args, "val");
  decode(platform_arg, *args, "playPlatform");
  return 0;
}
