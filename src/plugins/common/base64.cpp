/*
 * Converts whole strings between raw bytes and padded standard base64 through libsodium.
 */
#include "plugins/common/base64.hpp"

#include <stdexcept>

#include <sodium.h>

namespace orvalin::plugins {

std::string base64_encode(std::string_view bytes) {
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string base64_decode(std::string_view text) {
  // Four characters hold three bytes, and the extra 3 covers a length that is no multiple of four:
  // 8 characters reserve 9 bytes, later cut to len.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  // Whitespace is ignored, so wrapped text decodes; with no end pointer passed, trailing garbage
  // is an error.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        " \t\r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::invalid_argument("invalid base64");
  out.resize(len);
  return out;
}

}  // namespace orvalin::plugins
