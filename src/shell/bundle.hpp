#pragma once
// The page bundle compressed into the executable at build time (zlib, one
// stream per file) and read back on demand.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvalin::shell {

struct BundleEntry {
  const char* path;  // relative, "/"-separated: "index.html", "assets/app.js"
  std::size_t offset;
  std::size_t compressed_size;
  std::size_t size;
};

class Bundle {
 public:
  Bundle(const BundleEntry* entries, std::size_t count, const unsigned char* blob);

  bool has(const std::string& path) const;
  // The inflated contents; nullopt when the file is missing or damaged.
  std::optional<std::string> read(const std::string& path) const;
  std::size_t count() const { return count_; }

 private:
  const BundleEntry* find(const std::string& path) const;
  const BundleEntry* entries_;
  std::size_t count_;
  const unsigned char* blob_;
};

// The page (ui/dist, or the placeholder pages until it exists).
const Bundle& page_bundle();
// The application's own images (icons, tray icon).
const Bundle& resources_bundle();

}  // namespace orvalin::shell
