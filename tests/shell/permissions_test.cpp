// The permission check of page calls, with the real embedded permission set.
#include <future>

#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "config/permissions.hpp"
#include "config/scope.hpp"
#include "core/task_pool.hpp"
#include "shell/ipc_router.hpp"

namespace orvalin {
namespace {

using json = nlohmann::ordered_json;

// How one routed call ended: ok is true after a resolve and false after a reject, and value holds
// the result or the error accordingly.
struct Outcome {
  bool ok;
  json value;
};

class RouterTest : public ::testing::Test {
 protected:
  RouterTest()
      : permissions_(config::PermissionSet::parse(config::embedded_capabilities_json())),
        router_(permissions_, registry_, pool_, [this](std::string_view name, json args, shell::Reply reply) {
          // Returning false says the name is no program command. A name without the plugin prefix
          // then ends as "Command ... not found", as the Loading_Complete case shows.
          if (name != "loading_complete") return false;
          program_calls_.push_back(std::string(name));
          reply.resolve(args);
          return true;
        }) {
    // Commands are added after router_ was built, so the tests rely on the router seeing later
    // additions to registry_. This one echoes the window and scope it was handed, which lets a
    // test see what the router passed on.
    registry_.add_command("fs", "exists", [](const shell::PluginCall& c) -> json {
      return {{"window", c.window}, {"scope", c.scope}};
    });
    // Throws on every call, so the test can see a plugin's error text come back as the rejection.
    registry_.add_command("http", "fetch", [](const shell::PluginCall&) -> json {
      throw shell::PluginError("url not allowed on the configured scope: ftp://x");
    });
  }

  // Turns the callback style of route() into a plain return value: whichever callback runs fills
  // the promise, and the future hands the outcome to the test.
  Outcome call(const std::string& window, const std::string& name, json args = json::object()) {
    // Shared because both callbacks keep a copy and may outlive this function. Only one of them
    // may run, and only once, as a second set_value throws.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto result = promise->get_future();
    router_.route(window, name, std::move(args),
                  shell::Reply{[promise](json v) {
                                 promise->set_value({true, std::move(v)});
                               },
                               [promise](json e) {
                                 promise->set_value({false, std::move(e)});
                               }});
    EXPECT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    return result.get();
  }

