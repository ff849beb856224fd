/*
 * Keeps credentials behind one interface with two implementations, the Secret Service and a JSON
 * file. SecretStore passes each operation as a function to with_backend, which picks the backend
 * under a mutex and switches to the file when the service throws. Calls to the service are bounded
 * by a helper thread that cancels them on timeout, and their GError results become exceptions,
 * which is what triggers the switch.
 */
#include "plugins/secret/secret_store.hpp"

#include <condition_variable>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <libsecret/secret.h>
#include <nlohmann/json.hpp>

#include "logging/log.hpp"
#include "plugins/common/atomic_file.hpp"

namespace orvalin::plugins {
namespace {

// A Secret Service that is present but locked may wait for a password prompt
// that never comes in a session without one: bound every call.
constexpr guint kSecretTimeoutMs = 3000;

// Scope guard for one blocking libsecret call: a thread sleeps until the guard is destroyed or
// kSecretTimeoutMs passes, and in the second case cancels the call, which then returns with an
// error.
class Cancelling {
 public:
  Cancelling() : cancellable_(g_cancellable_new()) {
    // Started in the constructor body because the thread uses mutex_, cv_ and done_, which must be
    // constructed first.
    timer_ = std::thread([c = cancellable_, this] {
      std::unique_lock lock(mutex_);
      // wait_for returns the predicate's value, so false means the time ran out. The predicate
      // also covers spurious wake-ups and a guard destroyed before the thread got as far as
      // waiting.
      if (!cv_.wait_for(lock, std::chrono::milliseconds(kSecretTimeoutMs), [this] { return done_; }))
        g_cancellable_cancel(c);
    });
  }
  ~Cancelling() {
    {
      // Setting done_ under the mutex keeps the notification from falling between the thread's
      // check of the predicate and its sleep.
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    // Joined before the unref, since the thread may still be cancelling the object and uses this
    // guard's members.
    timer_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* get() { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread timer_;
};

// Takes ownership of the error: the message is copied out before g_error_free releases it. A null
// error means success.
void throw_if(GError* err) {
  if (!err) return;
  std::string msg = err->message;
  g_error_free(err);
  throw std::runtime_error(msg);
}

class LibsecretBackend : public SecretBackend {
 public:
  explicit LibsecretBackend(std::string name) : name_(std::move(name)) {
    schema_ =
        secret_schema_new(name_.c_str(), SECRET_SCHEMA_NONE, "key", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  }
  ~LibsecretBackend() override { secret_schema_unref(schema_); }

  std::optional<std::string> get(const std::string& key) override {
    Cancelling c;
    GError* err = nullptr;
    // A null result without an error means that no item has this key. That is an ordinary answer
    // and does not make SecretStore switch backends.
    gchar* v = secret_password_lookup_sync(schema_, c.get(), &err, "key", key.c_str(), nullptr);
    throw_if(err);
    if (!v) return std::nullopt;
    std::string out(v);
    secret_password_free(v);
    return out;
  }
  void set(const std::string& key, const std::string& value) override {
    Cancelling c;
    GError* err = nullptr;
    auto label = "Orvalin: " + key;
    secret_password_store_sync(schema_, SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), c.get(),
                               &err, "key", key.c_str(), nullptr);
    throw_if(err);
  }
  void erase(const std::string& key) override {
    Cancelling c;
    GError* err = nullptr;
    // The return value is not needed: removing a key that has no item sets no error, so it passes
    // quietly.
    secret_password_clear_sync(schema_, c.get(), &err, "key", key.c_str(), nullptr);
    throw_if(err);
  }

 private:
  std::string name_;
  SecretSchema* schema_;
};

// Reads the whole file again for each operation and keeps no copy in memory. It has no lock of its
// own; SecretStore's mutex keeps its load, change and save steps from interleaving.
class FileBackend : public SecretBackend {
 public:
  explicit FileBackend(std::filesystem::path file) : file_(std::move(file)) {}

  std::optional<std::string> get(const std::string& key) override {
    auto doc = load();
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  }
  void set(const std::string& key, const std::string& value) override {
    auto doc = load();
    doc[key] = value;
    save(doc);
  }
  void erase(const std::string& key) override {
    auto doc = load();
    // erase returns the number of members removed, so an absent key causes no write.
    if (doc.erase(key)) save(doc);
  }

 private:
  nlohmann::ordered_json load() {
    std::ifstream in(file_);
    if (!in) return nlohmann::ordered_json::object();
    std::stringstream buf;
    buf << in.rdbuf();
    // With exceptions turned off, a syntax error gives a discarded value, which is not an object.
    // Valid JSON of another kind, such as an array, takes the same path below.
    auto doc = nlohmann::ordered_json::parse(buf.str(), nullptr, false);
    if (doc.is_object()) return doc;
    // The next write would replace every stored credential: keep the damaged file aside
    // (it stays private), and never log its contents.
    in.close();
    if (auto kept = set_aside_broken_file(file_)) {
      log::lib()->warn("凭据文件无法解析，已另存为 {}，按空处理", kept->string());
    } else {
      log::lib()->warn("凭据文件无法解析，且无法另存，按空处理: {}", file_.string());
    }
    return nlohmann::ordered_json::object();
  }
  void save(const nlohmann::ordered_json& doc) {
    // Created with mode 0600 before any byte is written: never readable by others.
    write_file_atomically(file_, doc.dump(),
                          std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  std::filesystem::path file_;
};

}  // namespace

std::unique_ptr<SecretBackend> make_libsecret_backend(std::string schema_name) {
  return std::make_unique<LibsecretBackend>(std::move(schema_name));
}

std::unique_ptr<SecretBackend> make_file_backend(std::filesystem::path file) {
  return std::make_unique<FileBackend>(std::move(file));
}

// use_fallback_ reads the member primary_, already initialised because it is declared earlier; the
// parameter has been moved from by then. A null primary therefore means the fallback from the
// start.
SecretStore::SecretStore(std::unique_ptr<SecretBackend> primary, std::unique_ptr<SecretBackend> fallback)
    : primary_(std::move(primary)), fallback_(std::move(fallback)), use_fallback_(!primary_) {}

// Runs fn on the current backend, holding the lock throughout, so one slow call makes other
// callers wait. When the primary throws std::runtime_error, the same operation is repeated on the
// fallback, and a set that failed is still stored. Nothing is copied between the two: after the
// switch, a get sees only what the fallback holds. Other exception types pass through without
// switching.
template <typename Fn>
auto SecretStore::with_backend(Fn fn) {
  std::lock_guard lock(mutex_);
  if (!use_fallback_) {
    try {
      return fn(*primary_);
    } catch (const std::runtime_error& e) {
      log::lib()->warn("系统密钥服务不可用（{}），凭据改存于仅当前用户可读的文件", e.what());
      use_fallback_ = true;
    }
  }
  return fn(*fallback_);
}

std::optional<std::string> SecretStore::get(const std::string& key) {
  return with_backend([&](SecretBackend& b) { return b.get(key); });
}

void SecretStore::set(const std::string& key, const std::string& value) {
  with_backend([&](SecretBackend& b) { b.set(key, value); });
}

void SecretStore::erase(const std::string& key) {
  with_backend([&](SecretBackend& b) { b.erase(key); });
}

}  // namespace orvalin::plugins
