/*
 * Answers ping with false and list with an empty array, whatever the argument.
 */
#include "webdav/webdav_client.hpp"

namespace orvalin::webdav {

bool ping(const nlohmann::json&) { return false; }
nlohmann::json list(const nlohmann::json&) { return nlohmann::json::array(); }

}  // namespace orvalin::webdav
