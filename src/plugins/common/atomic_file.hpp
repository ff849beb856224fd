#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace orvalin::plugins {

// Replaces `file` with `contents` so that a crash at any moment leaves either
// the old or the new contents, never a torn or empty file: a temporary file in
// the same folder is written and flushed to disk, then renamed over the target,
// and the folder is flushed. Creates missing folders. Throws std::runtime_error.
void write_file_atomically(const std::filesystem::path& file, std::string_view contents,
                           std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_write);

// Moves a file that could not be parsed out of the way, to "<name>.broken-<UTC time>" in
// the same folder, so that the next write starts afresh without destroying what the user
// had. Returns the new path, or nothing when the file could not be moved (then it is left
// where it is). Never throws.
std::optional<std::filesystem::path> set_aside_broken_file(const std::filesystem::path& file);

// Removes the temporary files that writes of processes no longer running left
// in `dir` (a write killed between create and rename). Files of this process
// and of a live one are kept. Returns how many were removed.
std::size_t remove_stale_temp_files(const std::filesystem::path& dir);

}  // namespace orvalin::plugins
