/*
 * Checks a minisign signature over a block of data against a public key. Both arrive as base64 of
 * the whole minisign text, whose inner lines are base64 again, so each is decoded twice. The
 * formats and key ids are checked first, then the signature over the data, then the one over the
 * trusted comment. Returning normally is the only sign of success; each failed check throws
 * std::runtime_error.
 */
#include "plugins/updater/minisign.hpp"

#include <array>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <sodium.h>

#include "plugins/common/base64.hpp"

namespace orvalin::plugins {
namespace {

// Drops the '\r' of CRLF line ends, which would otherwise end up in the base64 text and in the
// trusted comment whose bytes are verified: "a\r\nb\n" gives "a" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

std::string decode(std::string_view b64, const char* what) {
  try {
    return base64_decode(b64);
  } catch (const std::invalid_argument&) {
    throw std::runtime_error(std::string("malformed ") + what + ": not base64");
  }
}

}  // namespace

void verify_minisign(std::string_view data, std::string_view signature_b64, std::string_view public_key_b64) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) throw std::runtime_error("cannot initialise the signature library");

  auto key_lines = lines_of(decode(public_key_b64, "public key"));
  if (key_lines.size() < 2)
    throw std::runtime_error("malformed public key: expected a comment and a key line");
  auto key = decode(key_lines[1], "public key");
  // 42 bytes are a 2-byte algorithm, an 8-byte key id and the 32-byte Ed25519 key.
  if (key.size() != 42 || key.compare(0, 2, "Ed") != 0)
    throw std::runtime_error("malformed public key: unsupported key");

  auto sig_lines = lines_of(decode(signature_b64, "signature"));
  if (sig_lines.size() < 4) throw std::runtime_error("malformed signature: expected four lines");
  auto sig = decode(sig_lines[1], "signature");
  // 74 bytes are a 2-byte algorithm, an 8-byte key id and the 64-byte signature.
  if (sig.size() != 74) throw std::runtime_error("malformed signature: wrong length");
  const std::string algorithm = sig.substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed")
    throw std::runtime_error("malformed signature: unknown algorithm");
  // Compares the key ids, bytes 2 to 9 of both; the length checks above guarantee that they exist.
  if (std::memcmp(sig.data() + 2, key.data() + 2, 8) != 0)
    throw std::runtime_error("signature was made with a different key");

  constexpr std::string_view kTrusted = "trusted comment: ";
  if (sig_lines[2].rfind(kTrusted, 0) != 0)
    throw std::runtime_error("malformed signature: no trusted comment");
  const std::string trusted = sig_lines[2].substr(kTrusted.size());
  auto global = decode(sig_lines[3], "signature");
  // The verify call takes no signature length and reads crypto_sign_BYTES bytes, so the size must
  // be settled here.
  if (global.size() != crypto_sign_BYTES) throw std::runtime_error("malformed signature: wrong length");

  const auto* pk = reinterpret_cast<const unsigned char*>(key.data() + 10);
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig.data() + 10);
  int rc;
  // "ED" signs the 64-byte BLAKE2b hash of the data, "Ed" the data itself.
  if (algorithm == "ED") {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig_bytes, hash.data(), hash.size(), pk);
  } else {
    rc = crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(data.data()),
                                     data.size(), pk);
  }
  if (rc != 0) throw std::runtime_error("signature verification failed");

  // The second signature covers the 64 signature bytes followed by the comment text without its
  // prefix, which ties the comment to this very signature.
  std::string signed_comment = sig.substr(10, 64) + trusted;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), pk) != 0)
    throw std::runtime_error("trusted comment signature verification failed");
}

}  // namespace orvalin::plugins
