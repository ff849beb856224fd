// The Player on a real-time device (the test run's PulseAudio null sink):
// answers, event order and timing of the operations the page uses.
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "audio/devices.hpp"
#include "core/task_pool.hpp"
#include "player/player.hpp"
#include "recording_emitter.hpp"

namespace orvalin::player {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using test::fixture;
using test::RecordingEmitter;

// The id is built from the file name, so current_audio_id() shows which call last made a track
// current. refer_duration stays unset, so no recorded length helps out unless a test sets one
// itself.
PlayWithFile track(const std::string& name, float volume = 1.0f) {
  return {fixture(name), "id-" + name, volume, std::nullopt};
}

// Each test gets its own emitter, pool and Player, so no event or track carries over from one test
// to the next.
class PlayerOnDevice : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so player_ may stay null here without
    // being used. Only the presence of the variable is checked; whether the device opens is
    // asserted below.
    if (!std::getenv("PULSE_SERVER"))
      GTEST_SKIP() << "no sound server for this run (scripts/test.sh starts one)";
    player_ = std::make_unique<Player>(emitter_, tasks_);
    ASSERT_TRUE(player_->cur_device().has_value()) << "the default device did not open";
  }

  // The order of these members matters: they are destroyed in reverse, so the Player goes first,
  // while the pool and the emitter it was built with still exist.
  std::shared_ptr<RecordingEmitter> emitter_ = std::make_shared<RecordingEmitter>();
  core::TaskPool tasks_{2};
  std::unique_ptr<Player> player_;
};

TEST_F(PlayerOnDevice, PlayWithFileAnnouncesTrackReportsBufferAndEndsOnce) {
  EXPECT_EQ(player_->status(), (PlayerResponse{PlayStatus::STOP, "success"}));
  auto started = test::Clock::now();
  ActionResult r = player_->play_with_file(track("sine.flac"));
  auto took = test::Clock::now() - started;
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.response, (PlayerResponse{PlayStatus::PLAYING, "success"}));
  // The call blocks for over a second: its 101 buffer reports are already recorded when it
  // returns. 1010 ms comes to 10 ms for each of them.
  EXPECT_GE(took, 1010ms);
  EXPECT_EQ(player_->current_audio_id(), "id-sine.flac");

  auto events = emitter_->events();
  // A lower bound, because time reports may be mixed in. With those filtered out the count is
  // exact: three opening events plus 101 buffer reports make 104.
  ASSERT_GE(events.size(), 104u);
  std::vector<std::string> names;
  for (auto& e : events)
    if (e.name != "ontimeupdate") names.push_back(e.name);
  ASSERT_EQ(names.size(), 104u);
  EXPECT_EQ(names[0], "onmetadata");
  EXPECT_EQ(names[1], "onstart");
  EXPECT_EQ(names[2], "onstatuschange");
  EXPECT_NEAR(events[0].payload["total_duration"].get<double>(), 3000, 60);
  auto onstart = emitter_->named("onstart");
  EXPECT_EQ(onstart[0].payload, json("onstart"));
  EXPECT_EQ(emitter_->named("onstatuschange")[0].payload, json("PLAYING"));
  auto buffer = emitter_->named("onbuffer");
  ASSERT_EQ(buffer.size(), 101u);
  // The reports run from 0 to 1 in hundredths with both ends included, which is why there are 101
  // and not 100.
  for (std::size_t k = 0; k < buffer.size(); ++k)
    EXPECT_NEAR(buffer[k].payload.get<double>(), k / 100.0, 1e-6);
  // The text is pinned as well as the value: a whole number must still be written as "0.0", and
  // 0.01 must not show the long tail that a float widened to double would give.
  EXPECT_EQ(buffer.front().payload.dump(), "0.0");
  EXPECT_EQ(buffer[1].payload.dump(), "0.01");
  EXPECT_EQ(buffer.back().payload.dump(), "1.0");
  // About one second of the three has been played, so the full buffer report must not be taken for
  // the end of the track.
  EXPECT_EQ(player_->status().play_status, PlayStatus::PLAYING);

  ASSERT_TRUE(emitter_->wait_for("onended", 1, 5s));
  auto ended_at = test::Clock::now();
  EXPECT_EQ(emitter_->named("onended")[0].payload, json("onended"));
  EXPECT_EQ(player_->status(), (PlayerResponse{PlayStatus::STOP, "success"}));

  // Reports came every 500 ms, moved forward, and stopped with the end.
  auto updates = emitter_->named("ontimeupdate");
  // Three seconds at one report every 500 ms gives about six; asking for four leaves room for a
  // slow start.
  ASSERT_GE(updates.size(), 4u);
  for (std::size_t i = 1; i < updates.size(); ++i) {
    auto gap = updates[i].at - updates[i - 1].at;
    EXPECT_GT(gap, 450ms);
    EXPECT_LT(gap, 650ms);
    // Equal positions are accepted, only a step backwards fails.
    EXPECT_GE(updates[i].payload["current_duration"].get<std::int64_t>(),
              updates[i - 1].payload["current_duration"].get<std::int64_t>());
    EXPECT_NEAR(updates[i].payload["total_duration"].get<double>(), 3000, 60);
  }
  // Longer than two report periods, so a stream that outlived the track would show up at least
  // twice. The 100 ms below forgives a report already on its way when the end was noticed.
  std::this_thread::sleep_for(1200ms);
  for (auto& u : emitter_->named("ontimeupdate")) EXPECT_LT(u.at, ended_at + 100ms);
  EXPECT_EQ(emitter_->named("onended").size(), 1u);
}

