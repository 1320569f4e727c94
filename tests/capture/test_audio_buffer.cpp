#include <atomic>

#include <gtest/gtest.h>

#include "capture/audio_buffer.h"
#include "support/fake_audio_backend.h"

namespace quillane {
namespace {

using testing::FakeAudioBackend;

TEST(FakeAudioBackend, DeliversBlocksOfAKnownPeakToStartedStreams) {
    auto backend = std::make_shared<FakeAudioBackend>();
    auto session = backend->open_session();
    std::atomic<float> peak{0};
    std::atomic<std::size_t> frames{0};
    auto stream = session->open_input({AudioDeviceRef{1}, 1, 44100, 256}, [&](const float* s, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) peak = std::max(peak.load(), s[i] < 0 ? -s[i] : s[i]);
        frames += n;
    });
    EXPECT_FALSE(backend->last_input()->deliver(256, 0.5f));  // not started yet
    stream->start();
    ASSERT_TRUE(backend->last_input()->deliver(256, 0.5f));
    EXPECT_EQ(frames.load(), 256u);
    EXPECT_FLOAT_EQ(peak.load(), 0.5f);
    stream->close();
    EXPECT_FALSE(backend->last_input()->deliver(256, 0.5f));

    backend->auto_feed(0.25f);
    std::atomic<std::size_t> fed{0};
    auto fed_stream =
        session->open_input({std::nullopt, 2, 48000, 1024}, [&](const float*, std::size_t n) { fed += n; });
    fed_stream->start();
    auto feeder = backend->last_input();
    EXPECT_EQ(feeder->device.name, "Headset Microphone");
    while (feeder->delivered() < 2) std::this_thread::yield();
    fed_stream.reset();
    EXPECT_TRUE(feeder->closed());
    EXPECT_GE(fed.load(), 2048u);
}

}  // namespace
}  // namespace quillane
