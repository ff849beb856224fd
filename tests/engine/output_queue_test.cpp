// The output queue's own rules, driven by pulling from the test thread
// instead of a device.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "audio/output_queue.hpp"

namespace orvalin::audio {
namespace {

// A constant signal of a given number of frames.
class ConstantSource final : public Source {
 public:
  ConstantSource(std::size_t frames, float value) : left_(frames), value_(value) {}
  std::size_t read(float* out, std::size_t frames) override {
    std::size_t n = std::min(frames, left_);
    std::fill(out, out + n * kOutputChannels, value_);
    left_ -= n;
    done_ += n;
    return n;
  }
  Millis position() const override { return Millis{std::int64_t(done_) * 1000 / kOutputRate}; }

 private:
  std::size_t left_;
  std::atomic<std::size_t> done_{0};
  float value_;
};

TEST(OutputQueue, PlaysSourcesInOrderAndRunsMarkersWhenReached) {
  OutputQueue q;
  std::vector<int> order;
  q.append(std::make_shared<ConstantSource>(100, 0.5f));
  q.append(std::make_shared<EmptyCallbackSource>([&] { order.push_back(1); }));
  q.append(std::make_shared<ConstantSource>(100, 0.25f));
  q.append(std::make_shared<EmptyCallbackSource>([&] { order.push_back(2); }));
  EXPECT_EQ(q.length(), 4u);

  std::vector<float> buf(64 * kOutputChannels);
  q.set_volume(0.5f);
  ASSERT_EQ(q.pull(buf.data(), 64, nullptr), 64u);
  EXPECT_FLOAT_EQ(buf[0], 0.25f);  // volume is a linear gain
  ASSERT_EQ(q.pull(buf.data(), 64, nullptr), 36u);
  EXPECT_TRUE(order.empty());
  ASSERT_EQ(q.pull(buf.data(), 64, nullptr), 64u);  // crosses the first marker
  EXPECT_EQ(order, std::vector<int>{1});
  EXPECT_FLOAT_EQ(buf[0], 0.125f);
  ASSERT_EQ(q.pull(buf.data(), 64, nullptr), 36u);
  EXPECT_EQ(q.length(), 2u);  // a source finishes when a read finds it empty

  // The next pull runs the last marker and then waits for more: close ends it.
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    q.close();
  });
  std::atomic<int> idle_calls{0};
  EXPECT_EQ(q.pull(buf.data(), 64, [&] { ++idle_calls; }), 0u);
  closer.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(q.length(), 0u);
  EXPECT_GE(idle_calls.load(), 1);
}

TEST(OutputQueue, StopDropsSourcesWithoutRunningMarkersAndKeepsPlaying) {
  OutputQueue q;
  bool ran = false;
  q.append(std::make_shared<ConstantSource>(1000, 0.5f));
  q.append(std::make_shared<EmptyCallbackSource>([&] { ran = true; }));
  q.stop();
  EXPECT_EQ(q.length(), 0u);
  EXPECT_FALSE(q.is_paused());
  q.append(std::make_shared<ConstantSource>(10, 0.5f));
  std::vector<float> buf(64 * kOutputChannels);
  EXPECT_EQ(q.pull(buf.data(), 64, nullptr), 10u);
  EXPECT_FALSE(ran);
}

TEST(OutputQueue, ClearDropsAndPauses) {
  OutputQueue q;
  q.append(std::make_shared<ConstantSource>(1000, 0.5f));
  q.clear();
  EXPECT_EQ(q.length(), 0u);
  EXPECT_TRUE(q.is_paused());
}

TEST(OutputQueue, PausedQueueHoldsItsPosition) {
  OutputQueue q;
  q.append(std::make_shared<ConstantSource>(44100, 0.5f));
  std::vector<float> buf(4410 * kOutputChannels);
  ASSERT_EQ(q.pull(buf.data(), 4410, nullptr), 4410u);
  EXPECT_EQ(q.position().count(), 100);
  q.pause();
  std::atomic<bool> pulled{false};
  std::thread puller([&] {
    q.pull(buf.data(), 4410, nullptr);
    pulled = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(pulled.load());
  EXPECT_EQ(q.position().count(), 100);
  q.resume();
  puller.join();
  EXPECT_EQ(q.position().count(), 200);
  // What is written but not yet heard does not count as played.
  q.report_output_delay(4410 / 2);
  EXPECT_EQ(q.position().count(), 150);
}

}  // namespace
}  // namespace orvalin::audio
