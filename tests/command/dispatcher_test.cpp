// The command surface: names, strict argument decoding and the answers, on a
// Player without a device (decoding never depends on one).
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "command/dispatcher.hpp"
#include "command/main_window_player.hpp"
#include "core/task_pool.hpp"
#include "player/shared_player.hpp"
#include "shell/app_handle.hpp"

namespace orvalin::command {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Stands in for the desktop shell and records what the commands ask of it. Commands may run on
// pool threads while a test reads the records, so one mutex guards them all. `pool` is declared
// last and therefore destroyed first, while the mutex and the records still exist.
class FakeApp final : public shell::AppHandle {
 public:
  void emit_to(std::string_view window, std::string_view event, const json& payload) override {
    std::lock_guard lock(mutex);
    events.push_back({{"window", window}, {"event", event}, {"payload", payload}});
  }
  bool window_exists(std::string_view label) override {
    std::lock_guard lock(mutex);
    // A window exists when it has an entry, shown or not: "main" exists from the start although it
    // is hidden.
    return visible.count(std::string(label)) > 0;
  }
  bool window_is_visible(std::string_view label) override {
    std::lock_guard lock(mutex);
    // Uses find() and not operator[], which would add the label and make the window exist from
    // then on.
    auto it = visible.find(std::string(label));
    return it != visible.end() && it->second;
  }
  void window_show(std::string_view label) override { request("show", label); }
  void window_focus(std::string_view label) override { request("focus", label); }
  void window_close(std::string_view label) override { request("close", label); }
  void create_window(std::string_view url, std::string_view label, std::string_view title) override {
    // The title is folded into the request text, so a test can check URL, title and label in one
    // string.
    request("create " + std::string(url) + " " + std::string(title), label);
  }
  core::TaskPool& tasks() override { return pool; }

  // Logs "what:label", such as "show:main", and keeps `visible` in step for show and close. Focus
  // and create requests are only logged.
  void request(const std::string& what, std::string_view label) {
    std::lock_guard lock(mutex);
    requests.push_back(what + ":" + std::string(label));
    if (what == "show") visible[std::string(label)] = true;
    if (what == "close") visible.erase(std::string(label));
  }

  std::mutex mutex;
  std::vector<json> events;
  std::vector<std::string> requests;
  // The state at startup: the splash screen is showing and the main window is made but hidden.
  std::map<std::string, bool> visible{{"main", false}, {"splashscreen", true}};
  core::TaskPool pool{2};
};

// Tells three outcomes apart: the default means nobody handled the name, `handled` with `ok` is a
// resolved call, and `handled` alone is a rejected one whose `value` holds the reason.
struct Answer {
  bool handled = false;
  bool ok = false;
  json value;
};

struct NullEmitter final : player::EventEmitter {
  void emit(std::string_view, const json&) override {}
};

// Dispatches a call; the future holds its answer (at once for a name nobody handles).
std::future<Answer> send(Dispatcher& d, std::string_view name, json args = json::object()) {
  // Both callbacks need the same promise and may run after send() has returned. A promise cannot
  // be copied, so they share ownership of it.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  // A call that answered twice would set the promise twice, which throws std::future_error.
  bool handled = d.dispatch(name, std::move(args),
                            {[promise](json v) {
                               promise->set_value({true, true, std::move(v)});
                             },
                             [promise](json v) {
                               promise->set_value({true, false, std::move(v)});
                             }});
  // No callback is due for an unhandled name, so the future is filled here; otherwise a waiting
  // test would hang.
  if (!handled) promise->set_value({});
  return future;
}

// Each test gets its own app, player and dispatcher, so recorded requests do not carry over from
// one test to the next.
class DispatcherTest : public testing::Test {
 protected:
  Answer call(std::string_view name, json args = json::object()) {
    auto answer = send(dispatcher_, name, std::move(args));
    // The limit makes a command that never answers show up as a failure with its name.
    EXPECT_EQ(answer.wait_for(10s), std::future_status::ready) << name;
    return answer.get();
  }

  // The rejection of a call that fails argument decoding, or "" when it did not.
  std::string invalid_args(std::string_view name, json args) {
    Answer a = call(name, std::move(args));
    EXPECT_TRUE(a.handled);
    // A success, a rejection that is not a string and a string with another beginning all give "",
    // so callers need only test for emptiness.
    if (a.ok || !a.value.is_string()) return "";
    std::string text = a.value.get<std::string>();
    return text.starts_with("invalid args") ? text : "";
  }

