// The program's capture components for audio and webcam: system audio over the monitor device, the
// microphone, game-only audio over a packet source (its failure raised at once), and the webcam
// registered as the shared instance while the manager runs it.
#include <gtest/gtest.h>

#include <thread>

#include "capture/encode_first_pipeline.h"
#include "capture/process_audio_buffer.h"
#include "capture/webcam_capture.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "support/fake_audio_backend.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;
using testing::FakeAudioBackend;

// One class plays both kinds of source: with an empty failure text it opens as 44100 Hz with 6
// channels and then yields no packets, with any other text open throws it.
class SilentSource : public AudioPacketSource {
public:
    explicit SilentSource(std::string failure = {}) : failure_(std::move(failure)) {}
    AudioFormat open(std::uint32_t) override {
        if (!failure_.empty()) throw std::runtime_error(failure_);
        return {44100, 6};
    }
    std::vector<AudioPacket> read_packets(std::chrono::milliseconds limit) override {
        // The pause is capped at 1 ms, so a caller polling in a loop neither spins nor gets stuck
        // here for its whole limit.
        std::this_thread::sleep_for(std::min(limit, std::chrono::milliseconds(1)));
        return {};
    }
    void close() override {}

private:
    std::string failure_;
};

class StillCamera : public Camera {
public:
    bool read(cv::Mat& frame) override {
        frame = cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 2, 3));
        return true;
    }
    int width() const override { return 2; }
    int height() const override { return 2; }
    bool open_settings_dialog() override { return false; }
    void release() override {}
};

// Device 0 is the single camera that opens; any other index gives null, which is why the discovery
// in the webcam test ends with a list of one.
class StillOpener : public CameraOpener {
public:
    std::vector<CameraApi> backends() const override { return {CameraApi::any}; }
    CameraApi probe_backend() const override { return CameraApi::any; }
    std::unique_ptr<Camera> open(int device, CameraApi) override {
        return device == 0 ? std::make_unique<StillCamera>() : nullptr;
    }
};

// The callbacks handed to the components capture this fixture, so components is declared last: it
// is destroyed first, while the clock, the failure text, the bus and the config still exist.
struct MediaDevices : ::testing::Test {
    MediaDevices() {
        CaptureDevices devices;
        devices.audio = audio;
        devices.cameras = std::make_shared<StillOpener>();
        devices.clock = [this] { return now.load(); };
        // The failure text is read when a source is made, not when the devices are set, so a test
        // can change it in between.
        devices.process_audio = [this] { return std::make_unique<SilentSource>(process_failure); };
        devices.window_pid = [](WindowId window) { return window == 42 ? 4242u : 0u; };
        components.set_devices(std::move(devices));
    }
    SharedConfig config;
    EventBus bus;
    std::shared_ptr<FakeAudioBackend> audio = std::make_shared<FakeAudioBackend>();
    std::atomic<double> now{50.0};
    std::string process_failure;
    MediaCaptureComponents components{config, bus};
};

TEST_F(MediaDevices, SystemAudioAndMicrophoneAreStartedBuffersOnTheirDevices) {
    auto system = components.open_loopback_audio("");
    auto mic = components.open_microphone("USB Microphone");
    ASSERT_TRUE(system && mic);
    const auto inputs = audio->inputs();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0]->device.name, "Monitor of Built-in Audio Analog Stereo");
    EXPECT_EQ(inputs[1]->device.name, "USB Microphone: Audio (hw:1,0)");
    inputs[0]->deliver(1024, 0.5f);
    inputs[1]->deliver(1024, 0.25f);
    // The fixture's clock stands at 50.0, so a window of zero length at that moment has to find
    // the delivered block; the microphone is asked for a wide window around it.
    const auto system_audio = system->snapshot(50.0, 50.0);
    const auto mic_audio = mic->snapshot(0, 100);
    ASSERT_TRUE(system_audio && mic_audio);
    EXPECT_EQ(system_audio->channels, 2);
    EXPECT_EQ(mic_audio->channels, 1);
    EXPECT_EQ(mic_audio->sample_rate, 44100);
    // Part of a name is enough to pick the device, here the one called "Headset Microphone".
    system->switch_device("Headset");
    EXPECT_EQ(audio->last_input()->device.name, "Headset Microphone");
    system->stop();
    mic->stop();
    // Zero also covers the session that the switch replaced, not just the two stopped here.
    EXPECT_EQ(audio->sessions_alive(), 0);

    audio->fail_sessions(true);
    EXPECT_THROW(components.open_microphone(""), std::runtime_error);
}

TEST_F(MediaDevices, GameOnlyAudioIsReadyOrRaisesItsFailureAtOnce) {
    EXPECT_FALSE(components.process_audio_supported());  // off Windows
    EXPECT_EQ(components.process_id_for_window(42), 4242u);
    auto game = components.open_process_audio(4242);
    ASSERT_TRUE(game);
    auto* buffer = dynamic_cast<ProcessAudioBuffer*>(game.get());
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->channels(), 6);
    EXPECT_EQ(buffer->sample_rate(), 44100);
    EXPECT_FALSE(game->snapshot(0, 100));  // nothing played yet
    game->stop();

    process_failure = "Process loopback activation failed: 0x80070005";
    CaptureDevices devices;
    devices.audio = audio;
    devices.process_audio = [this] { return std::make_unique<SilentSource>(process_failure); };
    // If the failure were noticed only when the wait ran out, this test would hang for an hour
    // instead of passing.
    devices.process_ready_wait = 1h;  // raised at once, never waited out
    components.set_devices(std::move(devices));
    try {
        components.open_process_audio(4242);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Process loopback activation failed: 0x80070005");
    }
}

TEST_F(MediaDevices, TheManagersWebcamIsTheSharedInstanceUntilItStops) {
    // The device list is kept in static state that outlives a test, so it is cleared before and
    // after: an old list must not satisfy the check below, nor this one reach another test.
    WebcamCapture::invalidate_cache();
    auto camera = components.open_webcam(0, 30);
    ASSERT_TRUE(camera);
    // The pointer is held past the stop so that running() can still be asked once the registration
    // is gone.
    const auto shared = WebcamCapture::active_instance();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->device(), 0);
    const auto devices = WebcamCapture::get_cached_devices(1h);  // the discovery it started
    ASSERT_TRUE(devices);
    EXPECT_EQ(devices->size(), 1u);
    while (!camera->latest_frame()) std::this_thread::yield();
    camera->stop();
    EXPECT_FALSE(WebcamCapture::active_instance());
    EXPECT_FALSE(shared->running());
    WebcamCapture::invalidate_cache();
}

}  // namespace
}  // namespace quillane
