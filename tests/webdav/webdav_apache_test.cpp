// The client against a real Apache httpd + mod_dav on loopback.
#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include <curl/curl.h>

#include "apache_dav_server.hpp"
#include "webdav/webdav_client.hpp"

namespace orvalin::webdav {
namespace {

namespace fs = std::filesystem;
using test::ApacheDavServer;

// 2021-03-04T05:06:07Z
constexpr time_t kFixedTime = 1614834367;

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  const utimbuf times{kFixedTime, kFixedTime};
  ::utime(path.c_str(), &times);
}

std::string decoded(const std::string& href) {
  int length = 0;
  char* text = curl_easy_unescape(nullptr, href.c_str(), static_cast<int>(href.size()), &length);
  std::string out(text, static_cast<std::size_t>(length));
  curl_free(text);
  return out;
}

// Which of "Folder" / "File" an entry is, and its decoded href.
std::pair<std::string, std::string> kind_and_path(const nlohmann::ordered_json& entry) {
  const std::string kind = entry.begin().key();
  return {kind, decoded(entry.begin().value().at("href").get<std::string>())};
}

std::set<std::pair<std::string, std::string>> kinds_and_paths(const nlohmann::ordered_json& listing) {
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& entry : listing) out.insert(kind_and_path(entry));
  return out;
}

nlohmann::ordered_json list_request(const std::string& url, const std::string& path,
                                    nlohmann::ordered_json extra = {}) {
  nlohmann::ordered_json auth = {{"url", url}};
  if (extra.is_object()) auth.update(extra);
  return {{"path", path}, {"auth", auth}};
}

class WebDAVAgainstApache : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      server_ = std::make_unique<ApacheDavServer>();
    } catch (const std::exception& e) {
      start_error_ = e.what();
      return;
    }
    const fs::path open = server_->open_root();
    write_file(open / "a.mp3", "hello");
    write_file(open / "My Music" / "b c.flac", "flac!");
    write_file(open / "音乐" / "歌.flac", "song");
    fs::create_directories(open / "empty");
    write_file(server_->secure_root() / "song.mp3", "secret song");
    server_->hand_over(open);
    server_->hand_over(server_->secure_root());
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    if (!server_) GTEST_FAIL() << start_error_;
  }

  static std::string url(const std::string& suffix) { return server_->base_url() + suffix; }

  static inline std::unique_ptr<ApacheDavServer> server_;
  static inline std::string start_error_;
};

TEST_F(WebDAVAgainstApache, ListsTheFolderFirstThenEveryMemberInTheDocumentedShape) {
  const auto listing = list_entries(list_request(url("/dav"), "/"));
  ASSERT_EQ(listing.size(), 5u) << listing.dump(2);
  EXPECT_EQ(kind_and_path(listing[0]), std::make_pair(std::string("Folder"), std::string("/dav/")));
  EXPECT_EQ(kinds_and_paths(listing), (std::set<std::pair<std::string, std::string>>{
                                          {"Folder", "/dav/"},
                                          {"File", "/dav/a.mp3"},
                                          {"Folder", "/dav/My Music/"},
                                          {"Folder", "/dav/音乐/"},
                                          {"Folder", "/dav/empty/"},
                                      }));

  for (const auto& entry : listing) {
    ASSERT_EQ(entry.size(), 1u);
    const auto& body = entry.begin().value();
    std::vector<std::string> keys;
    for (const auto& [key, value] : body.items()) keys.push_back(key);
    if (entry.contains("Folder")) {
      EXPECT_EQ(keys, (std::vector<std::string>{"href", "last_modified", "quota_used_bytes",
                                                "quota_available_bytes", "tag", "address_book"}));
      EXPECT_FALSE(body["address_book"].get<bool>());
    } else {
      EXPECT_EQ(keys,
                (std::vector<std::string>{"href", "last_modified", "content_length", "content_type", "tag"}));
      EXPECT_EQ(body["href"], "/dav/a.mp3");
      EXPECT_EQ(body["last_modified"], "2021-03-04T05:06:07Z");
      EXPECT_EQ(body["content_length"], 5);
      EXPECT_EQ(body["content_type"], "audio/mpeg");
      EXPECT_TRUE(body["tag"].is_string());
    }
  }
  // The command surface's plain-json form carries the same entries.
  EXPECT_EQ(list(list_request(url("/dav"), "/")), nlohmann::ordered_json(listing));
}