  // The order matters: the player takes the app's pool and the dispatcher takes both, so they are
  // built after the app and destroyed before it.
  FakeApp app_;
  std::shared_ptr<player::SharedPlayer> player_ = std::make_shared<player::SharedPlayer>(
      std::make_unique<player::Player>(std::make_shared<NullEmitter>(), app_.pool, "orvalin-no-such-device"));
  Dispatcher dispatcher_{app_, player_};
};

// What the engine answers when no device could be opened. Getting exactly this back shows that the
// arguments were decoded and the call reached the engine.
const json kNoDevice = {{"play_status", "ERR"}, {"msg", "未找到可用的音频设备"}};

json play_file(json refer_duration) {
  json r = {{"audio_path", "/nonexistent.flac"}, {"audio_id", "a1"}, {"volume", 0.5}};
  // A discarded value serves as the mark for "leave the key out", which a null cannot do because
  // null is itself a case under test.
  if (!refer_duration.is_discarded()) r["refer_duration"] = refer_duration;
  return {{"playWithFile", r}};
}

// A complete, valid record. stream_with() changes one field of it, so a rejection can only be due
// to that field.
json stream_record() {
  return {{"url", "http://127.0.0.1:9/a.flac"},
          {"cache_path", "/tmp/a.flac"},
          {"play_platform", "ALIYUN_DRIVE"},
          {"size", 1000},
          {"audio_id", "s1"},
          {"volume", 1}};
}

json stream_with(const char* key, json value) {
  json r = stream_record();
  r[key] = std::move(value);
  return {{"playWithStream", r}};
}

TEST_F(DispatcherTest, UnknownNamesAreLeftToTheCaller) {
  // Names must match exactly: another case, one letter more or an empty name is not handled.
  for (const char* name : {"Status", "STATUS", "play_with_files", "", "plugin:fs|read"})
    EXPECT_FALSE(call(name).handled) << name;
  EXPECT_EQ(not_found_text("Status"), "Command Status not found");
}

// Null arguments, an empty object and an unknown extra key are all accepted, but an array is
// refused even when empty. `status` resolves without a device and reports the error as its value,
// unlike the play commands, which reject with the same value.
TEST_F(DispatcherTest, CommandsWithoutArgumentsTakeAnEmptyOrMissingObject) {
  for (const json& args : {json(nullptr), json::object(), json{{"extra", 1}}}) {
    Answer a = call("status", args);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, kNoDevice);
  }
  EXPECT_FALSE(invalid_args("status", json::array()).empty());
}

TEST_F(DispatcherTest, ReferDurationMustBeAWholeNonNegativeNumber) {
  // Accepted ones reach the engine, which answers for itself (no device here).
  for (const json& accepted : {json(215), json(nullptr), json(json::value_t::discarded)}) {
    Answer a = call("play_with_file", play_file(accepted));
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, kNoDevice) << accepted.dump();
  }
  // 215.0 is refused too, since the JSON library stores it as a float: the type decides, not
  // whether the value is whole.
  for (const json& rejected : {json(215.5), json(-1), json("215"), json(215.0)}) {
    std::string text = invalid_args("play_with_file", play_file(rejected));
    // The message has to name the argument, the command and the field inside the record, so that
    // the caller can find the mistake.
    EXPECT_NE(text.find("playWithFile"), std::string::npos) << rejected.dump();
    EXPECT_NE(text.find("play_with_file"), std::string::npos);
    EXPECT_NE(text.find("refer_duration"), std::string::npos) << text;
  }
}

