// Which bytes of an encoding-less tag field come out as which text.
#include <gtest/gtest.h>

#include <string>

#include "tags/legacy_text.hpp"

namespace orvalin::tags {
namespace {

struct Case {
  const char* name;
  std::string raw;
  std::string text;
};

std::string gbk(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(LegacyText, ChoosesUtf8ThenGbkThenLatin1) {
  const Case cases[] = {
      {"ascii", "Yesterday", "Yesterday"},
      {"utf8 stays utf8", "周杰伦", "周杰伦"},
      {"gbk", gbk({0xD6, 0xDC, 0xBD, 0xDC, 0xC2, 0xD7}), "周杰伦"},
      {"gbk mixed with ascii", "Jay " + gbk({0xD6, 0xDC, 0xBD, 0xDC, 0xC2, 0xD7}) + " 2003",
       "Jay 周杰伦 2003"},
      // 喆 lies outside GB2312; the rest of the name carries it.
      {"gbk with an extension character", gbk({0xD5, 0xC5, 0x86, 0xB4}), "张喆"},
      {"latin1 accent at the end", "Caf\xE9", "Café"},
      {"latin1 accent before a letter", "Bj\xF6rk", "Björk"},
      {"latin1 accents that pair like gbk",
       "M\xF6tley Cr\xFC"
       "e",
       "Mötley Crüe"},
      {"cut at the first nul", std::string("Title\0\0\0junk", 12), "Title"},
      {"lone utf8 lead byte is not utf8", "A\xE4", "Aä"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_legacy_text(c.raw), c.text) << c.name;
}

}  // namespace
}  // namespace orvalin::tags
