/*
 * Matches paths and URLs against lists of scope entries, where one matching entry is enough.
 * path_in_scope and url_in_scope first bring the candidate into a normal form, adjust each entry,
 * and then leave the comparison to glob_match. Paths are matched in kPath mode, URLs in kAnyChar
 * mode. An empty list matches nothing.
 */
#include "config/scope.hpp"

#include <algorithm>
#include <cctype>

namespace orvalin::config {

bool glob_match(std::string_view p, std::string_view t, GlobMode mode) {
  // Iterative matcher with back-tracking to the last star; '**' in path mode
  // behaves like a star that may cross '/'.
  std::size_t pi = 0, ti = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  bool star_crosses = false;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == '*') {
      bool dbl = pi + 1 < p.size() && p[pi + 1] == '*';
      star_crosses = mode == GlobMode::kAnyChar || dbl;
      pi += dbl ? 2 : 1;
      star_p = pi;
      star_t = ti;
      continue;
    }
    if (pi < p.size() && (p[pi] == t[ti] || (p[pi] == '?' && (mode == GlobMode::kAnyChar || t[ti] != '/')))) {
      ++pi;
      ++ti;
      continue;
    }
    // On a mismatch the last star takes one more character and matching resumes after it. In path
    // mode "*.txt" against "a/b.txt" lets the star take "a", then stops at the '/' and fails.
    if (star_p != std::string_view::npos && (star_crosses || t[star_t] != '/')) {
      pi = star_p;
      ti = ++star_t;
      continue;
    }
    return false;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

namespace {

std::string expand_variables(const std::string& entry, const ScopeVariables& vars) {
  if (entry.empty() || entry[0] != '$') return entry;
  auto end = entry.find('/');
  auto name = entry.substr(0, end);
  auto it = vars.find(name);
  if (it == vars.end()) return {};  // an unknown variable grants nothing
  return it->second.lexically_normal().string() + (end == std::string::npos ? "" : entry.substr(end));
}

}  // namespace

bool path_in_scope(const std::vector<std::string>& entries, const std::filesystem::path& path,
                   const ScopeVariables& vars) {
  if (!path.is_absolute()) return false;
  std::string normal = path.lexically_normal().string();
  // Normalising keeps a trailing slash, so "/a/b/../" becomes "/a/" and is trimmed here to "/a";
  // the root stays "/".
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  for (const auto& entry : entries) {
    std::string pattern = expand_variables(entry, vars);
    if (pattern.empty()) continue;
    if (pattern == "**" || glob_match(pattern, normal, GlobMode::kPath)) return true;
  }
  return false;
}

bool url_in_scope(const std::vector<std::string>& entries, std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string normal(url);
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(normal[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    // Only the URL's scheme is lowered, so entries must write theirs in lower case to match.
    normal[i] = static_cast<char>(std::tolower(c));
  }
  for (std::string pattern : entries) {
    // "scheme://*:*" is "any host, any port": the port part is optional in a URL.
    constexpr std::string_view kAnyHostPort = "://*:*";
    if (pattern.size() > kAnyHostPort.size() && pattern.ends_with(kAnyHostPort))
      pattern.erase(pattern.size() - 2);
    if (glob_match(pattern, normal, GlobMode::kAnyChar)) return true;
  }
  return false;
}

}  // namespace orvalin::config
