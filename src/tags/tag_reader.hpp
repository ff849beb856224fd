#pragma once
// Reads what a song file says about itself: title, artists, album, track, year,
// length, the embedded cover (into the cover cache) and embedded lyrics.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tags/cover_store.hpp"

namespace orvalin::tags {

struct FileTags {
  std::string path;
  std::optional<std::string> title;
  std::vector<std::string> artists;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::uint32_t> track;
  std::optional<std::uint32_t> year;
  std::optional<std::uint64_t> duration_ms;
  // The cover's file in the cover cache.
  std::optional<std::string> cover;
  std::optional<std::string> lyrics;
  // Why nothing could be read ("unreadable" for a file no reader recognises).
  std::optional<std::string> error;
};

// Never throws: a damaged or unknown file comes back with `error` set and whatever
// could be read before the damage.
FileTags read_file_tags(const std::string& path, const CoverStore& covers);

// {path, title, artists, album, album_artist, track, year, duration_ms, cover,
// lyrics, error}; absent values are null, `artists` is always a list.
nlohmann::ordered_json to_json(const FileTags& tags);

// The read_tags command: one record per path, in order.
nlohmann::ordered_json read_many(const std::vector<std::string>& paths, const std::string& cover_dir);

}  // namespace orvalin::tags
