#pragma once
// Turns a PROPFIND reply body (a DAV: multistatus document) into listing entries.
#include <string_view>
#include <vector>

#include "webdav/webdav_entry.hpp"

namespace orvalin::webdav {

// One entry per `response`, in document order. Throws WebDAVError when the body is
// not a multistatus document, or when any response has no successful `propstat`
// or is a redirect reference: a partial listing would look complete to the page.
std::vector<WebDAVEntry> parse_multistatus(std::string_view body);

}  // namespace orvalin::webdav
