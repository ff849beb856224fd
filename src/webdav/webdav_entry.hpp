#pragma once
// One element of a folder listing, in the shape the page receives it.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvalin::webdav {

struct WebDAVFolder {
  std::string href;           // as the server sent it (usually percent-encoded)
  std::string last_modified;  // RFC 3339 in UTC, "Z" suffix
  std::optional<std::int64_t> quota_used_bytes;
  std::optional<std::int64_t> quota_available_bytes;
  std::optional<std::string> tag;
  bool address_book = false;
};

struct WebDAVFile {
  std::string href;
  std::string last_modified;
  std::int64_t content_length = 0;
  std::string content_type;
  std::optional<std::string> tag;
};

using WebDAVEntry = std::variant<WebDAVFolder, WebDAVFile>;

// {"Folder": {...}} or {"File": {...}}, fields in declaration order.
nlohmann::ordered_json to_json(const WebDAVEntry& entry);
nlohmann::ordered_json to_json(const std::vector<WebDAVEntry>& entries);

}  // namespace orvalin::webdav
