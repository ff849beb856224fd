#include "net/http.hpp"

#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace orvalin::net {
namespace {

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

struct Transfer {
  CURL* curl;
  const Request* request;
  const Handlers* handlers;
  Response* response;
  std::size_t received = 0;
  bool stopped = false;
  bool too_large = false;
};

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->handlers->should_stop && t->handlers->should_stop()) {
    t->stopped = true;
    return 0;
  }
  if (t->request->max_body && t->received + n > t->request->max_body) {
    t->too_large = true;
    return 0;
  }
  t->received += n;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (t->handlers->on_block &&
      !t->handlers->on_block(status, {reinterpret_cast<const std::uint8_t*>(data), n})) {
    t->stopped = true;
    return 0;
  }
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* resp = static_cast<Response*>(user);
  std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new answer (a redirect, 100-continue): keep only the last one's headers.
    resp->headers.clear();
    auto sp1 = line.find(' ');
    auto sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    resp->status_text = sp2 == std::string::npos ? "" : trim(line.substr(sp2 + 1));
    return size * count;
  }
  if (auto colon = line.find(':'); colon != std::string::npos)
    resp->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->handlers->should_stop && t->handlers->should_stop()) {
    t->stopped = true;
    return 1;
  }
  return 0;
}

bool valid_header(const std::string& name, const std::string& value) {
  return !name.empty() && name.find_first_of("\r\n:") == std::string::npos &&
         value.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

void init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Response perform(const Request& request, const Handlers& handlers) {
  init();
  Response resp;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) {
    resp.error = "cannot start an HTTP transfer";
    return resp;
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const auto& [name, value] : request.headers) {
    if (!valid_header(name, value)) {
      resp.error = "invalid header: " + name;
      return resp;
    }
    auto line = name + (value.empty() ? ";" : ": " + value);
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) {
      resp.error = "out of memory";
      return resp;
    }
    headers.release();
    headers.reset(grown);
  }

  CURL* h = easy.get();
  Transfer t{h, &request, &handlers, &resp};
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Never file://, ftp:// or any other scheme libcurl knows, not even after a redirect.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (request.max_redirects > 0) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
  }
  if (request.accept_encoding) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  if (request.total_timeout.count() > 0)
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
  if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  }
  if (request.basic_auth) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(h, CURLOPT_USERNAME, request.basic_auth->username.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, request.basic_auth->password.c_str());
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &resp);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

  const CURLcode code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resp.status);
  char* effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  resp.url = effective ? effective : request.url;
  if (code != CURLE_OK) resp.error = curl_easy_strerror(code);

  if (t.stopped)
    resp.outcome = Outcome::Stopped;
  else if (t.too_large)
    resp.outcome = Outcome::TooLarge;
  else if (resp.status == 0)
    resp.outcome = Outcome::NoAnswer;
  else if (code != CURLE_OK)
    resp.outcome = Outcome::BrokenOff;
  else
    resp.outcome = Outcome::Complete;
  return resp;
}

Response fetch(const Request& request, std::string& body) {
  body.clear();
  Handlers handlers;
  handlers.on_block = [&body](long, std::span<const std::uint8_t> block) {
    body.append(reinterpret_cast<const char*>(block.data()), block.size());
    return true;
  };
  return perform(request, handlers);
}

}  // namespace orvalin::net
