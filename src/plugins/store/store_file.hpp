#pragma once
// One key-value store file of the page: a JSON object on disk, kept in memory,
// written through on every change. Safe to use from several threads.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvalin::plugins {

class StoreFile {
 public:
  // Reads the file if it exists; a missing file is an empty store.
  explicit StoreFile(std::filesystem::path file);

  std::optional<nlohmann::ordered_json> get(const std::string& key) const;
  void set(const std::string& key, nlohmann::ordered_json value);  // saved at once
  // Several keys in one rewrite of the file: on disk all of them or none.
  void set_many(const std::vector<std::pair<std::string, nlohmann::ordered_json>>& entries);
  bool has(const std::string& key) const;
  bool erase(const std::string& key);  // saved at once when the key existed
  std::vector<std::string> keys() const;
  nlohmann::ordered_json entries() const;  // [[key, value], ...]
  void clear();                            // saved at once
  void reload();                           // drops the memory copy for what is on disk

  const std::filesystem::path& file() const { return file_; }

 private:
  void load_locked();
  void save_locked(const nlohmann::ordered_json& next) const;
  void commit_locked(nlohmann::ordered_json next);

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  nlohmann::ordered_json data_ = nlohmann::ordered_json::object();
};

// The store files opened so far, one object per file so that every caller sees
// the same data and writes are serialised.
class StoreRegistry {
 public:
  // Removes what interrupted writes of earlier runs left in the folder.
  explicit StoreRegistry(std::filesystem::path data_dir);

  // `path` is relative to the data folder (an absolute path must lie inside it).
  // Throws std::invalid_argument for a path that leaves the folder.
  std::shared_ptr<StoreFile> open(const std::string& path);

  std::filesystem::path resolve(const std::string& path) const;

 private:
  std::filesystem::path data_dir_;
  std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<StoreFile>> stores_;
};

}  // namespace orvalin::plugins
