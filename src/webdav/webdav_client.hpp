#pragma once
// WebDAV folder listings for the page's two WebDAV commands.
#include <nlohmann/json.hpp>

namespace orvalin::webdav {

// `auth` is a WebDAVAuth record. True when "/" lists at depth 0 with at least one entry.
bool ping(const nlohmann::json& auth);

// `list_file` is a ListFileByWebDAV record. The entries of its folder at depth 1, or [] on any failure.
nlohmann::json list(const nlohmann::json& list_file);

}  // namespace orvalin::webdav
