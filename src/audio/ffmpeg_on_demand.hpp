#pragma once
// FFmpeg is opened on the first decode, not at program start: its four libraries bring
// some fifty codec libraries with them, about 50 ms of dynamic linking before main and
// 15 MiB of memory that a player which has not played anything has no use for. The
// program calls FFmpeg's functions as declared in its headers; ffmpeg_on_demand.cpp
// defines each of them to open the libraries once and forward to the real function.
#include <string>

namespace orvalin::audio {

// Opens FFmpeg's libraries unless already open. False (and why, for the log) when one
// cannot be opened: nothing can be decoded then.
bool ffmpeg_ready(std::string* why = nullptr);

}  // namespace orvalin::audio
