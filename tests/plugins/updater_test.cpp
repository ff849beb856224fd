// Updates are installed only when their minisign signature verifies against
// the configured public key. Signatures are made here with libsodium.
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include <sodium.h>

#include "loopback_server.hpp"
#include "plugin_fixture.hpp"
#include "plugins/common/base64.hpp"
#include "plugins/updater/minisign.hpp"
#include "plugins/updater/updater.hpp"

namespace orvalin::plugins {
namespace {

using testing::TempDir;

// The raw keys are for signing in the test; `public_b64` is the form handed to the code being
// tested.
struct KeyPair {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  unsigned char id[8];
  std::string public_b64;  // base64 of the public key file, as configured
};

KeyPair make_keys() {
  // `sodium_init` returns 0 the first time and 1 when it has already run, so both are fine; a
  // negative value means failure.
  EXPECT_GE(sodium_init(), 0);
  KeyPair k;
  crypto_sign_keypair(k.pk, k.sk);
  randombytes_buf(k.id, sizeof k.id);
  // The key line is 42 bytes: the 2 letters, the 8-byte key id and the 32-byte key. Lengths are
  // passed explicitly because the id and key may contain NULs.
  std::string raw =
      "Ed" + std::string(reinterpret_cast<char*>(k.id), 8) + std::string(reinterpret_cast<char*>(k.pk), 32);
  // Encoded twice: first the key line within the file, then the whole two-line file.
  k.public_b64 = base64_encode("untrusted comment: minisign public key\n" + base64_encode(raw) + "\n");
  return k;
}

std::string detached(const KeyPair& k, const std::string& message) {
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       k.sk);
  return std::string(reinterpret_cast<char*>(sig), sizeof sig);
}

// The base64 text of a minisign signature file for `data`.
std::string sign(const KeyPair& k, const std::string& data, const std::string& algorithm = "ED",
                 const std::string& trusted = "timestamp:1765000000\tfile:orvalin") {
  // The two algorithms differ in what is signed: "ED" signs a 64-byte BLAKE2b hash of the data,
  // while "Ed" signs the data itself.
  std::string message = data;
  if (algorithm == "ED") {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    message.assign(reinterpret_cast<char*>(hash), sizeof hash);
  }
  std::string sig = detached(k, message);
  // 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the signature.
  std::string line = algorithm + std::string(reinterpret_cast<const char*>(k.id), 8) + sig;
  // The second signature covers the first one together with the trusted comment, so neither can be
  // exchanged without it failing.
  std::string global = detached(k, sig + trusted);
  return base64_encode("untrusted comment: signature from minisign secret key\n" + base64_encode(line) +
                       "\ntrusted comment: " + trusted + "\n" + base64_encode(global) + "\n");
}

// Counts lines from 0: the untrusted comment, the signature, the trusted comment, the second
// signature. The outer base64 is undone and applied again, so only the chosen line changes.
std::string replace_line(const std::string& sig_b64, int index, const std::string& line) {
  std::istringstream in(base64_decode(sig_b64));
  std::string out, l;
  for (int i = 0; std::getline(in, l); ++i) out += (i == index ? line : l) + "\n";
  return base64_encode(out);
}

TEST(Minisign, VerifiesGoodSignaturesAndRefusesEverythingElse) {
  const KeyPair key = make_keys();
  const KeyPair other = make_keys();
  const std::string data = "orvalin 1.14.0 release bytes";
  const std::string good = sign(key, data);
  // Each failing case spoils one thing and leaves the rest intact, so it reaches the check it is
  // meant for. The unknown algorithm, for instance, has the correct 74 bytes (2 + 72) and cannot
  // be refused for its length.
  struct Case {
    const char* name;
    std::string data, signature, pubkey;
    bool valid;
  } cases[] = {
      {"prehashed ED", data, good, key.public_b64, true},
      {"legacy Ed", data, sign(key, data, "Ed"), key.public_b64, true},
      {"tampered file", data + "!", good, key.public_b64, false},
      {"wrong key", data, sign(other, data), key.public_b64, false},
      {"key id matches but key differs", data, good,
       [&] {
         KeyPair impostor = make_keys();
         // With the id copied, comparing key ids finds no difference, so only checking the
         // signature itself can refuse this key.
         std::memcpy(impostor.id, key.id, 8);
         std::string raw = "Ed" + std::string(reinterpret_cast<const char*>(impostor.id), 8) +
                           std::string(reinterpret_cast<const char*>(impostor.pk), 32);
         return base64_encode("untrusted comment: x\n" + base64_encode(raw) + "\n");
       }(),
       false},
      {"edited trusted comment", data, replace_line(good, 2, "trusted comment: timestamp:0"), key.public_b64,
       false},
      {"not base64", data, "%%%not base64%%%", key.public_b64, false},
      {"too few lines", data, base64_encode("untrusted comment: x\n"), key.public_b64, false},
      {"short signature line", data, replace_line(good, 1, base64_encode("EDshort")), key.public_b64, false},
      {"unknown algorithm", data, replace_line(good, 1, base64_encode("XX" + std::string(72, 'a'))),
       key.public_b64, false},
      {"empty signature", data, "", key.public_b64, false},
  };
  for (const auto& c : cases) {
    if (c.valid) {
      EXPECT_NO_THROW(verify_minisign(c.data, c.signature, c.pubkey)) << c.name;
    } else {
      EXPECT_THROW(verify_minisign(c.data, c.signature, c.pubkey), std::runtime_error) << c.name;
    }
  }
}

TEST(Updater, ChecksTheFeedThenInstallsOnlyAVerifiedDownload) {
  const KeyPair key = make_keys();
  const std::string payload = "#!/bin/sh\necho new orvalin\n";
  std::string signature = sign(key, payload);
  std::string seen_feed_path;
  std::string feed_version = "1.14.0";
  bool feed_empty = false;
  // The feed must contain the server's own address, which is unknown until the server exists. The
  // handler therefore calls through this empty function, which is filled in after construction and
  // before the first request.
  std::function<std::string()> server_url;
  testing::LoopbackServer server([&](const testing::LoopbackRequest& req) {
    testing::LoopbackResponse resp;
    if (req.target == "/download/orvalin") {
      resp.body = payload;
      return resp;
    }
    // Downloads have returned by now, so only feed requests are recorded here.
    seen_feed_path = req.target;
    if (feed_empty) {
      resp.status = 204;
      resp.reason = "No Content";
      return resp;
    }
    resp.headers["Content-Type"] = "application/json";
    resp.body =
        nlohmann::ordered_json(
            {{"version", feed_version},
             {"notes", "修复若干问题"},
             {"pub_date", "2026-12-01T00:00:00Z"},
             {"platforms",
              {{"linux-x86_64", {{"url", server_url() + "/download/orvalin"}, {"signature", signature}}}}}})
            .dump();
    return resp;
  });
  server_url = [&] { return server.base_url(); };

  TempDir tmp;
  const auto target = tmp.path() / "orvalin";
  std::ofstream(target) << "old";
  // The placeholders are filled in at `check`: target becomes linux, arch x86_64 and the current
  // version 1.13.2, which gives the path compared below.
  Updater updater(server.base_url() + "/release/{{target}}/{{arch}}/{{current_version}}.json", key.public_b64,
                  "1.13.2", target);

  auto info = updater.check();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(seen_feed_path, "/release/linux/x86_64/1.13.2.json");
  EXPECT_EQ(info->version, "1.14.0");
  EXPECT_EQ(info->body, "修复若干问题");

  // A signature made with another key is refused and the old program stays.
  signature = sign(make_keys(), payload);
  // The signature comes with the feed, so each change to it needs another `check` before the
  // install.
  ASSERT_TRUE(updater.check());
  // A plain try block is used because the text matters: the failure must be the refusal, not some
  // other error such as a failed download.
  try {
    updater.download_and_install();
    ADD_FAILURE() << "a badly signed update was installed";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("refusing to install"), std::string::npos) << e.what();
  }
  // Reads the target from disk again to show that the refused download has not touched it.
  std::stringstream old;
  old << std::ifstream(target).rdbuf();
  EXPECT_EQ(old.str(), "old");

