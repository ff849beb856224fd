/*
 * Answers command calls from one table of names and handlers. dispatch looks the name up on the
 * caller's thread, then gives the task pool a closure that checks the argument object, runs the
 * handler and passes its Answer to the responder. Handlers decode their arguments through
 * Call::arg before they touch the player, a window or the network; bad input leaves them as an
 * InvalidArgs exception, which becomes the rejection text. Access to the player goes through
 * SharedPlayer::with.
 */
#include "command/dispatcher.hpp"

#include <fmt/format.h>

#include "command/args.hpp"
#include "core/task_pool.hpp"
#include "logging/log.hpp"
#include "logging/startup_moment.hpp"
#include "player/shared_player.hpp"
#include "shell/app_handle.hpp"
#include "core/task_pool.hpp"
#include "tags/tag_reader.hpp"
#include "webdav/webdav_client.hpp"

namespace orvalin::command {
namespace {

using json = nlohmann::ordered_json;

// Ends a handler before any work with the "invalid args" rejection.
struct InvalidArgs {
  std::string text;
};

// `ok` picks the responder's side: `value` is the result for resolve, or the error for reject.
struct Answer {
  bool ok = true;
  json value;
};

// What a handler gets to work with. Its members refer to the closure's captures and the
// dispatcher's own members, so a handler must not keep the Call or its views after it returns.
struct Call {
  std::string_view name;
  const json& args;
  shell::AppHandle& app;
  player::SharedPlayer& player;

