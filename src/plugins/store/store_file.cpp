/*
 * Holds JSON key-value stores in memory and mirrors them to disk. Changes follow one path in
 * StoreFile: copy the data under the mutex, alter the copy, write it out, and only then make it
 * the current data. StoreRegistry turns a page's path into a normalised one inside the data folder
 * and hands out one shared StoreFile for it, so callers share both the data and its mutex.
 */
#include "plugins/store/store_file.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "logging/log.hpp"
#include "plugins/common/atomic_file.hpp"

namespace orvalin::plugins {

StoreFile::StoreFile(std::filesystem::path file) : file_(std::move(file)) {
  std::lock_guard lock(mutex_);
  load_locked();
}

// The caller holds mutex_. The data is emptied first, so a missing or unreadable file leaves an
// empty store, also on a reload.
void StoreFile::load_locked() {
  data_ = nlohmann::ordered_json::object();
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;
  std::stringstream buf;
  buf << in.rdbuf();
  auto parsed = nlohmann::ordered_json::parse(buf.str(), nullptr, false);
  if (parsed.is_object()) {
    data_ = std::move(parsed);
    return;
  }
  // Read as empty, but never written over: the user's data stays beside the new file.
  in.close();
  if (auto kept = set_aside_broken_file(file_)) {
    log::lib()->warn("存储文件无法解析，已另存为 {}，按空存储处理: {}", kept->string(), file_.string());
  } else {
    log::lib()->warn("存储文件无法解析，且无法另存，按空存储处理: {}", file_.string());
  }
}

void StoreFile::save_locked(const nlohmann::ordered_json& next) const {
  write_file_atomically(file_, next.dump(2));
}

void StoreFile::commit_locked(nlohmann::ordered_json next) {
  // The memory follows the disk: a failed write leaves both as they were.
  save_locked(next);
  data_ = std::move(next);
}

// Returns a copy, because a reference into data_ could change or dangle once the lock is released.
std::optional<nlohmann::ordered_json> StoreFile::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

void StoreFile::set(const std::string& key, nlohmann::ordered_json value) {
  std::lock_guard lock(mutex_);
  // Works on a copy because the write may throw; data_ must not show a value that never reached
  // the disk.
  auto next = data_;
  next[key] = std::move(value);
  commit_locked(std::move(next));
}

void StoreFile::set_many(const std::vector<std::pair<std::string, nlohmann::ordered_json>>& entries) {
  if (entries.empty()) return;
  std::lock_guard lock(mutex_);
  auto next = data_;
  // When a key occurs twice the later value wins, but the key keeps the position of its first
  // occurrence.
  for (const auto& [key, value] : entries) next[key] = value;
  commit_locked(std::move(next));
}

bool StoreFile::has(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return data_.contains(key);
}

bool StoreFile::erase(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (!data_.contains(key)) return false;
  auto next = data_;
  next.erase(key);
  commit_locked(std::move(next));
  return true;
}

std::vector<std::string> StoreFile::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto it = data_.begin(); it != data_.end(); ++it) out.push_back(it.key());
  return out;
}

nlohmann::ordered_json StoreFile::entries() const {
  std::lock_guard lock(mutex_);
  auto out = nlohmann::ordered_json::array();
  // The braces make a two-element array, not an object, because the first element is a string and
  // not itself a pair.
  for (auto it = data_.begin(); it != data_.end(); ++it) out.push_back({it.key(), it.value()});
  return out;
}

void StoreFile::clear() {
  std::lock_guard lock(mutex_);
  commit_locked(nlohmann::ordered_json::object());
}

void StoreFile::reload() {
  std::lock_guard lock(mutex_);
  load_locked();
}

StoreRegistry::StoreRegistry(std::filesystem::path data_dir) : data_dir_(data_dir.lexically_normal()) {
  if (auto removed = remove_stale_temp_files(data_dir_); removed > 0)
    log::lib()->info("已清理 {} 个中断写入留下的临时文件", removed);
}

// Works on the text of the path alone, so the file need not exist yet. With the base "/d/app",
// "a/../b.json" gives "/d/app/b.json", while "../x" gives "/d/x", whose relative form starts with
// ".." and is refused. A path naming the folder itself gives "." and is refused too.
std::filesystem::path StoreRegistry::resolve(const std::string& path) const {
  if (path.empty()) throw std::invalid_argument("store path is empty");
  auto full = (data_dir_ / path).lexically_normal();  // an absolute `path` replaces the base
  auto rel = full.lexically_relative(data_dir_);
  if (rel.empty() || *rel.begin() == ".." || rel == ".")
    throw std::invalid_argument("store path outside the application data folder: " + path);
  return full;
}

std::shared_ptr<StoreFile> StoreRegistry::open(const std::string& path) {
  auto file = resolve(path);
  std::lock_guard lock(mutex_);
  // Keyed by the resolved path, so "a/../b.json" and "b.json" share one object. If constructing
  // the StoreFile throws, the slot stays null and the next call tries again.
  auto& slot = stores_[file];
  if (!slot) slot = std::make_shared<StoreFile>(file);
  return slot;
}

}  // namespace orvalin::plugins
