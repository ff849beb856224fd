#pragma once
// Verification of minisign signatures: Ed25519 over the BLAKE2b-512 hash of the
// file ("ED"), or over the file itself (the legacy "Ed"), plus the signature
// over the trusted comment.
#include <string>
#include <string_view>

namespace orvalin::plugins {

// Throws std::runtime_error with the reason when `data` does not verify.
// `public_key_b64` is the base64 text of a public key file (comment line and
// key line); `signature_b64` the base64 text of a signature file.
void verify_minisign(std::string_view data, std::string_view signature_b64, std::string_view public_key_b64);

}  // namespace orvalin::plugins
