/*
 * Works out the encoding of unlabelled bytes and returns UTF-8. decode_legacy_text tries is_utf8,
 * then looks_like_gbk followed by a real conversion, and last Latin-1, which has a character for
 * every byte and so cannot fail. Text that passes the GBK test but does not convert also ends
 * there.
 */
#include "tags/legacy_text.hpp"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace orvalin::tags {
namespace {

bool is_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<std::uint8_t>(s[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto b = static_cast<std::uint8_t>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // kMin is indexed by the number of extra bytes: C0 80 has one and gives 0, which is below
    // 0x80, so it is refused.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

bool looks_like_gbk(std::string_view s) {
  std::size_t pairs = 0, gb2312 = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto lead = static_cast<std::uint8_t>(s[i]);
    if (lead < 0x80) continue;
    if (lead == 0x80 || lead == 0xFF || i + 1 >= s.size()) return false;
    // The trail byte is consumed together with its lead, so it is never taken for a lead itself.
    auto trail = static_cast<std::uint8_t>(s[++i]);
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
    ++pairs;
    if (lead >= 0xA1 && trail >= 0xA1) ++gb2312;
  }
  // "Mötley Crüe" in Latin-1 has the pairs F6 74 and FC 65, neither in range, and 0 * 2 >= 2 is
  // false.
  return pairs > 0 && gb2312 * 2 >= pairs;
}

bool convert_gbk(std::string_view s, std::string& out) {
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // A two-byte GBK character takes at most three bytes in UTF-8, so twice the input is room
  // enough.
  out.assign(s.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(s.data());
  std::size_t in_left = s.size();
  char* dst = out.data();
  std::size_t out_left = out.size();
  bool ok = iconv(cd, &in, &in_left, &dst, &out_left) != static_cast<std::size_t>(-1) && in_left == 0;
  iconv_close(cd);
  // iconv lowers out_left as it writes, so this trims the unused tail.
  out.resize(out.size() - out_left);
  return ok;
}

std::string latin1_to_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char ch : s) {
    auto c = static_cast<std::uint8_t>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      // E9 becomes C3 A9: the top two bits go into the first byte, the low six into the second.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

std::string decode_legacy_text(std::string_view raw) {
  if (auto nul = raw.find('\0'); nul != std::string_view::npos) raw = raw.substr(0, nul);
  if (is_utf8(raw)) return std::string(raw);
  std::string gbk;
  if (looks_like_gbk(raw) && convert_gbk(raw, gbk)) return gbk;
  return latin1_to_utf8(raw);
}

}  // namespace orvalin::tags
