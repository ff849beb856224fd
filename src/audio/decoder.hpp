#pragma once
// Turns a byte source into a playable source. Only the formats the player
// supports are probed (mp3, flac, wav, m4a/AAC): anything else, including raw
// PCM that a general probe would misread as some exotic format, is refused.
#include <memory>
#include <string>

#include "audio/byte_source.hpp"
#include "audio/source.hpp"

namespace orvalin::audio {

// The size of the decoder's read buffer over the byte source.
inline constexpr std::size_t kReadBufferSize = 65536;

// nullptr when the content is not a supported, decodable audio file; `why`
// (optional) receives the reason for the log.
std::unique_ptr<Source> make_decoder(std::unique_ptr<ByteSource> bytes, std::string* why = nullptr);

}  // namespace orvalin::audio
