#pragma once
// A loopback HTTP server that answers every request with one prepared reply and
// remembers what it was asked, for replies no real server would send on demand.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvalin::test {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class CannedHttpServer {
 public:
  CannedHttpServer();
  ~CannedHttpServer();
  CannedHttpServer(const CannedHttpServer&) = delete;
  CannedHttpServer& operator=(const CannedHttpServer&) = delete;

  // Every later request is answered with this status and body (Content-Length set).
  void reply(int status, std::string body, std::string content_type = "application/xml; charset=utf-8");
  // Later connections are accepted and read but never answered.
  void stay_silent();

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<RecordedRequest> requests() const;

 private:
  void serve();
  void handle(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::string reply_;
  bool silent_ = false;
  std::vector<RecordedRequest> requests_;
  std::vector<int> held_;  // silent connections, closed on destruction
  std::thread thread_;
};

// A loopback port with nothing listening on it (just released by the kernel).
int unused_port();

}  // namespace orvalin::test
