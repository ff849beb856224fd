/*
 * Accepts connections on a background thread, reads one request from each, passes it to the test's
 * callback and writes back what the callback returns. The constructor binds, listens and learns
 * its port before the thread starts, so the base address is valid as soon as the object exists.
 * The callback runs on the server thread, one connection at a time. The destructor sets a flag the
 * loop checks, waits for the thread and closes the socket last.
 */
#include "loopback_server.hpp"

#include <cctype>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvalin::testing {

LoopbackServer::LoopbackServer(std::function<LoopbackResponse(const LoopbackRequest&)> handler)
    : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port is left at zero, so the kernel picks a free one and servers in parallel tests do not
  // collide. `getsockname` then reads back the port that was chosen.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("cannot listen on loopback");
  port_ = ntohs(addr.sin_port);
  // Started last, because `serve` uses the listening socket straight away.
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  stop_ = true;
  // Joining before the close keeps the thread from polling a descriptor that is already closed.
  thread_.join();
  ::close(listen_fd_);
}

void LoopbackServer::serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms limit makes the loop look at `stop_` regularly even when no client connects, so an
    // idle server shuts down promptly.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string data;
    char buf[4096];
    std::size_t header_end = std::string::npos;
    std::size_t content_length = 0;
    LoopbackRequest req;
    while (true) {
      pollfd rp{fd, POLLIN, 0};
      // A client that goes quiet for 2 seconds ends the read, so it cannot hang the test for ever.
      if (::poll(&rp, 1, 2000) <= 0) break;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      data.append(buf, static_cast<std::size_t>(n));
      // The search runs over all data so far, so a blank line split between two reads is still
      // found. Once it is found, the header block is not parsed again.
      if (header_end == std::string::npos && (header_end = data.find("\r\n\r\n")) != std::string::npos) {
        std::size_t line_end = data.find("\r\n");
        std::string first = data.substr(0, line_end);
        auto sp1 = first.find(' '), sp2 = first.rfind(' ');
        req.method = first.substr(0, sp1);
        // For "PUT /up HTTP/1.1" the spaces are at 3 and 7, so this takes 3 characters from
        // position 4: "/up".
        req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        std::size_t pos = line_end + 2;
        while (pos < header_end) {
          auto eol = data.find("\r\n", pos);
          auto line = data.substr(pos, eol - pos);
          auto colon = line.find(':');
          if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            auto value = line.substr(colon + 1);
            while (!value.empty() && value[0] == ' ') value.erase(0, 1);
            req.headers[name] = value;
          }
          pos = eol + 2;
        }
        if (req.headers.count("content-length")) content_length = std::stoul(req.headers["content-length"]);
      }
      // The 4 is the length of the blank-line marker. Without a Content-Length the body counts as
      // empty and reading ends with the headers.
      if (header_end != std::string::npos && data.size() >= header_end + 4 + content_length) break;
    }
    if (header_end != std::string::npos) {
      req.body = data.substr(header_end + 4, content_length);
      LoopbackResponse resp = handler_(req);
      std::string out = "HTTP/1.1 " + std::to_string(resp.status) + " " + resp.reason + "\r\n";
      for (const auto& [k, v] : resp.headers) out += k + ": " + v + "\r\n";
      out +=
          "Content-Length: " + std::to_string(resp.body.size()) + "\r\nConnection: close\r\n\r\n" + resp.body;
      std::size_t sent = 0;
      while (sent < out.size()) {
        // `send` may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that
        // has hung up into an error return instead of a SIGPIPE that would end the test process.
        ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
    }
    ::close(fd);
  }
}

}  // namespace orvalin::testing
