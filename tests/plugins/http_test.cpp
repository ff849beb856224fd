// The HTTP plugin against a loopback server, through the handler the page
// reaches, with the scope the window "main" is granted.
#include <filesystem>

#include "loopback_server.hpp"
#include "plugin_fixture.hpp"
#include "plugins/common/base64.hpp"

namespace orvalin::plugins {
namespace {

using json = nlohmann::ordered_json;

// The server lambda runs on the server's own thread and copies the request into `seen` before the
// reply is written. By the time `call` returns with the 201, the copy is complete, so the checks
// below can read it without a lock.
TEST(HttpPlugin, SendsMethodHeadersAndBodyAndReturnsTheAnswer) {
  testing::LoopbackRequest seen;
  testing::LoopbackServer server([&](const testing::LoopbackRequest& req) {
    seen = req;
    testing::LoopbackResponse resp;
    resp.status = 201;
    resp.reason = "Created";
    resp.headers["X-Reply"] = "yes";
    // The length 9 is given by hand: 2 bytes, 6 for "binary" and 1 for 0xff. Without it the string
    // would end at the leading NUL and be empty. The literal is split because `b` is a hex digit
    // and would otherwise become part of the \x01 escape.
    resp.body = std::string(
        "\x00\x01"
        "binary\xff",
        9);
    return resp;
  });
  testing::PluginHarness h;
  auto answer = h.call("http", "fetch",
                       {{"url", server.base_url() + "/melody/v1/login?x=1"},
                        {"method", "POST"},
                        {"headers", json::array({json::array({"Content-Type", "application/json"}),
                                                 json::array({"Authorization", "Bearer t"})})},
                        {"body", R"({"phone":"1"})"},
                        {"timeoutMs", 5000}});
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/melody/v1/login?x=1");
  // The server lower-cases header names, so lookups here must be lower-case too. A header that
  // never arrived reads as an empty string and fails the comparison instead of throwing.
  EXPECT_EQ(seen.headers["content-type"], "application/json");
  EXPECT_EQ(seen.headers["authorization"], "Bearer t");
  EXPECT_EQ(seen.body, R"({"phone":"1"})");

  EXPECT_EQ(answer["status"], 201);
  EXPECT_EQ(answer["statusText"], "Created");
  EXPECT_EQ(answer["url"], server.base_url() + "/melody/v1/login?x=1");
  // The reply body crosses the JSON boundary as base64, since bytes such as 0xff are not valid
  // UTF-8 text. Decoding it must give back all 9 bytes, including the NUL.
  EXPECT_EQ(base64_decode(answer["body"].get<std::string>()), std::string("\x00\x01"
                                                                          "binary\xff",
                                                                          9));
  bool found = false;
  // Headers come back as an array of [name, value] pairs. The loop searches for the pair because
  // the server adds headers of its own, such as Content-Length, and the position is not part of
  // what is tested.
  for (const auto& pair : answer["headers"])
    if (pair[0] == "X-Reply" && pair[1] == "yes") found = true;
  EXPECT_TRUE(found) << answer["headers"];
}

TEST(HttpPlugin, SendsBytesGivenAsBase64Unchanged) {
  // A picture upload: bytes with NULs and high bytes must arrive as they were.
  const std::string picture("\x89PNG\r\n\x1a\n\x00\x00\xff", 11);
  testing::LoopbackRequest seen;
  testing::LoopbackServer server([&](const testing::LoopbackRequest& req) {
    seen = req;
    return testing::LoopbackResponse{};
  });
  testing::PluginHarness h;
  // `bodyBase64` is the binary counterpart of the `body` argument used in the test above, which
  // carries text.
  h.call("http", "fetch",
         {{"url", server.base_url() + "/upload"},
          {"method", "PUT"},
          {"bodyBase64", base64_encode(picture)},
          {"timeoutMs", 5000}});
  EXPECT_EQ(seen.method, "PUT");
  EXPECT_EQ(seen.body, picture);
  // `%` is outside the base64 alphabet, so the argument is refused with a text that names it.
  EXPECT_EQ(h.rejection("http", "fetch", {{"url", server.base_url()}, {"bodyBase64", "%%%"}}),
            "invalid args `bodyBase64`: not base64");
}

TEST(HttpPlugin, RefusesSchemesOutsideTheScopeWithoutSending) {
  testing::PluginHarness h;
  // Each address is tried under both plugin names, "http" and "cors-fetch", and must be refused
  // with the same words. The address follows the fixed text unchanged here because none of these
  // has a query.
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1:70/", "dict://x"}) {
    EXPECT_EQ(h.rejection("http", "fetch", {{"url", url}}),
              std::string("url not allowed on the configured scope: ") + url);
    EXPECT_EQ(h.rejection("cors-fetch", "fetch", {{"url", url}}),
              std::string("url not allowed on the configured scope: ") + url);
  }
  // A refused address's query may hold a signature or a token: it never reaches the text.
  EXPECT_EQ(h.rejection("http", "fetch", {{"url", "ftp://127.0.0.1/f?x-oss-signature=SECRET#t"}}),
            "url not allowed on the configured scope: ftp://127.0.0.1/f?…");
}

// The request itself is within the scope and gets a real answer, a 302 pointing at a local file.
// What must fail is the second step, so checking only the first address against the scope would
// not pass this test.
TEST(HttpPlugin, RedirectsToOtherSchemesAreNotFollowed) {
  testing::LoopbackServer server([](const testing::LoopbackRequest&) {
    testing::LoopbackResponse resp;
    resp.status = 302;
    resp.reason = "Found";
    resp.headers["Location"] = "file:///etc/passwd";
    return resp;
  });
  testing::PluginHarness h;
  // `rejection` gives "<resolved>" when the call succeeds, so this accepts any error text but not
  // a successful answer.
  EXPECT_NE(h.rejection("http", "fetch", {{"url", server.base_url() + "/r"}}), "<resolved>");
}

TEST(HttpPlugin, TransportFailuresReject) {
  testing::PluginHarness h;
  // Port 1 on loopback: nothing listens there.
  auto error = h.rejection("http", "fetch", {{"url", "http://127.0.0.1:1/"}, {"timeoutMs", 2000}});
  // Only a fragment of the text is checked. It is enough to tell a failed connection from a scope
  // refusal, which reads "url not allowed".
  EXPECT_NE(error.find("error sending request"), std::string::npos) << error;
}

TEST(FsPlugin, ReadsAnyAbsolutePathAndRefusesRelativeOnes) {
  testing::PluginHarness h;
  const auto dir = h.root() / "music";
  h.call("fs", "mkdir", {{"path", dir.string()}, {"recursive", true}});
  h.call("fs", "write_text_file", {{"path", (dir / "a.lrc").string()}, {"contents", "[00:01]歌词"}});
  // The two bytes hold no NUL, so the plain literal is passed on whole and the file is 2 bytes
  // long.
  h.call("fs", "write_file", {{"path", (dir / "b.bin").string()}, {"data", base64_encode("\x01\x02")}});
  EXPECT_EQ(h.call("fs", "read_text_file", {{"path", (dir / "a.lrc").string()}}), "[00:01]歌词");
  // The size of a folder is the sum of its files in bytes, not characters: the lyric line is 7
  // ASCII bytes plus two 3-byte characters, 13 in all, and b.bin adds 2, giving 15.
  EXPECT_EQ(h.call("fs", "size", {{"path", dir.string()}}), std::string("[00:01]歌词").size() + 2);
  auto listing = h.call("fs", "read_dir", {{"path", dir.string()}});
  ASSERT_EQ(listing.size(), 2u);
  // Entries are matched by name, so the test does not depend on the order in which the folder is
  // listed.
  for (const auto& e : listing)
    EXPECT_EQ(e["size"], e["name"] == "b.bin" ? 2 : std::string("[00:01]歌词").size()) << e.dump();
  auto st = h.call("fs", "stat", {{"path", (dir / "b.bin").string()}});
  EXPECT_EQ(st["size"], 2);
  EXPECT_EQ(st["isFile"], true);
  EXPECT_TRUE(st["mtime"].is_number());
  EXPECT_EQ(h.rejection("fs", "read_text_file", {{"path", "music/a.lrc"}}),
            "path must be absolute: music/a.lrc");
  h.call("fs", "remove", {{"path", dir.string()}, {"recursive", true}});
  // A path that is gone gives a plain false from `exists`, not a rejection.
  EXPECT_EQ(h.call("fs", "exists", {{"path", dir.string()}}), false);
}

TEST(FsPlugin, StatOfALinkReportsTheIdentityOfItsTarget) {
  testing::PluginHarness h;
  const auto dir = h.root() / "music";
  std::filesystem::create_directories(dir / "sub");
  // The link closes a loop: music/sub/back leads to music again, so a walk that follows links
  // would never end on its own.
  std::filesystem::create_directory_symlink(dir, dir / "sub" / "back");
  auto identity = [&](const std::filesystem::path& p) {
    return h.call("fs", "stat", {{"path", p.string()}})["identity"].get<std::string>();
  };
  auto link = h.call("fs", "stat", {{"path", (dir / "sub" / "back").string()}});
  // Both flags are true at once: the path itself is a link, while the directory flag describes
  // what it points to.
  EXPECT_EQ(link["isSymlink"], true);
  EXPECT_EQ(link["isDirectory"], true);
  // Equal identities let a caller notice that sub/back is the folder it has already visited,
  // although the two paths differ.
  EXPECT_EQ(link["identity"], identity(dir));
  // Guards against an identity that is the same for everything, which would satisfy the check
  // above.
  EXPECT_NE(identity(dir / "sub"), identity(dir));
}

TEST(OpenerPlugin, OpensOnlyGrantedUrlPatterns) {
  testing::PluginHarness h;
  h.call("opener", "open_url", {{"url", "https://www.example.com/login"}});
  // `FakeDesktop` records each address it is asked to open, so nothing is launched on the machine
  // running the test.
  EXPECT_EQ(h.desktop().opened, std::vector<std::string>{"https://www.example.com/login"});
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share"})
    EXPECT_NE(h.rejection("opener", "open_url", {{"url", url}}), "<resolved>") << url;
  // The count is still 1 after three refusals, so the refused addresses never got as far as the
  // desktop.
  EXPECT_EQ(h.desktop().opened.size(), 1u);
}

}  // namespace
}  // namespace orvalin::plugins
