// The decoder over byte sources: supported formats decode to the expected
// length and level, everything else is refused before a sample is played.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "audio/decoder.hpp"
#include "recording_emitter.hpp"

namespace orvalin::audio {
namespace {

using test::fixture;

struct Decoded {
  std::size_t frames = 0;
  double rms = 0;
};

Decoded decode_all(Source& source) {
  std::vector<float> buf(4096 * kOutputChannels);
  Decoded d;
  double sum = 0;
  for (;;) {
    std::size_t n = source.read(buf.data(), 4096);
    if (n == 0) break;
    for (std::size_t i = 0; i < n * kOutputChannels; ++i) sum += double(buf[i]) * buf[i];
    d.frames += n;
  }
  d.rms = d.frames ? std::sqrt(sum / double(d.frames * kOutputChannels)) : 0;
  return d;
}

class SupportedFormat : public testing::TestWithParam<const char*> {};

TEST_P(SupportedFormat, DecodesWholeTrackAtItsLevel) {
  auto source = make_decoder(open_file(fixture(GetParam())));
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(source->total_duration().has_value());
  EXPECT_NEAR(source->total_duration()->count(), 3000, 60);
  Decoded d = decode_all(*source);
  // 3 s at the output rate, give or take encoder padding.
  EXPECT_NEAR(double(d.frames) / kOutputRate, 3.0, 0.06);
  // A sine at half scale has an RMS of 0.5 / sqrt(2).
  EXPECT_NEAR(d.rms, 0.3536, 0.02);
  EXPECT_NEAR(source->position().count(), 3000, 60);
}

INSTANTIATE_TEST_SUITE_P(Formats, SupportedFormat,
                         testing::Values("sine.wav", "sine.mp3", "sine.flac", "sine.m4a"));

class RefusedInput : public testing::TestWithParam<const char*> {};

TEST_P(RefusedInput, IsNotDecoded) {
  auto bytes = open_file(fixture(GetParam()));
  ASSERT_NE(bytes, nullptr);
  std::string why;
  EXPECT_EQ(make_decoder(std::move(bytes), &why), nullptr);
  EXPECT_FALSE(why.empty());
}

INSTANTIATE_TEST_SUITE_P(BadInput, RefusedInput,
                         testing::Values("truncated.m4a", "truncated.wav", "random.mp3", "raw.pcm",
                                         "text.flac", "empty.mp3", "sine.ogg", "huge-rate.wav",
                                         "many-channels.wav"));

TEST(DecoderFormatChange, EachPartPlaysAtItsOwnRateAndLayout) {
  // 1 s of 44.1 kHz stereo, then 1 s of 22.05 kHz mono in one stream: the
  // second part read with the first part's resampler comes out at half its
  // length (and reads a second plane that mono frames do not have).
  auto source = make_decoder(open_file(fixture("changing.mp3")));
  ASSERT_NE(source, nullptr);
  Decoded d = decode_all(*source);
  EXPECT_NEAR(double(d.frames) / kOutputRate, 2.0, 0.1);
  // Sound throughout (the mono part comes out 3 dB lower on each side).
  EXPECT_GT(d.rms, 0.25);
}

TEST(DecoderLength, UnknownWhenTheHeaderDoesNotTell) {
  auto source = make_decoder(open_file(fixture("nolength.flac")));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->total_duration(), std::nullopt);
}

TEST(OpenFile, MissingPathAndFolderAreNotFiles) {
  EXPECT_EQ(open_file(fixture("missing.mp3")), nullptr);
  EXPECT_EQ(open_file(fixture("")), nullptr);
}

TEST(OpenFile, RefusesWhatIsNoRegularFileWithoutWaiting) {
  // A FIFO nobody writes to: opening it for reading the usual way never returns.
  auto fifo = std::filesystem::temp_directory_path() / ("orvalin-fifo-" + std::to_string(getpid()));
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(open_file(fifo), nullptr);
  std::filesystem::remove(fifo);
  EXPECT_EQ(open_file("/dev/zero"), nullptr);
}

TEST(OpenFile, NameWithNulIsNotTheNameBeforeIt) {
  std::string name = fixture("sine.wav");
  ASSERT_NE(open_file(name), nullptr);
  EXPECT_EQ(open_file(name + std::string("\0.junk", 6)), nullptr);
}

TEST(DecoderSeek, MovesPositionAndAudio) {
  auto source = make_decoder(open_file(fixture("long.flac")));
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(source->seek(Millis{5000}));
  EXPECT_EQ(source->position().count(), 5000);
  Decoded rest = decode_all(*source);
  EXPECT_NEAR(double(rest.frames) / kOutputRate, 3.0, 0.05);
  // Back to the start after the end.
  ASSERT_TRUE(source->seek(Millis{0}));
  EXPECT_NEAR(double(decode_all(*source).frames) / kOutputRate, 8.0, 0.05);
}

}  // namespace
}  // namespace orvalin::audio
