/*
 * Turns request addresses into file names and sorts navigations into stay, open outside or refuse.
 * uri_path cuts out the path and leaves it encoded, which is the form both resolvers expect. Each
 * resolver decodes it once, splits and normalises it, and only then asks the caller's has_file or
 * the configured scope. Decoding comes before splitting so that escaped slashes and dots count as
 * real ones. A path that cannot be resolved comes back as an empty optional.
 */
#include "shell/uri_paths.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "config/scope.hpp"

namespace orvalin::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits on '/', drops empty and "." segments and resolves ".." without ever
// climbing above the root.
std::vector<std::string> normal_segments(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // After the last segment start is size() + 1, which ends the loop. "/a/./b/../c" leaves a and c.
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string seg(path.substr(start, end - start));
    if (seg == "..") {
      if (!out.empty()) out.pop_back();
    } else if (!seg.empty() && seg != ".") {
      out.push_back(std::move(seg));
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string uri_path(std::string_view uri) {
  auto scheme_end = uri.find("://");
  std::string_view rest = scheme_end == std::string_view::npos ? uri : uri.substr(scheme_end + 3);
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return "/";
  rest = rest.substr(slash);
  auto cut = rest.find_first_of("?#");
  return std::string(rest.substr(0, cut));
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both hex digits must be there: "%4" is refused, while "%41" just fits and gives 'A'.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return std::nullopt;
    out.push_back(c);
    // Skips the two digits and never rescans the output, so "%2541" gives the text "%41".
    i += 2;
  }
  return out;
}

std::optional<std::string> resolve_app_path(std::string_view encoded_path,
                                            const std::function<bool(const std::string&)>& has_file) {
  auto decoded = percent_decode(encoded_path);
  // A backslash is refused because normal_segments splits on '/' alone and would keep it inside a
  // name.
  if (!decoded || decoded->find('\\') != std::string::npos) return std::nullopt;
  auto segs = normal_segments(*decoded);
  if (segs.empty()) return has_file("index.html") ? std::optional<std::string>("index.html") : std::nullopt;
  std::string name;
  // Joined without a leading slash, the form has_file expects: "/js//app.js" becomes "js/app.js".
  for (const auto& s : segs) name += (name.empty() ? "" : "/") + s;
  if (has_file(name)) return name;
  // A dot anywhere in the last segment counts as an extension, so an unmatched route such as
  // "album/v1.2" gets nothing rather than index.html.
  if (segs.back().find('.') != std::string::npos) return std::nullopt;
  if (has_file(name + ".html")) return name + ".html";
  return has_file("index.html") ? std::optional<std::string>("index.html") : std::nullopt;
}

std::optional<std::filesystem::path> resolve_asset_path(std::string_view encoded_path,
                                                        const std::vector<std::string>& scope) {
  auto decoded = percent_decode(encoded_path);
  if (!decoded || decoded->empty() || (*decoded)[0] != '/') return std::nullopt;
  // The page encodes the whole absolute path after the host's slash, so the
  // decoded text starts with "//" or "/" followed by the path.
  std::string normal;
  // Rebuilt from its segments, "//home/me/a.jpg" becomes "/home/me/a.jpg", and the scope test
  // below sees no "..".
  for (const auto& s : normal_segments(*decoded)) normal += "/" + s;
  // Paths that come down to the root itself, such as "//" or "/..", leave nothing.
  if (normal.empty()) return std::nullopt;
  std::filesystem::path p(normal);
  if (!config::path_in_scope(scope, p, {})) return std::nullopt;
  return p;
}

std::string mime_type_for(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
      {".html", "text/html"},        {".htm", "text/html"},     {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".css", "text/css"},      {".json", "application/json"},
      {".map", "application/json"},  {".svg", "image/svg+xml"}, {".png", "image/png"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},   {".gif", "image/gif"},
      {".webp", "image/webp"},       {".ico", "image/x-icon"},  {".woff", "font/woff"},
      {".woff2", "font/woff2"},      {".ttf", "font/ttf"},      {".otf", "font/otf"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},    {".mp3", "audio/mpeg"},
      {".flac", "audio/flac"},       {".wav", "audio/wav"},     {".m4a", "audio/mp4"},
  }};
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    // The dot stays in ext because the table keys have it: "Cover.JPG" gives ".JPG", then ".jpg".
    // The cast below is needed since tolower is undefined for negative char values.
    std::string ext(name.substr(dot));
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [e, t] : kTypes)
      if (e == ext) return std::string(t);
  }
  return "application/octet-stream";
}

namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

Navigation judge_navigation(std::string_view uri, std::string_view own_prefix) {
  // The page's own origin with nothing after it is its start page too.
  std::string_view own_origin =
      own_prefix.ends_with('/') ? own_prefix.substr(0, own_prefix.size() - 1) : own_prefix;
  if (uri.starts_with(own_prefix) || uri == own_origin) return Navigation::Stay;
  // A frame's first, empty document.
  if (uri == "about:blank" || uri == "about:srcdoc") return Navigation::Stay;
  // Tested after own_prefix, so pages of ours would still stay if that prefix were an http one.
  if (starts_with_nocase(uri, "http://") || starts_with_nocase(uri, "https://"))
    return Navigation::OpenOutside;
  return Navigation::Refuse;
}

std::string uri_origin(std::string_view uri) {
  auto scheme_end = uri.find("://");
  // Without "://" only the scheme is kept, so "data:text/plain,x" gives "data".
  if (scheme_end == std::string_view::npos) return std::string(uri.substr(0, uri.find(':')));
  auto host_end = uri.find_first_of("/?#", scheme_end + 3);
  // Cutting at the path first keeps an '@' further on from being taken for the end of the user
  // part.
  auto origin = uri.substr(0, host_end);
  // user:password@host keeps only the host.
  if (auto at = origin.rfind('@'); at != std::string_view::npos && at > scheme_end)
    return std::string(origin.substr(0, scheme_end + 3)) + std::string(origin.substr(at + 1));
  return std::string(origin);
}

}  // namespace orvalin::shell