TEST_F(PlayerOnDevice, PauseResumeAndResetWalkThroughTheStatuses) {
  // This fixture lasts eight seconds, so the track cannot end by itself during the pause and
  // resume checks.
  ASSERT_TRUE(player_->play_with_file(track("long.flac")).ok);
  EXPECT_EQ(player_->status().play_status, PlayStatus::PLAYING);

  // Clearing before each action makes the first recorded event the one caused by that action.
  emitter_->clear();
  player_->paly_or_pause();
  EXPECT_EQ(player_->status(), (PlayerResponse{PlayStatus::PAUSE, "success"}));
  ASSERT_TRUE(emitter_->wait_for("ontimeupdate", 4, 3s));
  auto events = emitter_->events();
  EXPECT_EQ(events[0].name, "onstatuschange");
  // Pausing and resuming send an object with a status and an empty message, while starting and
  // resetting a track send the bare status string under the same event name. A listener has to
  // accept both shapes.
  EXPECT_EQ(events[0].payload, (json{{"play_status", "PAUSE"}, {"msg", ""}}));
  // Reports go on while paused; the position holds (the first one may still
  // see the output buffer draining).
  auto updates = emitter_->named("ontimeupdate");
  for (std::size_t i = 2; i < updates.size(); ++i)
    EXPECT_EQ(updates[i].payload["current_duration"], updates[1].payload["current_duration"]);

  emitter_->clear();
  player_->paly_or_pause();
  // The event must be recorded before the call returns, as nothing waits for it here. If there is
  // none, at() throws and the test fails instead of reading past the end.
  EXPECT_EQ(emitter_->events().at(0).payload, (json{{"play_status", "PLAYING"}, {"msg", ""}}));
  EXPECT_EQ(player_->status().play_status, PlayStatus::PLAYING);

  emitter_->clear();
  ActionResult r = player_->reset();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(player_->current_audio_id(), std::nullopt);
  EXPECT_EQ(player_->status(), (PlayerResponse{PlayStatus::STOP, "success"}));
  // The next play takes over a second: the reset track's end or a report
  // stream still running would be heard meanwhile (one report may have been on
  // its way).
  ASSERT_TRUE(player_->play_with_file(track("short.wav")).ok);
  auto after = emitter_->events();
  ASSERT_GE(after.size(), 1u);
  EXPECT_EQ(after[0].name, "onstatuschange");
  EXPECT_EQ(after[0].payload, json("STOP"));
  std::size_t reports = 0;
  // Only what came before the next track's metadata belongs to the reset one; later time reports
  // are the new track's own.
  for (auto& e : after) {
    if (e.name == "onmetadata") break;  // the next track
    EXPECT_NE(e.name, "onended");
    reports += e.name == "ontimeupdate";
  }
  EXPECT_LE(reports, 1u);
  EXPECT_TRUE(player_->reset().ok);
}