TEST_F(DispatcherTest, BadArgumentsAreRejectedNamingArgumentCommandAndError) {
  // `mentions` is the argument or field name the error text must contain, besides the command.
  struct Case {
    const char* command;
    json args;
    const char* mentions;
  };
  // Most rows break one thing: a missing key, a wrong type, a key in the wrong spelling
  // (`play_platform` for `playPlatform`) or a platform the command does not take. Numbers in
  // strings are not converted, so "100" fails for `val`. The last row gives the length 8
  // explicitly because "/tmp/x", the NUL and "y" make eight bytes; without it the string would end
  // at the NUL.
  const Case cases[] = {
      {"download",
       {{"size", 1}, {"url", "u"}, {"absoluteCacheFile", "/c"}, {"playPlatform", "WEBDAV_DRIVE"}},
       "playPlatform"},
      {"download",
       {{"size", 1}, {"url", "u"}, {"absoluteCacheFile", "/c"}, {"play_platform", "ALIYUN_DRIVE"}},
       "playPlatform"},
      {"download",
       {{"size", -5}, {"url", "u"}, {"absoluteCacheFile", "/c"}, {"playPlatform", "BAIDU_DRIVE"}},
       "size"},
      {"download", {{"url", "u"}, {"absoluteCacheFile", "/c"}, {"playPlatform", "BAIDU_DRIVE"}}, "size"},
      {"seek", {{"val", 1.5}}, "val"},
      {"seek", {{"val", "100"}}, "val"},
      {"seek", json::object(), "val"},
      {"set_volume", {{"val", "loud"}}, "val"},
      {"change_dev", {{"dev", 3}}, "dev"},
      {"play_with_file", {{"play_with_file", play_file(json(1))["playWithFile"]}}, "playWithFile"},
      {"play_with_file",
       {{"playWithFile", {{"audioPath", "/a"}, {"audio_id", "a"}, {"volume", 1}}}},
       "audio_path"},
      {"play_with_file",
       {{"playWithFile", {{"audio_path", "/a"}, {"audio_id", 7}, {"volume", 1}}}},
       "audio_id"},
      {"play_with_stream", stream_with("play_platform", "LOCAL_FILE_SYSTEM"), "play_platform"},
      {"play_with_stream", stream_with("size", 10.5), "size"},
      {"play_with_stream", stream_with("volume", "1"), "volume"},
      {"ping_by_webdav", {{"auth", {{"username", "u"}}}}, "url"},
      {"ping_by_webdav", {{"auth", {{"url", "http://h"}, {"password", 5}}}}, "password"},
      {"list_file_by_webdav", {{"listFile", {{"path", "/"}}}}, "auth"},
      {"create_new_window", {{"createNewWindow", {{"url", "/x"}, {"label", "l"}}}}, "title"},
      {"read_tags", {{"paths", "/a.mp3"}}, "paths"},
      {"read_tags", {{"paths", {"/a.mp3", 5}}}, "paths"},
      {"read_tags", {{"paths", json::array()}, {"coverDir", "covers"}}, "coverDir"},
      {"read_tags", {{"paths", json::array()}, {"coverDir", std::string("/tmp/x\0y", 8)}}, "coverDir"},
  };
  for (const Case& c : cases) {
    std::string text = invalid_args(c.command, c.args);
    // Stops at the first row that was not rejected while decoding, as the searches below would
    // only repeat that failure.
    ASSERT_FALSE(text.empty()) << c.command << " " << c.args.dump();
    EXPECT_NE(text.find(c.command), std::string::npos) << text;
    EXPECT_NE(text.find(c.mentions), std::string::npos) << text;
  }
}

