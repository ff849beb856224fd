#pragma once
// Which file answers a request of the page's URI schemes. Paths are
// percent-decoded once and normalised before use; nothing outside the page
// bundle (app scheme) or the asset scope (asset scheme) is ever named.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::shell {

// The path part of "scheme://host/path?query#fragment", still encoded.
std::string uri_path(std::string_view uri);

// Percent-decodes once; nullopt for a malformed escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view text);

// The bundle file for an app-scheme request path: the file itself; for a path
// whose last segment has no extension, the same name with ".html", else
// "index.html" (client-side routes); nullopt for a missing file with an
// extension. `has_file` answers for bundle-relative names such as "index.html".
std::optional<std::string> resolve_app_path(std::string_view encoded_path,
                                            const std::function<bool(const std::string&)>& has_file);

// The local file for an asset-scheme request path ("/<encoded absolute path>"),
// when it lies inside the scope.
std::optional<std::filesystem::path> resolve_asset_path(std::string_view encoded_path,
                                                        const std::vector<std::string>& scope);

// What a view of ours does with a navigation: stay within the program's own
// pages, hand an http(s) address to the system browser, or go nowhere (another
// site typed into `location`, a dropped file, any other scheme).
enum class Navigation { Stay, OpenOutside, Refuse };

// `own_prefix` is the start every page of ours has ("app://localhost/").
Navigation judge_navigation(std::string_view uri, std::string_view own_prefix);

// "scheme://host[:port]" of an absolute address, for log lines that must not
// carry a path or query (download links carry tokens there).
std::string uri_origin(std::string_view uri);

// The MIME type for a file name, by extension.
std::string mime_type_for(std::string_view name);

}  // namespace orvalin::shell
