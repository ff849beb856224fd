/*
 * Checks the plain functions between the page's reports and the desktop's media controls, with
 * fixed inputs and no bus or player. Reports are parsed into a PlayerState, and the other
 * functions derive a path, a mode, a target position or a title from it. Positions and lengths are
 * held in milliseconds, while offsets and positions asked for from outside are in microseconds, so
 * many cases sit right at the rounding or at the end of the song.
 */
#include <cstdint>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "mpris/media_controls.hpp"
#include "mpris/player_state.hpp"

namespace orvalin::mpris {
namespace {

using json = nlohmann::ordered_json;

// A state with a song loaded; its id must stay "local:abc", because the SetPosition test builds
// the matching path from it.
PlayerState playing(int64_t position_ms, int64_t length_ms) {
  PlayerState s;
  s.status = "PLAYING";
  s.track = Track{"local:abc", "Song", "Ann", "First", length_ms, ""};
  s.position_ms = position_ms;
  return s;
}

TEST(ParseState, ReportsFromThePageAreClampedAndJunkFallsBack) {
  auto s = parse_state(json::parse(R"({
    "status": "PAUSE", "playMode": "SHUFFLE", "volume": 3.5, "canGoNext": true, "seeked": true,
    "positionMs": 999999,
    "track": {"id": "u1:x", "title": "T", "artist": "A", "album": "B", "lengthMs": 1000.7,
              "artUrl": "file:///c/cover.jpg"}})"));
  EXPECT_EQ(s.status, "PAUSE");
  EXPECT_EQ(s.play_mode, "SHUFFLE");
  EXPECT_DOUBLE_EQ(s.volume, 1.0);
  EXPECT_TRUE(s.can_go_next);
  EXPECT_FALSE(s.can_go_previous);
  EXPECT_TRUE(s.seeked);
  ASSERT_TRUE(s.track);
  // The fraction is cut off, not rounded: 1000.7 becomes 1000. That length then caps the reported
  // position of 999999.
  EXPECT_EQ(s.track->length_ms, 1000);
  EXPECT_EQ(s.position_ms, 1000);  // never past the end of the song
  EXPECT_EQ(s.track->art_url, "file:///c/cover.jpg");

  // Every field mistyped or out of range: the defaults, no track.
  auto junk = parse_state(json::parse(R"({
    "status": "DESTROYED", "playMode": 7, "volume": -2, "positionMs": -5, "canGoNext": "yes",
    "track": {"id": "", "title": 1}})"));
  EXPECT_EQ(junk.status, "STOP");
  EXPECT_EQ(junk.play_mode, "LIST_LOOP");
  // A number out of range is moved to the nearest limit, here from -2 to 0, while a value of the
  // wrong type or an unknown word gives the default.
  EXPECT_DOUBLE_EQ(junk.volume, 0.0);
  EXPECT_FALSE(junk.can_go_next);
  // A track without an id counts as no track, whatever its other fields hold.
  EXPECT_FALSE(junk.track);
  EXPECT_EQ(junk.position_ms, 0);
  // A report that is not an object at all must be survived too.
  EXPECT_FALSE(parse_state(json::array()).track);

  // Only local files may be shown as cover art.
  auto remote = parse_state(json::parse(R"({"track": {"id": "a", "artUrl": "http://x/y.jpg"}})"));
  EXPECT_EQ(remote.track->art_url, "");
}

TEST(TrackObjectPath, EveryIdGivesAValidDistinctPath) {
  std::set<std::string> paths;
  // Three of these differ only in the character between "u12" and "ab". Replacing forbidden
  // characters by one fixed sign would merge them, and the set would end up with fewer than seven
  // paths.
  for (std::string id : {"local:0a1b", "u12:ab", "u12_ab", "u12/ab", "歌", "a b", "A"}) {
    auto path = track_object_path(id);
    EXPECT_TRUE(g_variant_is_object_path(path.c_str())) << path;
    paths.insert(path);
  }
  EXPECT_EQ(paths.size(), 7u);
  EXPECT_EQ(track_object_path(""), kNoTrack);
}

TEST(PlayModes, LoopStatusAndShuffleMapBothWays) {
  struct Case {
    const char* mode;
    const char* loop;
    bool shuffled;
  };
  // LIST_LOOP and SHUFFLE share the loop status "Playlist"; only the shuffle flag tells them
  // apart.
  for (auto c : {Case{"SINGLE_LOOP", "Track", false}, Case{"LIST_LOOP", "Playlist", false},
                 Case{"SHUFFLE", "Playlist", true}, Case{"RADIO", "None", false}}) {
    EXPECT_EQ(loop_status(c.mode), c.loop) << c.mode;
    EXPECT_EQ(shuffle(c.mode), c.shuffled) << c.mode;
    // Setting what is already shown changes nothing.
    EXPECT_FALSE(mode_for_loop_status(c.mode, c.loop)) << c.mode;
    EXPECT_FALSE(mode_for_shuffle(c.mode, c.shuffled)) << c.mode;
  }
  EXPECT_EQ(mode_for_loop_status("SHUFFLE", "Track"), "SINGLE_LOOP");
  EXPECT_EQ(mode_for_loop_status("RADIO", "Playlist"), "LIST_LOOP");
  EXPECT_EQ(mode_for_loop_status("LIST_LOOP", "None"), "RADIO");
  // An unknown loop status is ignored, with no mode chosen for it.
  EXPECT_FALSE(mode_for_loop_status("LIST_LOOP", "Forever"));
  EXPECT_EQ(mode_for_shuffle("RADIO", true), "SHUFFLE");
  // Turning shuffle off leads to LIST_LOOP; the mode in use before shuffle is not part of the
  // input.
  EXPECT_EQ(mode_for_shuffle("SHUFFLE", false), "LIST_LOOP");
}

TEST(Seek, RelativeOffsetsClampAtTheStartAndMoveOnPastTheEnd) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t position_ms, offset_us;
    std::optional<int64_t> target;  // nullopt: the next song
  };
  // With a 120000 ms song, 5000 + 115000 lands exactly on the end and is still a seek; one
  // millisecond more means the next song. An offset of 999 µs is less than a millisecond and moves
  // nothing. The two extreme offsets must not overflow when combined with the position.
  for (auto c : {Case{5000, 2'000'000, 7000}, Case{5000, -2'000'000, 3000}, Case{5000, -60'000'000, 0},
                 Case{5000, 115'000'000, 120000}, Case{5000, 115'001'000, std::nullopt},
                 Case{5000, kMax, std::nullopt}, Case{5000, kMin, 0}, Case{5000, 999, 5000}}) {
    EXPECT_EQ(seek_target_ms(c.position_ms, 120000, c.offset_us), c.target)
        << c.position_ms << " + " << c.offset_us;
  }
}

TEST(SetPosition, OnlyForThePlayingSongAndWithinIt) {
  auto s = playing(1000, 120000);
  auto path = track_object_path("local:abc");
  EXPECT_EQ(set_position_target_ms(s, path, 5'000'000), 5000);
  EXPECT_EQ(set_position_target_ms(s, path, 120'000'000), 120000);
  // Unlike a relative seek, a position past the end is refused and does not lead to the next song.
  EXPECT_FALSE(set_position_target_ms(s, path, 120'001'000));
  // Even one microsecond below zero is refused. Dividing first would turn -1 into 0 ms and let it
  // through.
  EXPECT_FALSE(set_position_target_ms(s, path, -1));
  EXPECT_FALSE(set_position_target_ms(s, track_object_path("local:other"), 5'000'000));
  EXPECT_FALSE(set_position_target_ms(s, kNoTrack, 5'000'000));
  // With no song loaded the path for "no track" must not count as a match, even for position 0.
  EXPECT_FALSE(set_position_target_ms(PlayerState{}, kNoTrack, 0));
}

TEST(Position, RunsOnWhilePlayingOnlyAndStopsAtTheEnd) {
  auto s = playing(1000, 3000);
  EXPECT_EQ(position_now_ms(s, 500), 1500);
  // 1000 + 60000 would be far past the end, so the length of 3000 is the answer.
  EXPECT_EQ(position_now_ms(s, 60000), 3000);
  s.status = "PAUSE";
  EXPECT_EQ(position_now_ms(s, 500), 1000);
  EXPECT_EQ(playback_status(s), "Paused");
  EXPECT_EQ(playback_status(PlayerState{}), "Stopped");
}

TEST(WindowTitle, TitleAndArtistWhileASongIsLoaded) {
  EXPECT_EQ(window_title(playing(0, 1), "Orvalin"), "Song - Ann");
  auto no_artist = playing(0, 1);
  no_artist.track->artist.clear();
  EXPECT_EQ(window_title(no_artist, "Orvalin"), "Song");
  EXPECT_EQ(window_title(PlayerState{}, "Orvalin"), "Orvalin");
}

}  // namespace
}  // namespace orvalin::mpris
