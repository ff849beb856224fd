/*
 * Saves picture bytes under a name made from their hash and returns the path. store recognises the
 * format by its leading bytes, looks for an existing file of that name, and otherwise writes a
 * temporary file and renames it. Write failures are logged and come back as nothing.
 */
#include "tags/cover_store.hpp"

#include <glib.h>

#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "logging/log.hpp"

namespace orvalin::tags {
namespace {

std::string sha256_hex(std::string_view bytes) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
  // The string belongs to sum, so it is copied before sum is freed.
  std::string hex = g_checksum_get_string(sum);
  g_checksum_free(sum);
  return hex;
}

bool starts_with(std::string_view bytes, std::string_view magic, std::size_t at = 0) {
  return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
}

std::string temp_suffix() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return ".part-" + std::to_string(rng());
}

}  // namespace

std::optional<std::string_view> image_extension(std::string_view b) {
  using namespace std::string_view_literals;
  if (starts_with(b, "\xFF\xD8\xFF"sv)) return "jpg";
  if (starts_with(b, "\x89PNG\r\n\x1A\n"sv)) return "png";
  if (starts_with(b, "GIF87a"sv) || starts_with(b, "GIF89a"sv)) return "gif";
  // Bytes 4 to 7 hold the RIFF size and differ from file to file, so the second mark is looked for
  // at 8.
  if (starts_with(b, "RIFF"sv) && starts_with(b, "WEBP"sv, 8)) return "webp";
  // Two letters are a weak mark, so the length must exceed 54 bytes as well.
  if (starts_with(b, "BM"sv) && b.size() > 54) return "bmp";
  return std::nullopt;
}

std::optional<std::filesystem::path> CoverStore::store(std::string_view bytes) const {
  if (folder_.empty() || bytes.size() > kMaxCoverBytes) return std::nullopt;
  auto ext = image_extension(bytes);
  if (!ext) return std::nullopt;
  auto target = folder_ / (sha256_hex(bytes) + "." + std::string(*ext));
  std::error_code ec;
  // The name holds the hash, so an existing file is taken to have the same bytes.
  if (std::filesystem::is_regular_file(target, ec)) return target;
  // An error here is left to show as a failed open below.
  std::filesystem::create_directories(folder_, ec);
  // Written beside the target and renamed, so a reader never sees half a picture
  // and two scans storing the same cover at once both end with the whole file.
  auto part = target;
  part += temp_suffix();
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check after it also sees a late write error.
    out.close();
    if (!out) {
      std::filesystem::remove(part, ec);
      log::lib()->warn("封面写入失败：{}", part.string());
      return std::nullopt;
    }
  }
  std::filesystem::rename(part, target, ec);
  if (ec) {
    std::filesystem::remove(part, ec);
    log::lib()->warn("封面写入失败：{}", target.string());
    return std::nullopt;
  }
  return target;
}

}  // namespace orvalin::tags
