// The client against prepared replies: the request it sends, how each reply shape
// converts, and every way a listing must fail whole.
#include <gtest/gtest.h>

#include <string>

#include "canned_http_server.hpp"
#include "webdav/target_url.hpp"
#include "webdav/webdav_client.hpp"

namespace orvalin::webdav {
namespace {

using test::CannedHttpServer;

std::string multistatus(const std::string& responses) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">" + responses +
         "</D:multistatus>";
}

std::string response(const std::string& href, const std::string& props,
                     const std::string& status = "200 OK") {
  return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props +
         "</D:prop><D:status>HTTP/1.1 " + status + "</D:status></D:propstat></D:response>";
}

const std::string kFolderType = "<D:resourcetype><D:collection/></D:resourcetype>";
const std::string kFileProps =
    "<D:resourcetype/><D:getcontentlength>3</D:getcontentlength><D:getcontenttype>audio/flac</"
    "D:getcontenttype>"
    "<D:getlastmodified>Tue, 15 Nov 1994 08:12:31 GMT</D:getlastmodified>";

nlohmann::ordered_json listing_of(const CannedHttpServer& server, const std::string& path,
                                  nlohmann::ordered_json auth_extra = {}) {
  nlohmann::ordered_json auth = {{"url", server.base_url() + "/dav/"}};
  if (auth_extra.is_object()) auth.update(auth_extra);
  return {{"path", path}, {"auth", auth}};
}

TEST(WebDAVRequest, ListingIsAPropfindForAllPropertiesAtDepthOne) {
  CannedHttpServer server;
  server.reply(207, multistatus(response("/dav/x/", kFolderType)));
  list_entries(listing_of(server, "/x/", {{"username", "al:ice"}, {"password", "pä ss"}}));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "PROPFIND");
  EXPECT_EQ(r.target, "/dav/x/");
  EXPECT_EQ(r.headers.at("depth"), "1");
  EXPECT_EQ(r.headers.at("content-type"), "text/xml; charset=\"utf-8\"");
  // base64("al:ice:pä ss") with the password's UTF-8 bytes
  EXPECT_EQ(r.headers.at("authorization"), "Basic YWw6aWNlOnDDpCBzcw==");
  EXPECT_NE(r.body.find("<?xml version=\"1.0\" encoding=\"utf-8\"?>"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("<D:propfind xmlns:D=\"DAV:\"><D:allprop/></D:propfind>"), std::string::npos)
      << r.body;
}

TEST(WebDAVRequest, PingAsksForTheBaseItselfAtDepthZeroWithoutCredentialsWhenAnonymous) {
  CannedHttpServer server;
  server.reply(207, multistatus(response("/dav/", kFolderType)));
  EXPECT_TRUE(ping({{"url", server.base_url() + "/dav//"}, {"username", nullptr}, {"password", "ignored"}}));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/dav/");
  EXPECT_EQ(requests[0].headers.at("depth"), "0");
  EXPECT_EQ(requests[0].headers.count("authorization"), 0u);
}

TEST(WebDAVRequest, DecodedNamesAreEscapedAndEscapesKept) {
  struct Case {
    std::string base, path, target;
  };
  const Case cases[] = {
      {"/", "", "/"},
      {"", "///", "/"},
      {"/root///", "///a/b/", "/root/a/b/"},
      {"/音乐", "My Music/", "/%E9%9F%B3%E4%B9%90/My%20Music/"},
      {"/dav", "My%20Music/", "/dav/My%20Music/"},
      {"/dav", "C# & 50%? {x}", "/dav/C%23%20&%2050%25%3F%20%7Bx%7D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " + " + c.path);
    CannedHttpServer server;
    server.reply(207, multistatus(""));
    list_entries({{"path", c.path}, {"auth", {{"url", server.base_url() + c.base}}}});
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, c.target);
  }
}

TEST(WebDAVRequest, TheLoggedAddressCarriesNoCredentials) {
  const auto target = target_url("https://bob:hunter2@dav.example:8443/root/", "a b");
  EXPECT_EQ(target.url, "https://bob:hunter2@dav.example:8443/root/a%20b");
  EXPECT_EQ(target.for_log, "https://dav.example:8443/root/a%20b");
}

TEST(WebDAVReply, ConvertsEachResponseInDocumentOrder) {
  CannedHttpServer server;
  const std::string body =
      "<?xml version=\"1.0\"?>"
      "<m:multistatus xmlns:m=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\">"
      // a folder with every property, a 404 block before the successful one
      "<m:response><m:href>/dav/contacts/</m:href>"
      "<m:propstat><m:prop><m:getetag>\"wrong\"</m:getetag></m:prop><m:status>HTTP/1.1 404 Not "
      "Found</m:status>"
      "</m:propstat>"
      "<m:propstat><m:prop><m:resourcetype><m:collection/><c:addressbook/></m:resourcetype>"
      "<m:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</m:getlastmodified>"
      "<m:quota-used-bytes>1024</m:quota-used-bytes><m:quota-available-bytes>99999999999</"
      "m:quota-available-bytes>"
      "<m:getetag>\"abc\"</m:getetag></m:prop><m:status>HTTP/1.1 200 OK</m:status></m:propstat></m:response>"
      // a file without a modification time or an etag
      "<m:response><m:href>/dav/%E6%AD%8C.mp3</m:href><m:propstat><m:prop><m:resourcetype/>"
      "<m:getcontentlength>4567</m:getcontentlength><m:getcontenttype>audio/mpeg</m:getcontenttype>"
      "</m:prop><m:status>HTTP/1.1 200 OK</m:status></m:propstat></m:response>"
      // a folder without quotas; "addressbook" outside its namespace does not count
      "<m:response><m:href>/dav/b/</m:href><m:propstat><m:prop><m:resourcetype><m:collection/><m:addressbook/"
      ">"
      "</m:resourcetype></m:prop><m:status>HTTP/1.1 200 OK</m:status></m:propstat></m:response>"
      "</m:multistatus>";
  server.reply(207, body);

  const auto listing = list_entries(listing_of(server, "/"));
  EXPECT_EQ(
      listing.dump(),
      R"([{"Folder":{"href":"/dav/contacts/","last_modified":"1994-11-06T08:49:37Z",)"
      R"("quota_used_bytes":1024,"quota_available_bytes":99999999999,"tag":"\"abc\"","address_book":true}},)"
      R"({"File":{"href":"/dav/%E6%AD%8C.mp3","last_modified":"1970-01-01T00:00:00Z",)"
      R"("content_length":4567,"content_type":"audio/mpeg","tag":null}},)"
      R"({"Folder":{"href":"/dav/b/","last_modified":"1970-01-01T00:00:00Z","quota_used_bytes":null,)"
      R"("quota_available_bytes":null,"tag":null,"address_book":false}}])");
}

