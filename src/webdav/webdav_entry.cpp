/*
 * Converts entries to JSON by way of one `fields` overload for each kind, wrapped in an object
 * whose single key names the kind. ordered_json keeps insertion order, so the order of the
 * assignments is the order in the output.
 */
#include "webdav/webdav_entry.hpp"

namespace orvalin::webdav {
namespace {

// An empty optional becomes an explicit null, so its key is present in every record.
template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json fields(const WebDAVFolder& folder) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["href"] = folder.href;
  out["last_modified"] = folder.last_modified;
  out["quota_used_bytes"] = or_null(folder.quota_used_bytes);
  out["quota_available_bytes"] = or_null(folder.quota_available_bytes);
  out["tag"] = or_null(folder.tag);
  out["address_book"] = folder.address_book;
  return out;
}

nlohmann::ordered_json fields(const WebDAVFile& file) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["href"] = file.href;
  out["last_modified"] = file.last_modified;
  out["content_length"] = file.content_length;
  out["content_type"] = file.content_type;
  out["tag"] = or_null(file.tag);
  return out;
}

}  // namespace

nlohmann::ordered_json to_json(const WebDAVEntry& entry) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (const auto* folder = std::get_if<WebDAVFolder>(&entry)) {
    out["Folder"] = fields(*folder);
  } else {
    // The variant has two alternatives, so whatever is not a folder is a file.
    out["File"] = fields(std::get<WebDAVFile>(entry));
  }
  return out;
}

nlohmann::ordered_json to_json(const std::vector<WebDAVEntry>& entries) {
  // Starting from array() makes an empty listing [] and not null.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& entry : entries) out.push_back(to_json(entry));
  return out;
}

}  // namespace orvalin::webdav
