// Path resolution of the page's URI schemes: whatever the request path, the
// asset scheme names only absolute, normalised files inside its scope, and the
// app scheme only names of its bundle.
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/uri_paths.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvalin::shell;
  std::string uri(reinterpret_cast<const char*>(data), size);
  std::string path = uri_path(uri);
  for (const auto& scope : {std::vector<std::string>{"**"}, std::vector<std::string>{"/home/u/Music/**"}}) {
    auto file = resolve_asset_path(path, scope);
    if (!file) continue;
    if (!file->is_absolute() || *file != file->lexically_normal()) std::abort();
    for (const auto& part : *file)
      if (part == "..") std::abort();
    if (scope[0] != "**" && !file->string().starts_with("/home/u/Music/")) std::abort();
  }
  auto page = resolve_app_path(path, [](const std::string& name) {
    return name == "index.html" || name == "assets/app.js" || name == "splashscreen.html";
  });
  if (page && page->find("..") != std::string::npos) std::abort();
  (void)judge_navigation(uri, "app://localhost/");
  (void)uri_origin(uri);
  return 0;
}
