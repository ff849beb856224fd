#pragma once
// Update checks against the configured feed and verified installation.
//
// The feed answers 204 when there is nothing new, or 200 with
//   {"version", "notes", "pub_date", "platforms": {"linux-x86_64": {"url", "signature"}}}
// where "signature" is the base64 text of the minisign signature file of the
// download. A download is installed only after its signature verifies.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace orvalin::plugins {

struct UpdateInfo {
  std::string version;
  std::string date;
  std::string body;
  std::string url;
  std::string signature;
};

class Updater {
 public:
  // `endpoint` may hold {{target}}, {{arch}} and {{current_version}}.
  Updater(std::string endpoint, std::string pubkey, std::string current_version,
          std::filesystem::path install_target);

  std::string feed_url() const;

  // nullopt when the feed offers nothing newer. Throws std::runtime_error.
  std::optional<UpdateInfo> check();

  // Downloads the update that check() found, verifies it and replaces the
  // install target atomically. Throws std::runtime_error; the target is left
  // untouched on any failure.
  void download_and_install();

  // The verification and replacement step alone.
  void install_verified(const std::string& bytes, const std::string& signature) const;

 private:
  std::string endpoint_;
  std::string pubkey_;
  std::string current_version_;
  std::filesystem::path install_target_;
  std::optional<UpdateInfo> pending_;
};

// Semantic version comparison on dotted numbers ("1.13.2" < "1.14.0"); a
// pre-release suffix sorts before the release.
int compare_versions(const std::string& a, const std::string& b);

}  // namespace orvalin::plugins
