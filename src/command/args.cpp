/*
 * Turns the JSON arguments of a command call into typed C++ values, throwing DecodeError at the
 * first value that does not fit. The functions outside the inner namespace pair a lookup by key
 * with a converter for one type. Those for records first check that the argument is an object,
 * then decode it key by key through field, which adds the key to the error. No state is kept
 * between calls, and the references passed around point into the caller's JSON, which must stay
 * alive and unchanged meanwhile.
 */
#include "command/args.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace orvalin::command {
namespace {

using json = nlohmann::ordered_json;

// Renders a value for the middle of an error text: scalars with their content, containers only by
// kind, so a long list does not fill the message. A string keeps the quotes and escapes that
// dump() gives it.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", v.dump());
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", v.dump());
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.dump());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", v.dump());
    case json::value_t::string:
      return fmt::format("string {}", v.dump());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// Being noreturn lets functions with a result, such as as_u64, end in this call without a return
// statement.
[[noreturn]] void invalid_type(const json& v, const char* expected) {
  throw DecodeError(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

// The value under `key`, or nullptr when absent or null.
const json* find(const json& obj, const char* key) {
  // Arguments that are null as a whole end here too: a required key then reads as missing and an
  // optional one as absent.
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

// An explicit null is reported as a missing field, because find gives nullptr for both cases.
const json& require(const json& obj, const char* key) {
  const json* v = find(obj, key);
  if (!v) throw DecodeError(fmt::format("missing field `{}`", key));
  return *v;
}

std::string as_string(const json& v) {
  if (!v.is_string()) invalid_type(v, "a string");
  return v.get<std::string>();
}

std::uint64_t as_u64(const json& v) {
  // is_number_integer() is true for signed and unsigned storage alike, so the unsigned case goes
  // first: 18446744073709551615 read as int64 would come out as -1 and be refused. Further down,
  // -3 is an invalid value, while 5.0 is an invalid type, since a float is refused even when it is
  // whole.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  if (v.is_number_integer()) throw DecodeError(fmt::format("invalid value: {}, expected u64", describe(v)));
  invalid_type(v, "u64");
}

float as_f32(const json& v) {
  if (!v.is_number()) invalid_type(v, "f32");
  // Outside float's range the conversion is undefined, not infinite.
  double d = v.get<double>();
  // The isfinite test is needed beside the range test because NaN compares false with the limit
  // and would pass. 1e39 fits a double but exceeds float's maximum of about 3.4e38, so it is
  // refused.
  if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
    throw DecodeError(fmt::format("invalid value: {}, expected f32", describe(v)));
  return static_cast<float>(d);
}

// A file name handed to the system: a NUL would cut it short there.
std::string as_path(const json& v) {
  std::string s = as_string(v);
  if (s.find('\0') != std::string::npos)
    throw DecodeError(fmt::format("invalid value: {}, expected a path without NUL", describe(v)));
  return s;
}

// Where the engine writes: a relative name would land wherever the process was started.
std::string as_absolute_path(const json& v) {
  std::string s = as_path(v);
  if (s.empty() || s[0] != '/')
    throw DecodeError(fmt::format("invalid value: {}, expected an absolute path", describe(v)));
  return s;
}

std::optional<std::string> optional_string(const json& obj, const char* key) {
  const json* v = find(obj, key);
  if (!v) return std::nullopt;
  return as_string(*v);
}

std::optional<std::uint64_t> optional_u64(const json& obj, const char* key) {
  const json* v = find(obj, key);
  if (!v) return std::nullopt;
  return as_u64(*v);
}

player::stream::PlayPlatform as_platform(const json& v) {
  if (!v.is_string()) invalid_type(v, "one of `ALIYUN_DRIVE`, `BAIDU_DRIVE`");
  auto p = player::stream::parse_play_platform(v.get_ref<const std::string&>());
  if (!p)
    throw DecodeError(fmt::format("unknown variant {}, expected `ALIYUN_DRIVE` or `BAIDU_DRIVE`", v.dump()));
  return *p;
}

// Errors inside a record name the record's key too.
template <typename Fn>
auto field(const char* key, Fn&& fn) {
  try {
    return fn();
  } catch (const DecodeError& e) {
    std::string_view what = e.what();
    // A missing-field text already names its key, so it passes unchanged. Other texts gain one
    // suffix per nesting level: the number 5 as the url inside auth ends up as "invalid type:
    // integer `5`, expected a string at `url` at `auth`".
    if (what.starts_with("missing field")) throw;
    throw DecodeError(fmt::format("{} at `{}`", what, key));
  }
}

const json& record(const json& args, const char* name) {
  const json& v = require(args, name);
  if (!v.is_object()) invalid_type(v, "a map");
  return v;
}

// Builds a fresh object, so unknown keys of the input are dropped. username and password are
// written even when absent, as null, which gives the result the same three keys each time.
json auth_record(const json& r) {
  json out = json::object();
  out["url"] = field("url", [&] { return as_string(require(r, "url")); });
  auto username = field("username", [&] { return optional_string(r, "username"); });
  auto password = field("password", [&] { return optional_string(r, "password"); });
  out["username"] = username ? json(*username) : json(nullptr);
  out["password"] = password ? json(*password) : json(nullptr);
  return out;
}

}  // namespace

// The command comes first in the parameters but second in the text. All three are string_views, so
// swapped arguments would still compile.
std::string invalid_args_text(std::string_view command, std::string_view argument, std::string_view error) {
  return fmt::format("invalid args `{}` for command `{}`: {}", argument, command, error);
}

std::string string_arg(const json& args, const char* name) { return as_string(require(args, name)); }
std::string absolute_path_arg(const json& args, const char* name) {
  return as_absolute_path(require(args, name));
}
std::uint64_t u64_arg(const json& args, const char* name) { return as_u64(require(args, name)); }
float f32_arg(const json& args, const char* name) { return as_f32(require(args, name)); }
std::vector<std::string> string_list_arg(const json& args, const char* name) {
  const json* v = find(args, name);
  if (!v) return {};
  if (!v->is_array()) invalid_type(*v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v->size());
  // A single item that is not a string fails the whole list.
  for (const auto& item : *v) out.push_back(as_string(item));
  return out;
}
std::string optional_absolute_path_arg(const json& args, const char* name) {
  const json* v = find(args, name);
  if (!v) return {};
  auto path = as_string(*v);
  // An empty text in the input is refused here, so an empty result means that the argument was
  // absent or null.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
    throw DecodeError(fmt::format("expected an absolute path, got {}", v->dump()));
  return path;
}
player::stream::PlayPlatform platform_arg(const json& args, const char* name) {
  return as_platform(require(args, name));
}

json webdav_auth_arg(const json& args, const char* name) { return auth_record(record(args, name)); }

json list_file_arg(const json& args, const char* name) {
  const json& r = record(args, name);
  json out = json::object();
  out["path"] = field("path", [&] { return as_string(require(r, "path")); });
  out["auth"] = field("auth", [&] {
    const json& a = require(r, "auth");
    if (!a.is_object()) invalid_type(a, "a map");
    return auth_record(a);
  });
  return out;
}

// Fields are decoded in the order written, and the first bad one ends the decoding. audio_path may
// be relative, unlike the cache_path of play_with_stream_arg.
player::PlayWithFile play_with_file_arg(const json& args, const char* name) {
  const json& r = record(args, name);
  player::PlayWithFile out;
  out.audio_path = field("audio_path", [&] { return as_path(require(r, "audio_path")); });
  out.audio_id = field("audio_id", [&] { return as_string(require(r, "audio_id")); });
  out.volume = field("volume", [&] { return as_f32(require(r, "volume")); });
  out.refer_duration = field("refer_duration", [&] { return optional_u64(r, "refer_duration"); });
  return out;
}

player::PlayWithStream play_with_stream_arg(const json& args, const char* name) {
  const json& r = record(args, name);
  player::PlayWithStream out;
  out.url = field("url", [&] { return as_string(require(r, "url")); });
  out.cache_path = field("cache_path", [&] { return as_absolute_path(require(r, "cache_path")); });
  out.play_platform = field("play_platform", [&] { return as_platform(require(r, "play_platform")); });
  out.size = field("size", [&] { return as_u64(require(r, "size")); });
  out.audio_id = field("audio_id", [&] { return as_string(require(r, "audio_id")); });
  out.volume = field("volume", [&] { return as_f32(require(r, "volume")); });
  out.refer_duration = field("refer_duration", [&] { return optional_u64(r, "refer_duration"); });
  return out;
}

// All three texts are required, but an empty one passes.
CreateNewWindow create_new_window_arg(const json& args, const char* name) {
  const json& r = record(args, name);
  CreateNewWindow out;
  out.url = field("url", [&] { return as_string(require(r, "url")); });
  out.label = field("label", [&] { return as_string(require(r, "label")); });
  out.title = field("title", [&] { return as_string(require(r, "title")); });
  return out;
}

}  // namespace orvalin::command
