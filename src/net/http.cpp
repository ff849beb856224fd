/*
 * Runs one HTTP request on a fresh libcurl handle and sorts the result into an Outcome. perform
 * sets the options, then easy_perform calls back into on_header, on_write and on_progress, which
 * work on the Transfer and Response living on perform's stack. A callback that ends the transfer
 * first sets a flag in Transfer, and perform reads the flags afterwards. fetch is perform with a
 * block handler that gathers the body into a string.
 */
#include "net/http.hpp"

#include <memory>

#include "net/curl_library.hpp"

namespace orvalin::net {
namespace {

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

// The two flags record why a callback aborted: libcurl's own code is the same write error whether
// on_write stopped for the caller or for the size cap.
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
  // Checked before delivery, so the handler gets nothing past the cap: with max_body 1000 and 900
  // received, a block of 200 is refused whole. With accept_encoding these are decoded bytes.
  if (t->request->max_body && t->received + n > t->request->max_body) {
    t->too_large = true;
    return 0;
  }
  t->received += n;
  long status = 0;
  curl_library().easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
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
    // The reason phrase follows the second space: "HTTP/1.1 404 Not Found" gives "Not Found", and
    // a line without a second space gives an empty text.
    auto sp1 = line.find(' ');
    auto sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    resp->status_text = sp2 == std::string::npos ? "" : trim(line.substr(sp2 + 1));
    return size * count;
  }
  if (auto colon = line.find(':'); colon != std::string::npos)
    resp->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  return size * count;
}

// on_write asks should_stop only when a block arrives; this callback covers connecting and stalls.
// A non-zero return makes libcurl abort.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->handlers->should_stop && t->handlers->should_stop()) {
    t->stopped = true;
    return 1;
  }
  return 0;
}

// A CR or LF would end the line early and turn the rest into a header of its own; a colon in the
// name would shift where the value begins.
bool valid_header(const std::string& name, const std::string& value) {
  return !name.empty() && name.find_first_of("\r\n:") == std::string::npos &&
         value.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

void init() { curl_library(); }

Response perform(const Request& request, const Handlers& handlers) {
  init();
  Response resp;
  const CurlLibrary& lib = curl_library();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(lib.easy_init(), lib.easy_cleanup);
  if (!easy) {
    resp.error = "cannot start an HTTP transfer";
    return resp;
  }
  // libcurl keeps a pointer to this list and does not copy it, so it has to live until
  // easy_perform has returned.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, lib.slist_free_all);
  for (const auto& [name, value] : request.headers) {
    if (!valid_header(name, value)) {
      resp.error = "invalid header: " + name;
      return resp;
    }
    // libcurl takes "Name:" with nothing after it as an order to remove that header; "Name;" sends
    // it with an empty value.
    auto line = name + (value.empty() ? ";" : ": " + value);
    curl_slist* grown = lib.slist_append(headers.get(), line.c_str());
    if (!grown) {
      resp.error = "out of memory";
      return resp;
    }
    // slist_append returns the head of the list, usually the pointer already held, so release()
    // must come first or reset() would free the list it is given. On failure the old list is still
    // owned and freed.
    headers.release();
    headers.reset(grown);
  }

  CURL* h = easy.get();
  Transfer t{h, &request, &handlers, &resp};
  lib.easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Never file://, ftp:// or any other scheme libcurl knows, not even after a redirect.
  lib.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (request.max_redirects > 0) {
    lib.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    lib.easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
  }
  if (request.accept_encoding) lib.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  lib.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  if (request.total_timeout.count() > 0)
    lib.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  lib.easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes);
  lib.easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
  // NOBODY also tells libcurl to expect no body; HEAD set as a custom method would leave it
  // waiting for one.
  if (request.method == "HEAD") {
    lib.easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    lib.easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // POSTFIELDS stores the pointer only, so request.body must stay unchanged during the transfer.
    // The explicit size allows zero bytes inside the body.
    lib.easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    lib.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  }
  if (request.basic_auth) {
    lib.easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    lib.easy_setopt(h, CURLOPT_USERNAME, request.basic_auth->username.c_str());
    lib.easy_setopt(h, CURLOPT_PASSWORD, request.basic_auth->password.c_str());
  }
  lib.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  lib.easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
  lib.easy_setopt(h, CURLOPT_WRITEDATA, &t);
  lib.easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  lib.easy_setopt(h, CURLOPT_HEADERDATA, &resp);
  // libcurl leaves the progress callback off unless NOPROGRESS is 0.
  lib.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  lib.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  lib.easy_setopt(h, CURLOPT_XFERINFODATA, &t);

  const CURLcode code = lib.easy_perform(h);
  lib.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resp.status);
  char* effective = nullptr;
  lib.easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  // The effective URL belongs to the handle, so it is copied before easy is cleaned up.
  resp.url = effective ? effective : request.url;
  if (code != CURLE_OK) resp.error = lib.easy_strerror(code);

  // The order decides the outcome: a callback's abort also leaves an error code, so the flags come
  // first. A status of 200 followed by a stall gives BrokenOff, while a refused connection has
  // status 0 and gives NoAnswer.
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
