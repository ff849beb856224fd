#pragma once
// Text from tag fields that carry no encoding of their own (ID3v1, ID3v2 frames
// marked Latin-1, RIFF INFO). Taggers on Chinese systems wrote the locale's GBK
// bytes there, others UTF-8, the rest real Latin-1; the bytes alone tell which.
#include <string>
#include <string_view>

namespace orvalin::tags {

// The rule, in order, on the bytes up to the first NUL:
//  1. valid UTF-8 (plain ASCII included) is taken as it is;
//  2. a valid GBK sequence in which at least half of the two-byte characters lie in
//     GB2312's range (both bytes 0xA1 or above) is decoded as GBK (through GB18030);
//  3. anything else is Latin-1.
// Western names rarely put two accented letters side by side, while GBK text is made
// almost entirely of such pairs; the GB2312 share keeps "Mötley Crüe" Latin-1.
std::string decode_legacy_text(std::string_view raw);

}  // namespace orvalin::tags
