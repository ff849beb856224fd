#pragma once
// Matching of scope entries: glob patterns over paths and URLs.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::config {

enum class GlobMode {
  kAnyChar,  // '*' matches any run of characters
  kPath,     // '*' stops at '/', '**' crosses it
};

// '*' and '?' wildcards; no character classes.
bool glob_match(std::string_view pattern, std::string_view text, GlobMode mode);

// Variables such as "$APPLOCALDATA" that path scope entries may start with.
using ScopeVariables = std::map<std::string, std::filesystem::path>;

// True when the absolute path, once normalised ("." and ".." resolved lexically),
// matches one of the entries. Relative paths never match.
bool path_in_scope(const std::vector<std::string>& entries, const std::filesystem::path& path,
                   const ScopeVariables& vars);

// True when the URL matches one of the entries ("https://*:*" means any host and
// port). The scheme is compared without regard to case.
bool url_in_scope(const std::vector<std::string>& entries, std::string_view url);

}  // namespace orvalin::config
