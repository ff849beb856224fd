#include "canned_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace orvalin::test {
namespace {

int bind_loopback() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  return fd;
}

int port_of(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 207:
      return "Multi-Status";
    case 301:
      return "Moved Permanently";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

}  // namespace

CannedHttpServer::CannedHttpServer() {
  listen_fd_ = bind_loopback();
  port_ = port_of(listen_fd_);
  if (::listen(listen_fd_, 16) != 0) throw std::runtime_error("listen failed");
  reply(207, "");
  thread_ = std::thread([this] { serve(); });
}

CannedHttpServer::~CannedHttpServer() {
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  thread_.join();
  ::close(listen_fd_);
  for (int fd : held_) ::close(fd);
}

void CannedHttpServer::reply(int status, std::string body, std::string content_type) {
  std::lock_guard lock(mutex_);
  reply_ = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\nContent-Type: " + content_type +
           "\r\nContent-Length: " + std::to_string(body.size()) +
           (status == 301 ? "\r\nLocation: /elsewhere/" : "") + "\r\nConnection: close\r\n\r\n" + body;
  silent_ = false;
}

void CannedHttpServer::stay_silent() {
  std::lock_guard lock(mutex_);
  silent_ = true;
}

std::vector<RecordedRequest> CannedHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void CannedHttpServer::serve() {
  while (!stopping_) {
    pollfd pfd{listen_fd_, POLLIN, 0};
    if (::poll(&pfd, 1, 100) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    handle(fd);
  }
}

void CannedHttpServer::handle(int fd) {
  std::string data;
  char buffer[4096];
  std::size_t head_end = std::string::npos;
  std::size_t body_size = 0;
  // Read the head, then as much body as Content-Length announces (one second at most).
  while (true) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 1000) <= 0) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
    if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
      const auto at = lower(data.substr(0, head_end)).find("content-length:");
      if (at != std::string::npos) body_size = std::stoul(data.substr(at + 15));
    }
    if (head_end != std::string::npos && data.size() >= head_end + 4 + body_size) break;
  }

  RecordedRequest request;
  if (head_end != std::string::npos) {
    const std::string head = data.substr(0, head_end);
    const auto first_line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, first_line_end);
    const auto sp1 = request_line.find(' ');
    const auto sp2 = request_line.rfind(' ');
    request.method = request_line.substr(0, sp1);
    request.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t pos = first_line_end == std::string::npos ? head.size() : first_line_end + 2;
    while (pos < head.size()) {
      auto end = head.find("\r\n", pos);
      if (end == std::string::npos) end = head.size();
      const std::string line = head.substr(pos, end - pos);
      const auto colon = line.find(':');
      if (colon != std::string::npos) {
        auto value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.headers[lower(line.substr(0, colon))] = value;
      }
      pos = end + 2;
    }
    request.body = data.substr(head_end + 4);
  }

  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
  if (silent_) {
    held_.push_back(fd);
    return;
  }
  const char* out = reply_.data();
  std::size_t left = reply_.size();
  while (left > 0) {
    const ssize_t n = ::send(fd, out, left, MSG_NOSIGNAL);
    if (n <= 0) break;
    out += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

int unused_port() {
  const int fd = bind_loopback();
  const int port = port_of(fd);
  ::close(fd);
  return port;
}

}  // namespace orvalin::test
