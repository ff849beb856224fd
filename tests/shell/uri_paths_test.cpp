// What the page's URI schemes serve: never a file outside the bundle or the
// asset scope, whatever the path says.
#include <set>

#include <gtest/gtest.h>

#include "shell/uri_paths.hpp"

namespace orvalin::shell {
namespace {

const std::set<std::string> kBundle{"index.html", "splashscreen.html", "assets/app.js", "assets/logo.svg"};
bool in_bundle(const std::string& name) { return kBundle.count(name) > 0; }

TEST(AppScheme, ResolvesToBundleFiles) {
  struct Case {
    const char* request;
    std::optional<std::string> served;
  } cases[] = {
      {"/", "index.html"},
      {"/index.html", "index.html"},
      {"/splashscreen", "splashscreen.html"},
      {"/assets/app.js", "assets/app.js"},
      {"/assets/%61pp.js", "assets/app.js"},
      {"/settings/account", "index.html"},  // client-side route
      {"/assets/missing.js", std::nullopt},
      // climbing out stops at the bundle's root: "etc/passwd" is no bundle
      // file, so the route fallback answers, never a file from the disk
      {"/../../etc/passwd", "index.html"},
      {"/..%2f..%2fetc%2fpasswd", "index.html"},
      {"/%2e%2e/%2e%2e/etc/passwd", "index.html"},
      {"/%2e%2e/%2e%2e/etc/hosts.conf", std::nullopt},
      {"/%2E%2E/assets/app.js", "assets/app.js"},
      {"/assets/../../../index.html", "index.html"},
      // decoded once only: "%252e" stays the literal name "%2e"
      {"/%252e%252e/%252e%252e/etc", "index.html"},
      {"/..%5c..%5cwindows", std::nullopt},
      {"/index.html%00.js", std::nullopt},
      {"/bad%zzescape", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_app_path(c.request, in_bundle), c.served) << c.request;
}

TEST(AppScheme, PathOfUriDropsQueryAndFragment) {
  EXPECT_EQ(uri_path("app://localhost/assets/app.js?v=2#x"), "/assets/app.js");
  EXPECT_EQ(uri_path("app://localhost"), "/");
}

TEST(AssetScheme, ServesOnlyInsideTheScope) {
  const std::vector<std::string> covers{"/home/u/covers/**"};
  struct Case {
    const char* request;
    std::optional<std::filesystem::path> served;
  } cases[] = {
      {"/%2Fhome%2Fu%2Fcovers%2Fa.jpg", "/home/u/covers/a.jpg"},
      {"/home/u/covers/%E5%B0%81%E9%9D%A2.jpg", "/home/u/covers/封面.jpg"},
      {"/%2Fhome%2Fu%2Fcovers%2F..%2F..%2F..%2Fetc%2Fshadow", std::nullopt},
      {"/home/u/covers/%2e%2e/secret", std::nullopt},
      {"/home/u/covers/a.jpg%00", std::nullopt},
      {"/etc/passwd", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_asset_path(c.request, covers), c.served) << c.request;
  // With the configured scope "**" any absolute file is reachable, still normalised.
  EXPECT_EQ(resolve_asset_path("/%2Fmusic%2F..%2Fcover.png", {"**"}), std::filesystem::path("/cover.png"));
}

TEST(Navigation, OurPagesStayOutsidePagesGoToTheBrowserTheRestNowhere) {
  const std::string own = "app://localhost/";
  struct Case {
    const char* uri;
    Navigation verdict;
  } cases[] = {
      {"app://localhost/", Navigation::Stay},
      {"app://localhost", Navigation::Stay},
      {"app://localhost/settings?tab=1", Navigation::Stay},
      {"about:blank", Navigation::Stay},
      {"app://localhost.evil.example/", Navigation::Refuse},
      {"app://other/", Navigation::Refuse},
      {"https://example.com/a?token=x", Navigation::OpenOutside},
      {"HTTP://127.0.0.1:8080/", Navigation::OpenOutside},
      {"file:///home/u/Music/dropped.mp3", Navigation::Refuse},
      {"asset://localhost/%2Fhome%2Fu%2Fa.html", Navigation::Refuse},
      {"javascript:alert(1)", Navigation::Refuse},
      {"data:text/html,<p>x</p>", Navigation::Refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(judge_navigation(c.uri, own), c.verdict) << c.uri;
  // The development server is our origin while it is used.
  EXPECT_EQ(judge_navigation("http://127.0.0.1:1420/settings", "http://127.0.0.1:1420/"), Navigation::Stay);
}

TEST(Navigation, OriginsForTheLogCarryNoPathQueryOrCredentials) {
  EXPECT_EQ(uri_origin("https://u:secret@cdn.example.com:8443/file?token=abc#x"), "https://cdn.example.com:8443");
  EXPECT_EQ(uri_origin("http://127.0.0.1:9/a"), "http://127.0.0.1:9");
  EXPECT_EQ(uri_origin("file:///etc/passwd"), "file://");
  EXPECT_EQ(uri_origin("javascript:alert(1)"), "javascript");
}

}  // namespace
}  // namespace orvalin::shell
