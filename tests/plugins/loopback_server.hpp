#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: one thread, one request per
// connection, answers computed by the test.
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace orvalin::testing {

struct LoopbackRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

struct LoopbackResponse {
  int status = 200;
  std::string reason = "OK";
  std::map<std::string, std::string> headers;
  std::string body;
};

class LoopbackServer {
 public:
  explicit LoopbackServer(std::function<LoopbackResponse(const LoopbackRequest&)> handler);
  ~LoopbackServer();
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve();
  std::function<LoopbackResponse(const LoopbackRequest&)> handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace orvalin::testing