  // The order of these members matters. router_ is built from permissions_, registry_ and pool_,
  // and its handler writes to program_calls_, so it is declared last: built after them and
  // destroyed before them.
  config::PermissionSet permissions_;
  shell::PluginRegistry registry_;
  core::TaskPool pool_{2};
  std::vector<std::string> program_calls_;
  shell::IpcRouter router_;
};

// Even a plugin that does not exist gets the ACL text rather than "not found", so the permission
// check comes before the lookup of the command.
TEST_F(RouterTest, SplashIsRefusedEveryPluginCommandButMayCallProgramCommands) {
  for (const char* name : {"plugin:fs|exists", "plugin:store|get", "plugin:http|fetch", "plugin:log|log",
                           "plugin:event|emit", "plugin:process|exit", "plugin:nosuch|thing"}) {
    auto out = call("splashscreen", name);
    EXPECT_FALSE(out.ok) << name;
    EXPECT_EQ(out.value, std::string("Command ") + name + " not allowed by ACL");
  }
  // A name without the plugin prefix is not held to the permission set; the program's handler
  // alone decides whether it exists.
  auto out = call("splashscreen", "loading_complete");
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(program_calls_, std::vector<std::string>{"loading_complete"});
}

TEST_F(RouterTest, MainRunsGrantedPluginCommandsWithItsScope) {
  auto out = call("main", "plugin:fs|exists", {{"path", "/tmp"}});
  ASSERT_TRUE(out.ok) << out.value;
  EXPECT_EQ(out.value["window"], "main");
  // The patterns reach the plugin unexpanded: $APPLOCALDATA is still a variable here and gets its
  // value only when a path is checked, as path_in_scope does with its vars.
  EXPECT_EQ(out.value["scope"], json({"$APPLOCALDATA", "$APPLOCALDATA/**", "**"}));
}

TEST_F(RouterTest, RejectionsCarryTheirTexts) {
  struct Case {
    std::string window, name;
    json expected_error;
  } cases[] = {
      // granted to main but not implemented by any plugin
      {"main", "plugin:fs|watch", "Command plugin:fs|watch not found"},
      // not granted to anyone
      {"main", "plugin:shell|open", "Command plugin:shell|open not allowed by ACL"},
      // the plugin's own scope rejection passes through unchanged
      {"main", "plugin:http|fetch", "url not allowed on the configured scope: ftp://x"},
      // program names are exact and case-sensitive
      {"main", "Loading_Complete", "Command Loading_Complete not found"},
      {"other", "plugin:fs|exists", "Command plugin:fs|exists not allowed by ACL"},
  };
  // The first two cases tell the two failures apart: fs|watch passes the permission check and
  // fails at the lookup, while shell|open stops at the check. The last one uses a command that
  // main may run, so the window label alone causes the refusal.
  for (const auto& c : cases) {
    auto out = call(c.window, c.name);
    EXPECT_FALSE(out.ok) << c.name;
    EXPECT_EQ(out.value, c.expected_error) << c.name;
  }
}

TEST(PermissionSet, WindowPatternsAreGlobs) {
  auto set = config::PermissionSet::parse(R"({"windows": ["editor-*"],
      "permissions": [{"plugin": "fs", "allow": ["exists"], "scope": ["/data/**"]}]})");
  EXPECT_TRUE(set.allows("editor-1", "fs", "exists"));
  EXPECT_FALSE(set.allows("main", "fs", "exists"));
  // The window matches but "remove" is missing from the allow list: a grant covers the named
  // commands, not the whole plugin.
  EXPECT_FALSE(set.allows("editor-1", "fs", "remove"));
  EXPECT_EQ(set.scope("editor-1", "fs", "exists"), std::vector<std::string>{"/data/**"});
}

TEST(Scope, FileSystemPaths) {
  const config::ScopeVariables vars{{"$APPLOCALDATA", "/home/u/.local/share/app.orvalin"}};
  const std::vector<std::string> local_only{"$APPLOCALDATA", "$APPLOCALDATA/**"};
  const std::vector<std::string> granted{"$APPLOCALDATA", "$APPLOCALDATA/**", "**"};
  struct Case {
    const char* path;
    bool in_local_only;
    bool in_granted;
  } cases[] = {
      {"/home/u/.local/share/app.orvalin", true, true},
      {"/home/u/.local/share/app.orvalin/caches/audios/1", true, true},
      {"/home/u/.local/share/app.orvalin/../other/file", false, true},
      {"/home/u/.local/share/app.orvalin/a/../../../x", false, true},
      {"/home/u/.local/share/app.orvalinX/file", false, true},
      {"/media/music/song.flac", false, true},
      {"relative/song.flac", false, false},
      {"", false, false},
  };
  // Dot segments are resolved before matching: app.orvalin/a/../../../x becomes /home/u/.local/x,
  // outside the directory. app.orvalinX shares the prefix as text but is a different directory. A
  // relative or empty path is refused even where ** is granted.
  for (const auto& c : cases) {
    EXPECT_EQ(config::path_in_scope(local_only, c.path, vars), c.in_local_only) << c.path;
    EXPECT_EQ(config::path_in_scope(granted, c.path, vars), c.in_granted) << c.path;
  }
}

TEST(Scope, HttpAndOpenerUrls) {
  // Uses the embedded permission set, so a change to the http or opener scopes there has to be
  // matched in the table below.
  auto set = config::PermissionSet::parse(config::embedded_capabilities_json());
  auto http = set.scope("main", "http", "fetch");
  auto opener = set.scope("main", "opener", "open_url");
  struct Case {
    const char* url;
    bool http_ok;
    bool opener_ok;
  } cases[] = {
      {"https://api.example.com/v1?q=1", true, true}, {"http://127.0.0.1:8080/x", true, true},
      {"HTTPS://example.com/", true, true},           {"ftp://example.com/file", false, false},
      {"file:///etc/passwd", false, false},           {"javascript:alert(1)", false, false},
      {"mailto:someone@example.com", false, true},    {"tel:123", false, true},
      {"orvalin://authorized", false, false},         {"no-scheme", false, false},
  };
  // Both scopes accept http and https, with the scheme in either case, while mailto and tel pass
  // for the opener only. The program's own orvalin scheme is in neither.
  for (const auto& c : cases) {
    EXPECT_EQ(config::url_in_scope(http, c.url), c.http_ok) << c.url;
    EXPECT_EQ(config::url_in_scope(opener, c.url), c.opener_ok) << c.url;
  }
}

TEST(Config, EmbeddedConfigurationDescribesBothWindows) {
  auto cfg = config::parse_app_config(config::embedded_app_config_json());
  // Must stop the test on a mismatch, since the lines below index both windows.
  ASSERT_EQ(cfg.windows.size(), 2u);
  EXPECT_EQ(cfg.windows[0].label, "splashscreen");  // created first
  EXPECT_TRUE(cfg.windows[0].visible);
  EXPECT_FALSE(cfg.windows[0].resizable);
  EXPECT_EQ(cfg.windows[0].max_width, 500);
  EXPECT_EQ(cfg.windows[1].label, "main");
  EXPECT_FALSE(cfg.windows[1].visible);
  EXPECT_EQ(cfg.windows[1].min_width, 1000);
  EXPECT_EQ(cfg.windows[1].min_height, 700);
  EXPECT_EQ(cfg.updater.pubkey.size(), 152u);
  EXPECT_EQ(cfg.deep_link_schemes, std::vector<std::string>{"orvalin"});
}

}  // namespace
}  // namespace orvalin