// A path that cannot be read does not fail the call: its record carries the error and keeps its
// place. A missing file and a directory get the same text. A null `coverDir` is accepted, and
// leaving out `paths` answers an empty array.
TEST_F(DispatcherTest, ReadTagsAnswersOneRecordPerPathInOrder) {
  Answer a = call("read_tags", {{"paths", {"/nonexistent/a.mp3", "/"}}, {"coverDir", nullptr}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  ASSERT_EQ(a.value.size(), 2u);
  EXPECT_EQ(a.value[0]["path"], "/nonexistent/a.mp3");
  EXPECT_EQ(a.value[0]["error"], "not a file");
  EXPECT_EQ(a.value[1]["path"], "/");
  EXPECT_EQ(a.value[1]["error"], "not a file");
  EXPECT_EQ(call("read_tags").value, json::array());
}

TEST_F(DispatcherTest, PlayerCommandsAnswerAsTheEngineDoes) {
  Answer dl = call("download",
                   {{"size", 1}, {"url", "u"}, {"absoluteCacheFile", "/c"}, {"playPlatform", "BAIDU_DRIVE"}});
  EXPECT_TRUE(dl.ok);
  EXPECT_EQ(dl.value, nullptr);
  // All three get the same arguments; `play_or_pause` has no use for `val` and must ignore it.
  // They resolve with null even though there is no device.
  for (const char* name : {"play_or_pause", "seek", "set_volume"}) {
    Answer a = call(name, {{"val", 10}});
    EXPECT_TRUE(a.ok) << name;
    EXPECT_EQ(a.value, nullptr);
  }
  // Reset and stream playback do need a device and reject, whereas the device list still resolves,
  // with null as the current device.
  Answer reset = call("reset");
  EXPECT_FALSE(reset.ok);
  EXPECT_EQ(reset.value, kNoDevice);
  Answer stream = call("play_with_stream", {{"playWithStream", stream_record()}});
  EXPECT_FALSE(stream.ok);
  EXPECT_EQ(stream.value, kNoDevice);
  Answer devices = call("dev_list");
  ASSERT_TRUE(devices.ok);
  EXPECT_TRUE(devices.value["device_list"].is_array());
  EXPECT_EQ(devices.value["cur_device"], nullptr);
}

// The second call, this time with null arguments, also answers null but must add no request. The
// expected list fixes the order as well: the splash screen closes before the main window shows.
TEST_F(DispatcherTest, LoadingCompleteSwapsSplashForMainOnce) {
  EXPECT_EQ(call("loading_complete").value, nullptr);
  EXPECT_EQ(call("loading_complete", nullptr).value, nullptr);
  // Taken only once both answers are in, because request() needs the same mutex and a command
  // still running would block on it.
  std::lock_guard lock(app_.mutex);
  EXPECT_EQ(app_.requests, (std::vector<std::string>{"close:splashscreen", "show:main"}));
}

// Compares the single request FakeApp logs, so a swapped title and label, or a second window,
// would fail.
TEST_F(DispatcherTest, CreateNewWindowPassesTheRecordOn) {
  Answer a = call("create_new_window",
                  {{"createNewWindow", {{"url", "/lyric"}, {"label", "lyric"}, {"title", "歌词"}}}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, nullptr);
  std::lock_guard lock(app_.mutex);
  EXPECT_EQ(app_.requests, (std::vector<std::string>{"create /lyric 歌词:lyric"}));
}

TEST_F(DispatcherTest, CallsRunConcurrentlyAndEachAnswersOnce) {
  std::vector<std::future<Answer>> answers;
  // Each call gets its own thread, as the async policy forbids running it lazily in get(). The
  // dispatcher is therefore entered from many threads at once.
  for (int i = 0; i < 20; ++i)
    answers.push_back(std::async(std::launch::async, [this] { return call("status"); }));
  for (auto& f : answers) EXPECT_EQ(f.get().value, kNoDevice);
}

// The desktop makes its Player off the window thread, as opening the device can take long.
// Calls that come meanwhile wait for it: none runs on a half-made engine, none answers "no
// device" only because the device was still opening, and a Player that could not be made
// fails each call instead of leaving it unanswered.
TEST(PlayerBeingMade, CallsThatComeMeanwhileWaitForItOrFailWithIt) {
  // Runs the same scenario for both endings, with a new app and dispatcher each time.
  for (bool made : {true, false}) {
    SCOPED_TRACE(made ? "made" : "making failed");
    FakeApp app;
    // The test holds the promise and so decides when the player comes into being; until then
    // `shared` has only the future.
    std::promise<std::unique_ptr<player::Player>> making;
    auto shared = std::make_shared<player::SharedPlayer>(making.get_future());
    Dispatcher d(app, shared);
    std::vector<std::future<Answer>> early;
    for (const char* name : {"status", "dev_list", "reset"}) early.push_back(send(d, name));
    early.push_back(send(d, "change_dev", {{"dev", "orvalin-no-such-device"}}));
    // A zero wait just polls. Being unanswered here shows that the calls were accepted and are
    // waiting, since an unhandled name would have been answered at once.
    for (auto& f : early)
      EXPECT_EQ(f.wait_for(0s), std::future_status::timeout) << "answered before the Player";

    if (made)
      making.set_value(std::make_unique<player::Player>(std::make_shared<NullEmitter>(), app.pool,
                                                        "orvalin-no-such-device"));
    else
      making.set_exception(std::make_exception_ptr(std::runtime_error("the sound server went away")));
    // Joins the others in the list so that a call made after the outcome is known is held to the
    // same checks.
    early.push_back(send(d, "status"));  // after: the same answer, the first failure or a later one
    for (auto& f : early) {
      ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
      Answer a = f.get();
      EXPECT_TRUE(a.handled);
      if (made) {
        // The engine's own answers: this Player has no device.
        EXPECT_TRUE(a.ok || a.value == kNoDevice) << a.value.dump();
      } else {
        // get<std::string>() also requires the rejection to be text; the engine's no-device object
        // would throw here.
        EXPECT_FALSE(a.ok);
        EXPECT_NE(a.value.get<std::string>().find("failed"), std::string::npos) << a.value.dump();
      }
    }
  }
}

TEST(PlayerBeingMade, TheDefaultDeviceIsOpenForTheFirstCall) {
  // Needs a real sound server, so the test is skipped, not failed, when the environment names
  // none.
  if (!std::getenv("PULSE_SERVER"))
    GTEST_SKIP() << "no sound server for this run (scripts/test.sh starts one)";
  FakeApp app;
  Dispatcher d(app, make_shared_player(app, Making::in_background));
  // Sent right after background making starts. "default" and not null as the current device shows
  // that the call waited for the device to open.
  Answer devices = send(d, "dev_list").get();
  ASSERT_TRUE(devices.ok);
  EXPECT_EQ(devices.value["cur_device"], "default");
  EXPECT_EQ(send(d, "status").get().value, (json{{"play_status", "STOP"}, {"msg", "success"}}));
}

}  // namespace
}  // namespace orvalin::command
