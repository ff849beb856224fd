#pragma once
// A real Apache httpd with mod_dav on a free loopback port, in a scratch folder
// of its own. "/dav/" is open to anyone, "/secure/" asks for Basic credentials.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace orvalin::test {

class ApacheDavServer {
 public:
  static constexpr const char* kUser = "alice";
  static constexpr const char* kPassword = "s3cret pass";

  // Starts the server and waits until it answers; throws std::runtime_error with the
  // server's own log when it does not come up within the time-out.
  ApacheDavServer();
  ~ApacheDavServer();  // stops the server and removes the scratch folder
  ApacheDavServer(const ApacheDavServer&) = delete;
  ApacheDavServer& operator=(const ApacheDavServer&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Files under "/dav/" and "/secure/" live in these folders.
  std::filesystem::path open_root() const { return dir_ / "docs" / "dav"; }
  std::filesystem::path secure_root() const { return dir_ / "docs" / "secure"; }
  // Files created after start must be readable by the server's worker user.
  void hand_over(const std::filesystem::path& path) const;

 private:
  bool try_start(std::string& log);
  void stop();

  std::filesystem::path dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace orvalin::test