TEST_F(PlayerOnDevice, ResetOfAnEmptyQueueIsSilentButResumesAndClearsTheTrack) {
  ASSERT_TRUE(player_->play_with_file(track("short.wav")).ok);
  ASSERT_TRUE(emitter_->wait_for("onended", 1, 4s));
  // The same call toggles both ways, and it pauses even when nothing is queued. Without this step
  // the check that reset resumes would prove nothing.
  player_->paly_or_pause();  // pause the now empty queue
  emitter_->clear();
  EXPECT_TRUE(player_->reset().ok);
  EXPECT_EQ(player_->current_audio_id(), std::nullopt);
  // Unlike the reset of a playing track, which announces STOP, this one has no status change to
  // tell.
  EXPECT_TRUE(emitter_->events().empty());
  // Resumed: the next track plays without a separate resume.
  ASSERT_TRUE(player_->play_with_file(track("sine.flac")).ok);
  EXPECT_EQ(player_->status().play_status, PlayStatus::PLAYING);
  EXPECT_TRUE(emitter_->wait_for("onended", 1, 4s));
}

TEST_F(PlayerOnDevice, SecondTrackWithoutResetKeepsOneReportStreamWithTheNewTotal) {
  ASSERT_TRUE(player_->play_with_file(track("long.flac")).ok);
  ASSERT_TRUE(emitter_->wait_for("ontimeupdate", 3, 3s));
  ASSERT_TRUE(player_->play_with_file(track("sine.flac")).ok);
  EXPECT_EQ(emitter_->named("onstart").size(), 2u);
  // Counted after the second play has returned, so the three further reports awaited next were all
  // made with the new track in place.
  std::size_t before = emitter_->named("ontimeupdate").size();
  ASSERT_TRUE(emitter_->wait_for("ontimeupdate", before + 3, 3s));
  // Nothing was cleared since the first track, so the gaps checked below also span the change from
  // one track to the other, where a second stream would begin.
  auto updates = emitter_->named("ontimeupdate");
  EXPECT_NEAR(updates.back().payload["total_duration"].get<double>(), 3000, 60);
  // One stream: no two reports closer than a period.
  for (std::size_t i = 1; i < updates.size(); ++i) EXPECT_GT(updates[i].at - updates[i - 1].at, 400ms);
  EXPECT_TRUE(player_->reset().ok);
}

TEST_F(PlayerOnDevice, UnknownLengthFallsBackToTheRecordThenToOneHourOneMinute) {
  PlayWithFile with_refer = track("nolength.flac");
  // The record's length is in seconds and the event's in milliseconds: 215 becomes 215000. Without
  // a record the fallback is 61 minutes, 61 * 60 * 1000 = 3660000.
  with_refer.refer_duration = 215;
  ASSERT_TRUE(player_->play_with_file(with_refer).ok);
  EXPECT_TRUE(player_->reset().ok);
  ASSERT_TRUE(player_->play_with_file(track("nolength.flac")).ok);
  EXPECT_TRUE(player_->reset().ok);
  auto metadata = emitter_->named("onmetadata");
  ASSERT_EQ(metadata.size(), 2u);
  EXPECT_EQ(metadata[0].payload, (json{{"total_duration", 215000}}));
  EXPECT_EQ(metadata[1].payload, (json{{"total_duration", 3660000}}));
}

TEST_F(PlayerOnDevice, SeekMovesTheReportedPosition) {
  ASSERT_TRUE(player_->play_with_file(track("long.flac")).ok);
  player_->seek(5000);
  std::size_t before = emitter_->named("ontimeupdate").size();
  ASSERT_TRUE(emitter_->wait_for("ontimeupdate", before + 2, 2s));
  auto last = emitter_->named("ontimeupdate").back().payload["current_duration"].get<std::int64_t>();
  // Two reports after the seek put the position at up to about 6000 ms. The lower bound sits below
  // the target because sound written but not yet heard does not count as played.
  EXPECT_GE(last, 4800);
  EXPECT_LT(last, 6500);
  EXPECT_TRUE(player_->reset().ok);
}

