// The file a stream's body goes to: read back while it is written, placed at
// the cache path only when complete and wanted, never left behind otherwise.
#include "player/stream/body_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using orvalin::player::stream::BodyFile;

namespace {

class BodyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvalin-body-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> names(const fs::path& folder) const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      out.push_back(e.path().filename().string());
    return out;
  }

  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  static std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
  }

  static std::string read(const BodyFile& f, std::uint64_t offset, std::size_t len) {
    std::string out(len, '\0');
    auto n = f.read_at(offset, reinterpret_cast<std::uint8_t*>(out.data()), len);
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
  }

  fs::path dir_;
};

TEST_F(BodyFileTest, ReadsBackWhileWritingAndPlacesTheWholeBodyOverAStaleFile) {
  fs::path dest = dir_ / "deep" / "song.flac";
  BodyFile f(dest);
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(f.append(bytes("first ")));
  EXPECT_EQ(read(f, 0, 100), "first ");
  ASSERT_TRUE(f.append(bytes("second")));
  EXPECT_EQ(read(f, 6, 3), "sec");
  // Nothing carries a name before the body is complete.
  EXPECT_TRUE(names(dir_ / "deep").empty());

  std::ofstream(dest) << "stale bytes";
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(contents(dest), "first second");
  EXPECT_EQ(names(dir_ / "deep"), std::vector<std::string>{"song.flac"});
  // Still readable after it got its name: the decoder may be mid-song.
  EXPECT_EQ(read(f, 0, 5), "first");
}

TEST_F(BodyFileTest, ADiscardedBodyIsNeverPlaced) {
  fs::path dest = dir_ / "song.flac";
  {
    BodyFile f(dest);
    ASSERT_TRUE(f.append(bytes("body")));
    f.discard();
    EXPECT_FALSE(f.commit());
  }
  EXPECT_TRUE(names(dir_).empty());
}

TEST_F(BodyFileTest, AFolderThatCannotBeMadeStillPlaysButCachesNothing) {
  // The destination's folder would have to be made inside a plain file.
  std::ofstream(dir_ / "plain") << "x";
  for (fs::path dest : {dir_ / "plain" / "song.flac", fs::path()}) {
    BodyFile f(dest);
    ASSERT_TRUE(f.ok()) << dest;
    ASSERT_TRUE(f.append(bytes("audio")));
    EXPECT_EQ(read(f, 0, 5), "audio") << dest;
    EXPECT_FALSE(f.commit()) << dest;
  }
  EXPECT_EQ(names(dir_), std::vector<std::string>{"plain"});
}

}  // namespace
