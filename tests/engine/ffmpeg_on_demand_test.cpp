// FFmpeg is opened by the first decode, not by starting the program. A process of its
// own: any decode before these checks would open the libraries.
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/decoder.hpp"
#include "audio/ffmpeg_on_demand.hpp"

namespace orvalin::audio {
namespace {

std::string fixture(const std::string& name) {
  const char* dir = std::getenv("ORVALIN_FIXTURES");
  return std::string(dir ? dir : "/tmp/orvalin-fixtures") + "/" + name;
}

bool loaded(const char* stem) {
  struct Query {
    const char* stem;
    bool found = false;
  } q{stem};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* q = static_cast<Query*>(data);
        if (info->dlpi_name && std::strstr(info->dlpi_name, q->stem)) q->found = true;
        return 0;
      },
      &q);
  return q.found;
}

TEST(FfmpegOnDemand, TheFirstDecodeOpensTheLibrariesAndDecodes) {
  for (const char* lib : {"libavformat.so", "libavcodec.so", "libswresample.so", "libavutil.so"})
    EXPECT_FALSE(loaded(lib)) << lib << " is open before anything was decoded";

  auto source = make_decoder(open_file(fixture("sine.flac")));
  ASSERT_NE(source, nullptr);
  std::vector<float> buf(1024 * kOutputChannels);
  EXPECT_GT(source->read(buf.data(), 1024), 0u);
  EXPECT_TRUE(loaded("libavformat.so"));

  std::string why = "untouched";
  EXPECT_TRUE(ffmpeg_ready(&why));
  EXPECT_EQ(why, "untouched");
}

}  // namespace
}  // namespace orvalin::audio