TEST_F(PlayerOnDevice, FailedPlaysAnswerAndLeaveThePlayerUsable) {
  ActionResult missing = player_->play_with_file(track("missing.mp3"));
  EXPECT_FALSE(missing.ok);
  // A path that cannot be opened gets its own message, apart from the one for files that open but
  // do not decode.
  EXPECT_EQ(missing.response, (PlayerResponse{PlayStatus::ERR, "file not found"}));

  for (const char* bad : {"random.mp3", "truncated.m4a", "raw.pcm"}) {
    ActionResult r = player_->play_with_file(track(bad));
    EXPECT_FALSE(r.ok) << bad;
    EXPECT_EQ(r.response, (PlayerResponse{PlayStatus::ERR, "解码失败"})) << bad;
    // The track becomes current before it is decoded, so its id stays even though the play failed.
    EXPECT_EQ(player_->current_audio_id(), "id-" + std::string(bad));
  }
  // Failures are told by the answer alone: no event goes out, and the status afterwards is STOP,
  // not ERR.
  EXPECT_TRUE(emitter_->events().empty());
  EXPECT_EQ(player_->status().play_status, PlayStatus::STOP);
  EXPECT_TRUE(player_->play_with_file(track("short.wav")).ok);
  EXPECT_TRUE(emitter_->wait_for("onended", 1, 4s));
}

TEST_F(PlayerOnDevice, ChangingDeviceStopsTheTrackAndAnUnknownNameLeavesNone) {
  ASSERT_TRUE(player_->play_with_file(track("long.flac")).ok);
  emitter_->clear();
  player_->change_dev("pulse");
  EXPECT_EQ(player_->cur_device(), "pulse");
  EXPECT_EQ(player_->status(), (PlayerResponse{PlayStatus::STOP, "success"}));
  // Time for more than two report periods, so that a report stream or an end event left over from
  // the dropped track would be caught. One report may already have been on its way.
  std::this_thread::sleep_for(1200ms);
  auto events = emitter_->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].name, "ondevicechange");
  EXPECT_EQ(events[0].payload, json(0));
  EXPECT_TRUE(emitter_->named("onended").empty());
  EXPECT_LE(emitter_->named("ontimeupdate").size(), 1u);

  emitter_->clear();
  player_->change_dev("orvalin-no-such-device");
  // The old device is given up even though the new one cannot be opened; there is no falling back
  // to the previous name.
  EXPECT_EQ(player_->cur_device(), std::nullopt);
  EXPECT_EQ(player_->status(), (PlayerResponse{PlayStatus::ERR, "未找到可用的音频设备"}));
  EXPECT_TRUE(emitter_->events().empty());

  // A Player without a device is not stuck: naming one that opens brings it back, with the usual
  // event.
  player_->change_dev("default");
  EXPECT_EQ(player_->cur_device(), "default");
  EXPECT_EQ(emitter_->events().at(0).name, "ondevicechange");
  ASSERT_TRUE(player_->play_with_file(track("short.wav")).ok);
  EXPECT_TRUE(emitter_->wait_for("onended", 1, 4s));
}

// Does not use the fixture, so it also runs where there is no sound server.
TEST(PlayerWithoutDevice, AnswersNoDeviceAndStaysQuiet) {
  auto emitter = std::make_shared<RecordingEmitter>();
  core::TaskPool tasks{1};
  Player player(emitter, tasks, "orvalin-no-such-device");
  const PlayerResponse no_device{PlayStatus::ERR, "未找到可用的音频设备"};

  EXPECT_EQ(player.cur_device(), std::nullopt);
  EXPECT_EQ(player.status(), no_device);
  // Here the missing device is reported as PENDING, while every other answer in this test carries
  // ERR with the same message.
  EXPECT_EQ(player.pre_play(0.5f), (PlayerResponse{PlayStatus::PENDING, "未找到可用的音频设备"}));
  ActionResult play = player.play_with_file(track("sine.flac"));
  EXPECT_FALSE(play.ok);
  EXPECT_EQ(play.response, no_device);
  EXPECT_EQ(player.current_audio_id(), std::nullopt);  // refused before the track became current
  ActionResult stream = player.play_with_stream({"http://127.0.0.1:9/a", "/tmp/x", {}, 1, "s", 1.0f, {}});
  EXPECT_FALSE(stream.ok);
  EXPECT_EQ(stream.response, no_device);

  ActionResult reset = player.reset();
  EXPECT_FALSE(reset.ok);
  EXPECT_EQ(reset.response, no_device);
  // These calls give no answer to check; they must simply do nothing, without failing or emitting
  // an event.
  player.paly_or_pause();
  player.seek(1000);
  player.set_volume(0.0f);
  // Longer than one 500 ms report period, so a report stream started without a device would be
  // noticed.
  std::this_thread::sleep_for(600ms);
  EXPECT_TRUE(emitter->events().empty());
}

}  // namespace
}  // namespace orvalin::player