  // Runs one decoder from args.hpp and adds the argument and command names to its error. For seek
  // with val -3 the text is "invalid args `val` for command `seek`: invalid value: integer `-3`,
  // expected u64".
  template <typename Fn>
  auto arg(const char* argument, Fn&& fn) const {
    try {
      return fn(args, argument);
    } catch (const DecodeError& e) {
      // DecodeError is a std::exception; without this conversion dispatch would log it and answer
      // "command ... failed" instead.
      throw InvalidArgs{invalid_args_text(name, argument, e.what())};
    }
  }
};

Answer resolved(json value = nullptr) { return {true, std::move(value)}; }

// A failed action rejects with its response whatever `with_value` says; the flag only decides
// whether a success carries the response or null.
Answer from_action(const player::ActionResult& r, bool with_value) {
  if (!r.ok) return {false, json(r.response)};
  return resolved(with_value ? json(r.response) : json(nullptr));
}

using Handler = Answer (*)(const Call&);

// The lambdas capture nothing, which is what lets them convert to the plain function pointer
// Handler. Whatever they need has to come in through the Call.
const std::pair<std::string_view, Handler> kCommands[] = {
    {"ping_by_webdav", [](const Call& c) { return resolved(webdav::ping(c.arg("auth", webdav_auth_arg))); }},
    {"list_file_by_webdav",
     [](const Call& c) { return resolved(webdav::list(c.arg("listFile", list_file_arg))); }},
    {"loading_complete",
     [](const Call& c) {
       // A repeated call finds the main window visible and changes nothing.
       if (!c.app.window_is_visible("main")) {
         c.app.window_close("splashscreen");
         c.app.window_show("main");
         log::startup_moment("main window shown");
       }
       return resolved();
     }},
    {"create_new_window",
     [](const Call& c) {
       auto w = c.arg("createNewWindow", create_new_window_arg);
       c.app.create_window(w.url, w.label, w.title);
       return resolved();
     }},
    {"change_dev",
     [](const Call& c) {
       auto dev = c.arg("dev", string_arg);
       c.player.with([&](player::Player& p) {
         // Selecting the device already in use is skipped. With no current device the empty
         // optional differs from any name, so the change goes ahead.
         if (p.cur_device() != dev) p.change_dev(dev);
       });
       return resolved();
     }},
    {"dev_list",
     [](const Call& c) {
       // Both values are read inside one with call, so no other command can change the device
       // between them.
       return resolved(c.player.with([](player::Player& p) {
         auto current = p.cur_device();
         return json{{"device_list", p.device_list()},
                     {"cur_device", current ? json(*current) : json(nullptr)}};
       }));
     }},
    {"reset",
     [](const Call& c) {
       return from_action(c.player.with([](player::Player& p) { return p.reset(); }), false);
     }},
    {"download",
     [](const Call& c) {
       // The job is filled completely before the player is taken, so a bad argument is rejected
       // without waiting for the player.
       player::CacheEvent job;
       job.size = c.arg("size", u64_arg);
       job.url = c.arg("url", string_arg);
       job.absolute_cache_file = c.arg("absoluteCacheFile", absolute_path_arg);
       job.play_platform = c.arg("playPlatform", platform_arg);
       c.player.with([&](player::Player& p) { p.cache_file(std::move(job)); });
       return resolved();
     }},
    {"status",
     [](const Call& c) {
       return resolved(json(c.player.with([](player::Player& p) { return p.status(); })));
     }},
    {"seek",
     [](const Call& c) {
       auto val = c.arg("val", u64_arg);
       c.player.with([&](player::Player& p) { p.seek(val); });
       return resolved();
     }},
    {"set_volume",
     [](const Call& c) {
       auto val = c.arg("val", f32_arg);
       c.player.with([&](player::Player& p) { p.set_volume(val); });
       return resolved();
     }},
    {"play_or_pause",
     [](const Call& c) {
       c.player.with([](player::Player& p) { p.paly_or_pause(); });
       return resolved();
     }},
    {"play_with_stream",
     [](const Call& c) {
       auto record = c.arg("playWithStream", play_with_stream_arg);
       return from_action(c.player.with([&](player::Player& p) { return p.play_with_stream(record); }), true);
     }},
    {"read_tags",
     [](const Call& c) {
       auto paths = c.arg("paths", string_list_arg);
       return resolved(tags::read_many(paths, c.arg("coverDir", optional_absolute_path_arg)));
     }},
    {"play_with_file",
     [](const Call& c) {
       auto record = c.arg("playWithFile", play_with_file_arg);
       return from_action(c.player.with([&](player::Player& p) { return p.play_with_file(record); }), true);
     }},
};

// Commands that wait on a server for up to minutes: they run on the pool kept
// for such waits, never on the threads that answer the player commands.
bool waits_on_network(std::string_view name) {
  // These names must match the table's spelling; a new command that waits on a server has to be
  // added here as well.
  return name == "ping_by_webdav" || name == "list_file_by_webdav";
}

Handler find_handler(std::string_view name) {
  for (const auto& [command, handler] : kCommands)
    if (command == name) return handler;
  return nullptr;
}

}  // namespace

Dispatcher::Dispatcher(shell::AppHandle& app, std::shared_ptr<player::SharedPlayer> player)
    : app_(app), player_(std::move(player)) {}

bool Dispatcher::dispatch(std::string_view name, nlohmann::ordered_json args, Responder responder) {
  Handler handler = find_handler(name);
  if (!handler) return false;
  // The name is copied into a string because the caller's view may be gone when the task runs.
  // `this` is captured bare, so the dispatcher must outlive its queued tasks.
  auto run = [this, handler, name = std::string(name), args = std::move(args),
              responder = std::move(responder)] {
    Answer answer;
    try {
      // Null is let through for commands without arguments. An array sent to status is rejected
      // with "invalid args for command `status`: expected an object, got array".
      if (!args.is_null() && !args.is_object())
        throw InvalidArgs{
            fmt::format("invalid args for command `{}`: expected an object, got {}", name, args.type_name())};
      answer = handler(Call{name, args, app_, *player_});
    } catch (const InvalidArgs& e) {
      answer = {false, e.text};
    } catch (const std::exception& e) {
      log::lib()->error("命令 {} 失败: {}", name, e.what());
      answer = {false, fmt::format("command `{}` failed: {}", name, e.what())};
    }
    // Answering happens outside the try block, so an exception thrown by resolve cannot lead to a
    // second answer through reject.
    if (answer.ok)
      responder.resolve(std::move(answer.value));
    else
      responder.reject(std::move(answer.value));
  };
  if (waits_on_network(name))
    app_.tasks().spawn_waiting(std::move(run));
  else
    app_.tasks().spawn(std::move(run));
  return true;
}

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

}  // namespace orvalin::command
