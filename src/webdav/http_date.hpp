#pragma once
#include <string>
#include <string_view>

namespace orvalin::webdav {

// An HTTP date ("Tue, 15 Nov 1994 08:12:31 GMT", or the two obsolete forms) as
// RFC 3339 in UTC ("1994-11-15T08:12:31Z"). Servers are not consistent enough to
// fail a listing over one date: an unreadable value reads as the Unix epoch.
std::string http_date_to_rfc3339(std::string_view http_date);

inline constexpr const char* kEpochRfc3339 = "1970-01-01T00:00:00Z";

}  // namespace orvalin::webdav
