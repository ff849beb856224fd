// Tags read from generated files: each container and tag version, embedded covers
// and lyrics, legacy encodings, and files that are damaged, enormous or not files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tags/tag_reader.hpp"

namespace orvalin::tags {
namespace {

namespace fs = std::filesystem;

fs::path fixture(const std::string& name) {
  const char* dir = std::getenv("ORVALIN_TAG_FIXTURES");
  return fs::path(dir ? dir : "fixtures") / name;
}

class TagReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    covers_dir_ = fs::temp_directory_path() / ("orvalin-covers-" + std::to_string(::getpid()) + "-" +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(covers_dir_);
  }
  void TearDown() override { fs::remove_all(covers_dir_); }

  FileTags read(const std::string& name) {
    return read_file_tags(fixture(name).string(), CoverStore{covers_dir_});
  }

  std::vector<fs::path> cached_covers() {
    std::vector<fs::path> files;
    if (fs::exists(covers_dir_))
      for (const auto& e : fs::directory_iterator(covers_dir_)) files.push_back(e.path());
    return files;
  }

  fs::path covers_dir_;
};

struct Expected {
  const char* file;
  std::optional<std::string> title;
  std::vector<std::string> artists;
  std::optional<std::string> album;
  std::optional<std::uint32_t> track;
  std::optional<std::uint32_t> year;
  const char* cover_ext;     // nullptr: no cover
  const char* lyrics_start;  // nullptr: no lyrics
};

TEST_F(TagReaderTest, ReadsEveryContainer) {
  const Expected cases[] = {
      {"v23.mp3", "晴天", {"周杰伦"}, "叶惠美", 3, 2003, ".jpg", nullptr},
      {"v24.mp3", "晴天", {"周杰伦"}, "叶惠美", 3, 2003, ".jpg", nullptr},
      {"tagged.flac", "Blue in Green", {"Miles Davis"}, "Kind of Blue", 3, 1959, ".png", "[00:01.00]so blue"},
      {"tagged.m4a", "夜曲", {"周杰伦"}, "十一月的萧邦", 1, 2005, ".jpg", "[00:01.00]一群嗜血的蚂蚁"},
      {"uslt.mp3",
       "稻香",
       {"周杰伦"},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       nullptr,
       "[00:01.00]对这个世界如果你有太多的抱怨\n[00:05.00]跌倒了"},
      {"gbk_v2.mp3", "七里香", {"周杰伦"}, "七里香", 1, std::nullopt, nullptr, nullptr},
      {"gbk_v1.mp3", "东风破", {"周杰伦"}, "叶惠美", std::nullopt, 2003, nullptr, nullptr},
      {"latin1_v1.mp3",
       "Kickstart My Heart",
       {"Mötley Crüe"},
       "Dr. Feelgood",
       std::nullopt,
       1989,
       nullptr,
       nullptr},
      {"notag.mp3", std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt, nullptr, nullptr},
      {"notag.wav", std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto t = read(c.file);
    EXPECT_FALSE(t.error) << *t.error;
    EXPECT_EQ(t.title, c.title);
    EXPECT_EQ(t.artists, c.artists);
    EXPECT_EQ(t.album, c.album);
    EXPECT_EQ(t.track, c.track);
    EXPECT_EQ(t.year, c.year);
    // Every fixture is two seconds of tone; mp3 and aac add a frame or two.
    ASSERT_TRUE(t.duration_ms);
    EXPECT_NEAR(static_cast<double>(*t.duration_ms), 2000.0, 100.0);
    if (c.cover_ext) {
      ASSERT_TRUE(t.cover);
      fs::path cover(*t.cover);
      EXPECT_EQ(cover.parent_path(), covers_dir_);
      EXPECT_EQ(cover.extension(), c.cover_ext);
      EXPECT_EQ(cover.stem().string().size(), 64u);  // SHA-256 in hex
      EXPECT_GT(fs::file_size(cover), 0u);
    } else {
      EXPECT_FALSE(t.cover);
    }
    if (c.lyrics_start) {
      ASSERT_TRUE(t.lyrics);
      EXPECT_EQ(t.lyrics->rfind(c.lyrics_start, 0), 0u) << *t.lyrics;
    } else {
      EXPECT_FALSE(t.lyrics);
    }
  }
}

TEST_F(TagReaderTest, AlbumArtistIsItsOwnField) {
  EXPECT_EQ(read("v23.mp3").album_artist, "周杰伦");
  EXPECT_FALSE(read("tagged.flac").album_artist);
}

TEST_F(TagReaderTest, OneCachedFilePerDistinctPicture) {
  auto a = read("v23.mp3"), b = read("same_cover.mp3"), c = read("tagged.flac");
  ASSERT_TRUE(a.cover && b.cover && c.cover);
  EXPECT_EQ(*a.cover, *b.cover);
  EXPECT_NE(*a.cover, *c.cover);
  EXPECT_EQ(cached_covers().size(), 2u);
  // A second read finds the file and leaves it as it was.
  auto before = fs::last_write_time(*a.cover);
  EXPECT_EQ(read("v23.mp3").cover, a.cover);
  EXPECT_EQ(fs::last_write_time(*a.cover), before);
}

TEST_F(TagReaderTest, PicturesThatAreNotCoversAreLeftOut) {
  // 50 MB behind a JPEG signature, and an HTML page in a picture frame: the songs
  // keep their titles, nothing reaches the cover cache.
  for (const char* file : {"big_cover.mp3", "html_cover.mp3"}) {
    SCOPED_TRACE(file);
    auto t = read(file);
    EXPECT_FALSE(t.error);
    EXPECT_TRUE(t.title);
    EXPECT_FALSE(t.cover);
  }
  EXPECT_TRUE(cached_covers().empty());
}

TEST_F(TagReaderTest, DamagedFilesAnswerWithoutCrashing) {
  // Each must come back, with an error or with what could be read.
  for (const char* file : {"cut_header.mp3", "cut_picture.mp3", "cut.flac", "cut.m4a", "noise.mp3",
                           "oversized_tag.mp3", "empty.flac", "text.m4a"}) {
    SCOPED_TRACE(file);
    auto t = read(file);
    EXPECT_EQ(t.path, fixture(file).string());
    EXPECT_FALSE(t.cover);
  }
  EXPECT_EQ(read("text.m4a").error, "unreadable");
  EXPECT_EQ(read("empty.flac").error, "unreadable");
}

TEST_F(TagReaderTest, ThingsThatAreNotFilesAreNotOpened) {
  // A FIFO would block the reader for good.
  for (std::string path : {fixture("fifo.mp3").string(), fixture("missing.mp3").string(),
                           fixture("").string(), std::string("/tmp/a\0b.mp3", 12)}) {
    auto t = read_file_tags(path, CoverStore{covers_dir_});
    EXPECT_EQ(t.error, "not a file") << path;
  }
}

TEST_F(TagReaderTest, ManyFilesAnswerInOrder) {
  auto answer = read_many(
      {fixture("v23.mp3").string(), fixture("missing.mp3").string(), fixture("tagged.flac").string()},
      covers_dir_.string());
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_EQ(answer[0]["title"], "晴天");
  EXPECT_EQ(answer[0]["artists"], nlohmann::ordered_json::array({"周杰伦"}));
  EXPECT_TRUE(answer[0]["error"].is_null());
  EXPECT_EQ(answer[1]["error"], "not a file");
  EXPECT_TRUE(answer[1]["title"].is_null());
  EXPECT_TRUE(answer[1]["artists"].is_array());
  EXPECT_EQ(answer[2]["year"], 1959);
  EXPECT_EQ(answer[2]["path"], fixture("tagged.flac").string());
  // Without a cover folder the pictures are skipped, the rest is read.
  auto bare = read_many({fixture("v23.mp3").string()}, "");
  EXPECT_TRUE(bare[0]["cover"].is_null());
  EXPECT_EQ(bare[0]["title"], "晴天");
}

}  // namespace
}  // namespace orvalin::tags
