#pragma once
// Credentials of the page (account and drive tokens, passwords, keys). They go
// to the Secret Service through libsecret; when none answers, to a JSON file
// readable only by the user (mode 0600), with a warning in the log. Values are
// never logged.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvalin::plugins {

class SecretBackend {
 public:
  virtual ~SecretBackend() = default;
  // Throw std::runtime_error when the backend cannot answer.
  virtual std::optional<std::string> get(const std::string& key) = 0;
  virtual void set(const std::string& key, const std::string& value) = 0;
  virtual void erase(const std::string& key) = 0;
};

std::unique_ptr<SecretBackend> make_libsecret_backend(std::string schema_name);
std::unique_ptr<SecretBackend> make_file_backend(std::filesystem::path file);

// Uses the primary backend until it fails once, then the fallback for good.
class SecretStore {
 public:
  SecretStore(std::unique_ptr<SecretBackend> primary, std::unique_ptr<SecretBackend> fallback);

  std::optional<std::string> get(const std::string& key);
  void set(const std::string& key, const std::string& value);
  void erase(const std::string& key);

 private:
  template <typename Fn>
  auto with_backend(Fn fn);

  std::mutex mutex_;
  std::unique_ptr<SecretBackend> primary_;
  std::unique_ptr<SecretBackend> fallback_;
  bool use_fallback_ = false;
};

}  // namespace orvalin::plugins