  signature = "";
  ASSERT_TRUE(updater.check());
  // A feed entry without a signature must not count as one that needs no check.
  EXPECT_THROW(updater.download_and_install(), std::runtime_error);

  signature = sign(key, payload);
  ASSERT_TRUE(updater.check());
  updater.download_and_install();
  std::stringstream installed;
  installed << std::ifstream(target).rdbuf();
  EXPECT_EQ(installed.str(), payload);
  // The old file was written as plain text with no execute permission, so the installer must have
  // set it.
  EXPECT_NE(std::filesystem::status(target).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);

  // The updater still compares with the 1.13.2 it was built with, even though an install has taken
  // place. An equal version is no update.
  feed_version = "1.13.2";  // not newer
  EXPECT_FALSE(updater.check());
  // A 204 answer means there is nothing to offer and is not treated as an error.
  feed_empty = true;
  EXPECT_FALSE(updater.check());
}

TEST(Updater, VersionOrder) {
  EXPECT_LT(compare_versions("1.13.2", "1.14.0"), 0);
  // Parts compare as numbers: 9 is below 10, although as text "9" would sort after "10".
  EXPECT_LT(compare_versions("1.9.0", "1.10.0"), 0);
  EXPECT_GT(compare_versions("2.0.0", "1.99.99"), 0);
  // A pre-release comes before the release with the same number, so someone on the beta is offered
  // the final version.
  EXPECT_LT(compare_versions("1.14.0-beta.1", "1.14.0"), 0);
  // A leading `v` does not count, so a tag-style version equals the plain one.
  EXPECT_EQ(compare_versions("v1.13.2", "1.13.2"), 0);
}

}  // namespace
}  // namespace orvalin::plugins
