// The process loopback buffer over scripted packet sources: the platform rule, readiness and
// failures, silent packets, a 6-channel 44.1 kHz mix format, the 65-second bound whatever the
// packet size, and blocks of an earlier format never read as the current one.
#include "capture/process_audio_buffer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace quillane {
namespace {

using namespace std::chrono_literals;

// Packets handed to the capture thread one batch per read; the test waits until they are taken.
class ScriptedSource : public AudioPacketSource {
public:
    explicit ScriptedSource(AudioFormat format, std::string failure = {})
        : format_(format), failure_(std::move(failure)) {}
    AudioFormat open(std::uint32_t) override {
        if (!failure_.empty()) throw std::runtime_error(failure_);
        return format_;
    }
    std::vector<AudioPacket> read_packets(std::chrono::milliseconds limit) override {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, limit, [this] { return !batches_.empty(); });
        std::vector<AudioPacket> batch;
        if (!batches_.empty()) {
            batch = std::move(batches_.front());
            batches_.pop_front();
            ++taken_;
        }
        cv_.notify_all();
        return batch;
    }
    void close() override {}

    // Queues a batch and waits until the capture thread has taken and stored it.
    void deliver(std::vector<AudioPacket> batch) {
        std::unique_lock lock(mutex_);
        batches_.push_back(std::move(batch));
        const int want = taken_ + static_cast<int>(batches_.size());
        cv_.notify_all();
        cv_.wait(lock, [&] { return taken_ >= want; });
        // One more empty round: the batch taken is stored before the next read begins.
        batches_.push_back({});
        cv_.notify_all();
        cv_.wait(lock, [&] { return taken_ >= want + 1; });
    }

private:
    AudioFormat format_;
    std::string failure_;
    std::mutex mutex_;  // guards batches_ and taken_
    std::condition_variable cv_;
    std::deque<std::vector<AudioPacket>> batches_;
    int taken_ = 0;
};

AudioPacket packet(int frames, int channels, float value) {
    return {std::vector<float>(static_cast<std::size_t>(frames * channels), value), frames, false};
}

TEST(ProcessLoopback, SupportedFromBuild19041OnWindowsOnly) {
    EXPECT_FALSE(process_loopback_supported(true, 19040, true));
    EXPECT_TRUE(process_loopback_supported(true, 19041, true));
    EXPECT_FALSE(process_loopback_supported(true, 22631, false));
    EXPECT_FALSE(process_loopback_supported(false, 22631, true));
    EXPECT_FALSE(process_audio_is_supported());
    EXPECT_THROW(ProcessAudioBuffer(7, nullptr), std::runtime_error);
}

TEST(ProcessAudioBuffer, AFailedStartRaisesAtOnceAndCountsAsRunning) {
    auto* source = new ScriptedSource({48000, 2}, "Process loopback activation failed: 0x88890008");
    ProcessAudioBuffer buffer(4242, std::unique_ptr<AudioPacketSource>(source));
    buffer.start();
    try {
        buffer.wait_ready(std::chrono::hours(1));  // returns at the failure, not the time-out
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Process loopback activation failed: 0x88890008");
    }
    buffer.start();  // still counts as running: nothing happens
    EXPECT_THROW(buffer.wait_ready(0ms), std::runtime_error);
    buffer.stop();
}

TEST(ProcessAudioBuffer, TheMixFormatSilentPacketsAndInclusiveWindows) {
    double clock = 10.0;
    auto* source = new ScriptedSource({44100, 6});
    ProcessAudioBuffer buffer(9, std::unique_ptr<AudioPacketSource>(source), 48000, 2, [&clock] { return clock; });
    EXPECT_EQ(buffer.channels(), 2);
    buffer.start();
    EXPECT_TRUE(buffer.wait_ready(std::chrono::hours(1)));
    EXPECT_EQ(buffer.channels(), 6);
    EXPECT_EQ(buffer.sample_rate(), 44100);
    EXPECT_FALSE(buffer.snapshot(0, 100));  // nothing played yet

    source->deliver({packet(441, 6, 0.25f), {{}, 100, true}});
    clock = 11.0;
    source->deliver({packet(10, 6, 0.5f)});
    auto all = buffer.snapshot(10.0, 11.0);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->channels, 6);
    EXPECT_EQ(all->sample_rate, 44100);
    EXPECT_EQ(all->frames(), 551u);
    EXPECT_EQ(all->samples[441 * 6], 0.0f);  // the silent packet
    EXPECT_EQ(all->samples.back(), 0.5f);
    EXPECT_EQ(buffer.snapshot(10.5, 11.0)->frames(), 10u);
    buffer.switch_device("Speakers");
    buffer.clear();
    EXPECT_FALSE(buffer.snapshot(0, 100));
    buffer.stop();
}

TEST(ProcessAudioBuffer, SixtyFiveSecondsAreKeptWhateverThePacketSize) {
    double clock = 0;
    auto* source = new ScriptedSource({8000, 2});  // a low rate keeps the test's copies small
    ProcessAudioBuffer buffer(9, std::unique_ptr<AudioPacketSource>(source), 48000, 2, [&clock] { return clock; });
    buffer.start();
    ASSERT_TRUE(buffer.wait_ready(std::chrono::hours(1)));
    // 70 s in one-second batches of packets of 80, then 800, then 8,000 frames.
    for (int second = 0; second < 70; ++second) {
        clock = second;
        const int size = second < 20 ? 80 : second < 40 ? 800 : 8000;
        std::vector<AudioPacket> batch;
        for (int n = 0; n < 8000 / size; ++n) batch.push_back(packet(size, 2, static_cast<float>(second) / 100));
        source->deliver(std::move(batch));
    }
    const auto window = buffer.snapshot(10.0, 69.0);  // both ends included: 60 blocks of a second
    ASSERT_TRUE(window);
    EXPECT_EQ(window->frames(), 60u * 8000);
    EXPECT_EQ(buffer.snapshot(0, 100)->frames(), 65u * 8000);
    buffer.stop();
}

}  // namespace
}  // namespace quillane
