/*
 * Finds a newer release in a feed and replaces the program's file with it once its signature has
 * verified. check() fills in the feed address, reads the answer, compares versions and keeps the
 * offer in pending_. download_and_install() works from pending_, calling check() first when there
 * is none, and hands the downloaded bytes to install_verified(), which writes nothing until
 * verify_minisign() has returned. pending_ has no lock of its own, so callers on several threads
 * must take turns.
 */
#include "plugins/updater/updater.hpp"

#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/bounded_json.hpp"
#include "plugins/common/atomic_file.hpp"
#include "plugins/common/http_client.hpp"
#include "plugins/updater/minisign.hpp"

namespace orvalin::plugins {
namespace {

constexpr const char* kTarget = "linux";
#if defined(__x86_64__)
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
constexpr const char* kArch = "unknown";
#endif

// The search resumes after the inserted text, so a value that itself contains the placeholder is
// not expanded again. `from` must not be empty.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

// Splits a version into three numbers and, through `pre`, its suffix: "v1.14-beta.1" gives {1, 14,
// 0} and "beta.1". A part that does not start with a number makes std::stol throw
// std::invalid_argument, which check() reports as an invalid version.
std::vector<long> numbers_of(const std::string& v, std::string& pre) {
  std::string core = v;
  if (!core.empty() && core[0] == 'v') core.erase(0, 1);
  auto dash = core.find('-');
  pre = dash == std::string::npos ? "" : core.substr(dash + 1);
  core = core.substr(0, dash);
  std::vector<long> out;
  std::stringstream in(core);
  std::string part;
  while (std::getline(in, part, '.')) out.push_back(std::stol(part));
  out.resize(3, 0);
  return out;
}

}  // namespace

int compare_versions(const std::string& a, const std::string& b) {
  std::string pa, pb;
  auto na = numbers_of(a, pa), nb = numbers_of(b, pb);
  if (na != nb) return na < nb ? -1 : 1;
  // With equal numbers the suffix decides: 1.14.0-beta sorts before 1.14.0-rc, and both before
  // 1.14.0.
  if (pa == pb) return 0;
  if (pa.empty()) return 1;
  if (pb.empty()) return -1;
  return pa < pb ? -1 : 1;
}

Updater::Updater(std::string endpoint, std::string pubkey, std::string current_version,
                 std::filesystem::path install_target)
    : endpoint_(std::move(endpoint)),
      pubkey_(std::move(pubkey)),
      current_version_(std::move(current_version)),
      install_target_(std::move(install_target)) {}

std::string Updater::feed_url() const {
  std::string url = endpoint_;
  replace_all(url, "{{target}}", kTarget);
  replace_all(url, "{{arch}}", kArch);
  replace_all(url, "{{current_version}}", current_version_);
  return url;
}

std::optional<UpdateInfo> Updater::check() {
  HttpRequest req;
  req.url = feed_url();
  req.timeout_ms = 30000;
  req.max_body = 1 << 20;
  auto resp = http_exchange(req);
  if (resp.status == 204) return std::nullopt;
  if (resp.status != 200) throw std::runtime_error("update feed answered " + std::to_string(resp.status));
  // Unparsable text becomes a JSON null here, so the object test below rejects it along with
  // arrays and scalars.
  auto doc = core::parse_json(resp.body).value_or(nullptr);
  if (!doc.is_object()) throw std::runtime_error("update feed sent invalid JSON");
  try {
    UpdateInfo info;
    info.version = doc.at("version").get<std::string>();
    // Compared before the platform lookup, so a feed without a build for this platform is an error
    // only when its version is newer.
    if (compare_versions(info.version, current_version_) <= 0) return std::nullopt;
    info.date = doc.value("pub_date", "");
    info.body = doc.value("notes", "");
    const auto& platform = doc.at("platforms").at(std::string(kTarget) + "-" + kArch);
    info.url = platform.at("url").get<std::string>();
    // A missing signature passes here as an empty string, and install_verified() refuses it.
    info.signature = platform.value("signature", "");
    pending_ = info;
    return info;
  } catch (const nlohmann::ordered_json::exception& e) {
    throw std::runtime_error(std::string("update feed is missing a field: ") + e.what());
  } catch (const std::invalid_argument&) {
    throw std::runtime_error("update feed has an invalid version");
  }
}

void Updater::install_verified(const std::string& bytes, const std::string& signature) const {
  if (signature.empty()) throw std::runtime_error("the update carries no signature; refusing to install it");
  try {
    verify_minisign(bytes, signature, pubkey_);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("the update's signature is not valid (") + e.what() +
                             "); refusing to install it");
  }
  write_file_atomically(install_target_, bytes,
                        std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                            std::filesystem::perms::others_exec);
}

void Updater::download_and_install() {
  // check() stores what it returns in pending_, so past this line pending_ holds an offer.
  if (!pending_ && !check()) throw std::runtime_error("no update available");
  HttpRequest req;
  req.url = pending_->url;
  req.timeout_ms = 10 * 60 * 1000;
  auto resp = http_exchange(req);
  if (resp.status != 200) throw std::runtime_error("update download answered " + std::to_string(resp.status));
  install_verified(resp.body, pending_->signature);
}

}  // namespace orvalin::plugins