// The reply comes from whatever server the user typed in: entities must not pull
// in local files or other hosts.
TEST(WebDAVReply, ExternalEntitiesAreNeverLoaded) {
  CannedHttpServer server;
  server.reply(207,
               "<?xml version=\"1.0\"?><!DOCTYPE D:multistatus [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
               "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/dav/&x;</D:href><D:propstat><D:prop>"
               "<D:resourcetype/></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
               "</D:multistatus>");
  const auto listing = list_entries(listing_of(server, "/"));
  EXPECT_EQ(listing.dump().find("root:"), std::string::npos) << listing.dump();
}

TEST(WebDAVReply, AnyUnconvertibleReplyFailsTheWholeListing) {
  const std::string good = response("/dav/", kFolderType) + response("/dav/a.flac", kFileProps);
  struct Case {
    const char* name;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"only a 404 property block", 207, multistatus(response("/dav/", kFolderType, "404 Not Found"))},
      {"one member without any property block", 207,
       multistatus(good + "<D:response><D:href>/dav/gone</D:href><D:status>HTTP/1.1 404 Not Found</D:status>"
                          "</D:response>")},
      {"a redirect reference among members", 207,
       multistatus(good + response("/dav/link", "<D:resourcetype><D:redirectref/></D:resourcetype>"))},
      {"malformed XML", 207, multistatus(good).substr(0, 200)},
      {"not a multistatus document", 207, "<?xml version=\"1.0\"?><D:prop xmlns:D=\"DAV:\"/>"},
      {"multistatus outside the DAV: namespace", 207, "<multistatus>" + good + "</multistatus>"},
      {"an HTML page with 200", 200, "<html><body>login</body></html>"},
      {"a valid body under 404", 404, multistatus(good)},
      {"a valid body under 401", 401, multistatus(good)},
      {"a redirect", 301, ""},
      {"an empty body", 207, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CannedHttpServer server;
    server.reply(c.status, c.body);
    EXPECT_EQ(list(listing_of(server, "/")), nlohmann::ordered_json::array());
    EXPECT_FALSE(ping({{"url", server.base_url() + "/dav/"}}));
  }
}

TEST(WebDAVReply, PingIsFalseForAValidButEmptyListing) {
  CannedHttpServer server;
  server.reply(207, multistatus(""));
  EXPECT_FALSE(ping({{"url", server.base_url()}}));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(WebDAVConnection, UnusableAddressesFailWithoutReachingAnyServer) {
  CannedHttpServer server;
  const std::string host_port = "127.0.0.1:" + std::to_string(server.port());
  const std::string urls[] = {
      "",
      "not a url",
      "/dav/",
      "127.0.0.1/dav",
      "ftp://" + host_port + "/dav/",
      "file:///etc/",
      "http://127.0.0.1:" + std::to_string(test::unused_port()) + "/dav/",  // nothing listens there
  };
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(ping({{"url", url}}));
    EXPECT_EQ(list({{"path", "/"}, {"auth", {{"url", url}}}}), nlohmann::ordered_json::array());
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(WebDAVConnection, AConnectionTestOfASilentServerEndsFalseAtItsLimit) {
  CannedHttpServer server;
  server.stay_silent();
  EXPECT_FALSE(ping({{"url", server.base_url()}},
                    RequestLimits{std::chrono::seconds(1), std::chrono::milliseconds(500)}));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(WebDAVConnection, ASilentServerIsGivenUpAtTheOverallLimit) {
  CannedHttpServer server;
  server.stay_silent();
  const WebDAVClient client(server.base_url(), std::nullopt,
                            RequestLimits{std::chrono::seconds(1), std::chrono::milliseconds(500)});
  EXPECT_THROW(client.list_file("/"), WebDAVError);
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace orvalin::webdav