TEST_F(WebDAVAgainstApache, AnEmptyFolderListsOnlyItself) {
  const auto listing = list_entries(list_request(url("/dav"), "empty"));
  ASSERT_EQ(listing.size(), 1u) << listing.dump(2);
  EXPECT_EQ(kind_and_path(listing[0]), std::make_pair(std::string("Folder"), std::string("/dav/empty/")));
}

// Folder paths arrive decoded (spaces, CJK) or as the server's own escaped hrefs,
// with any number of slashes on either side of the join.
TEST_F(WebDAVAgainstApache, JoinsBaseAndPathWithOneSlashWhateverTheSpelling) {
  struct Case {
    std::string base, path, folder, member;
  };
  const Case cases[] = {
      {"/dav", "My Music", "/dav/My Music/", "/dav/My Music/b c.flac"},
      {"/dav/", "/My Music/", "/dav/My Music/", "/dav/My Music/b c.flac"},
      {"/dav///", "//My%20Music", "/dav/My Music/", "/dav/My Music/b c.flac"},
      {"/dav", "音乐", "/dav/音乐/", "/dav/音乐/歌.flac"},
      {"/dav/", "/%E9%9F%B3%E4%B9%90/", "/dav/音乐/", "/dav/音乐/歌.flac"},
      {"/dav/音乐", "", "/dav/音乐/", "/dav/音乐/歌.flac"},
      {"", "dav/empty/", "/dav/empty/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("base " + c.base + " path " + c.path);
    const auto listing = list_entries(list_request(url(c.base), c.path));
    ASSERT_FALSE(listing.empty());
    EXPECT_EQ(kind_and_path(listing[0]), std::make_pair(std::string("Folder"), c.folder));
    if (!c.member.empty()) {
      ASSERT_EQ(listing.size(), 2u);
      EXPECT_EQ(kind_and_path(listing[1]), std::make_pair(std::string("File"), c.member));
    }
  }
}

TEST_F(WebDAVAgainstApache, BasicAuthenticationDecidesBothCommands) {
  struct Case {
    const char* name;
    nlohmann::ordered_json credentials;
    bool admitted;
  };
  const Case cases[] = {
      {"right password",
       {{"username", ApacheDavServer::kUser}, {"password", ApacheDavServer::kPassword}},
       true},
      {"wrong password", {{"username", ApacheDavServer::kUser}, {"password", "wrong"}}, false},
      {"no credentials", nlohmann::ordered_json::object(), false},
      {"null user name", {{"username", nullptr}, {"password", ApacheDavServer::kPassword}}, false},
      {"user without password", {{"username", ApacheDavServer::kUser}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto auth = c.credentials;
    auth["url"] = url("/secure");
    EXPECT_EQ(ping(auth), c.admitted);
    const auto listing = list_entries(list_request(url("/secure"), "/", c.credentials));
    if (c.admitted) {
      EXPECT_EQ(kinds_and_paths(listing), (std::set<std::pair<std::string, std::string>>{
                                              {"Folder", "/secure/"}, {"File", "/secure/song.mp3"}}));
    } else {
      EXPECT_EQ(listing, nlohmann::ordered_json::array());
    }
  }
}

TEST_F(WebDAVAgainstApache, PingNeedsAnExistingCollection) {
  EXPECT_TRUE(ping({{"url", url("/dav/")}}));
  EXPECT_FALSE(ping({{"url", url("/missing")}}));
  EXPECT_EQ(list(list_request(url("/dav"), "missing")), nlohmann::ordered_json::array());
}

}  // namespace
}  // namespace orvalin::webdav
