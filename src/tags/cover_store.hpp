#pragma once
// The cover cache on disk: one file per distinct picture, named by the SHA-256 of
// its bytes, so a cover shared by a whole album is written once.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace orvalin::tags {

// Pictures above this size are left out: shown at thumbnail size they would only
// cost the page memory, and a tag that large is more likely damage than art.
inline constexpr std::size_t kMaxCoverBytes = 16 * 1024 * 1024;

// The file extension for picture bytes ("jpg", "png", "gif", "webp", "bmp"), or
// nothing when the bytes are not one of those images.
std::optional<std::string_view> image_extension(std::string_view bytes);

class CoverStore {
 public:
  explicit CoverStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The cached file holding `bytes`, written when it is not there yet; nothing when
  // the bytes are not an image, are too large, or cannot be written. The name is
  // "<sha256 hex>.<ext>": one path segment whatever the tag held.
  std::optional<std::filesystem::path> store(std::string_view bytes) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace orvalin::tags
