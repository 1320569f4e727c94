// The audio ring buffer over the scripted audio backend: inclusive windows, mono and 7.1 shapes,
// capacities, the device name rules of a Windows and a Linux build, the monitor's reopen on a
// stall and on a default change (blocks of the old format are never read as the new one), the
// device lists with their folding, and resolve_device_index.
#include "capture/audio_buffer.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/fake_audio_backend.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;
using testing::FakeAudioBackend;

// A time source the tests set by hand. now is atomic because the buffer's monitor can read it
// while the test thread changes it. fn() captures this, so the clock must outlive the buffer that
// uses it; the tests declare it before the buffer.
struct FakeClock {
    std::atomic<double> now{100.0};
    std::function<double()> fn() {
        return [this] { return now.load(); };
    }
};

// The default interval of one hour keeps the monitor from acting during a test; the tests about
// the monitor pass 1 ms instead.
AudioBufferOptions options(FakeClock& clock, std::optional<std::string> device, bool loopback,
                           std::chrono::milliseconds interval = 1h) {
    AudioBufferOptions o;
    o.device = std::move(device);
    o.loopback = loopback;
    o.clock = clock.fn();
    o.monitor_interval = interval;
    return o;
}

// Delivers one block of the open stream at a clock time.
void deliver_at(FakeAudioBackend& backend, FakeClock& clock, double time, float value) {
    // The buffer takes a block's time from the clock as the block arrives, so the clock has to be
    // set before deliver.
    clock.now = time;
    auto stream = backend.last_input();
    // A failed ASSERT here returns only from this helper; the calling test carries on with the
    // failure recorded.
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->deliver(BLOCK_SIZE, value));
}

// Checks the fake that the other tests build on: a stream takes blocks only between its start and
// its close.
TEST(FakeAudioBackend, DeliversBlocksOfAKnownPeakToStartedStreams) {
    auto backend = std::make_shared<FakeAudioBackend>();
    auto session = backend->open_session();
    std::atomic<float> peak{0};
    std::atomic<std::size_t> frames{0};
    auto stream = session->open_input({AudioDeviceRef{1}, 1, 44100, 256}, [&](const float* s, std::size_t n) {
        // The stream is mono, so frames and samples are the same number and n bounds the loop.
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

    // From here on the fake delivers blocks by itself, without deliver calls from the test.
    backend->auto_feed(0.25f);
    std::atomic<std::size_t> fed{0};
    auto fed_stream =
        session->open_input({std::nullopt, 2, 48000, 1024}, [&](const float*, std::size_t n) { fed += n; });
    fed_stream->start();
    auto feeder = backend->last_input();
    EXPECT_EQ(feeder->device.name, "Headset Microphone");
    while (feeder->delivered() < 2) std::this_thread::yield();
    // Dropping the stream must close it without an explicit close(); the handle taken above still
    // lets the test ask the fake.
    fed_stream.reset();
    EXPECT_TRUE(feeder->closed());
    // Two blocks of 1024 frames are the least; more may have arrived before the reset.
    EXPECT_GE(fed.load(), 2048u);
}

TEST(AudioBuffer, CapacityIsSixtyFiveSecondsOfBlocks) {
    // Blocks of 1024 frames, rounded up: 65 * 48000 / 1024 = 3046.9 gives 3047, and 65 * 44100 /
    // 1024 = 2799.3 gives 2800.
    EXPECT_EQ(audio_buffer_capacity(48000), 3047u);
    EXPECT_EQ(audio_buffer_capacity(44100), 2800u);
    // A microphone whose default rate is 44.1 kHz.
    FakeClock clock;
    auto backend = std::make_shared<FakeAudioBackend>();
    AudioBuffer buffer(backend, options(clock, "USB Microphone", false));
    // Until a stream has been opened the capacity is the one for 48 kHz; start() then adapts it to
    // the rate of the device.
    EXPECT_EQ(buffer.capacity(), 3047u);
    buffer.start();
    EXPECT_EQ(buffer.sample_rate(), 44100);
    EXPECT_EQ(buffer.capacity(), 2800u);
    // Five blocks more than fit, so the count must stop at the capacity.
    for (int i = 0; i < 2805; ++i) backend->last_input()->deliver(BLOCK_SIZE, 0.1f);
    EXPECT_EQ(buffer.block_count(), 2800u);
}

TEST(AudioBuffer, SnapshotWindowsIncludeTheirEndsAndKeepTheChannelShape) {
    FakeClock clock;
    auto backend = std::make_shared<FakeAudioBackend>();
    AudioBuffer mic(backend, options(clock, "USB Microphone", false));
    mic.start();
    ASSERT_EQ(mic.channels(), 1);
    deliver_at(*backend, clock, 101.0, 0.1f);
    deliver_at(*backend, clock, 102.0, 0.2f);
    deliver_at(*backend, clock, 103.0, 0.3f);

    // Both bounds are the exact times of a block, and both blocks belong to the result; the block
    // of 101.0 stays out, so the samples run from 0.2 to 0.3.
    auto both = mic.snapshot(102.0, 103.0);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->channels, 1);
    EXPECT_EQ(both->sample_rate, 44100);
    ASSERT_EQ(both->samples.size(), 2u * BLOCK_SIZE);  // one-dimensional: one sample a frame
    EXPECT_FLOAT_EQ(both->samples.front(), 0.2f);
    EXPECT_FLOAT_EQ(both->samples.back(), 0.3f);
    // A window that holds no block gives no snapshot at all, not an empty one.
    EXPECT_FALSE(mic.snapshot(90.0, 100.9));    // before the oldest
    EXPECT_FALSE(mic.snapshot(103.01, 110.0));  // after the newest
    EXPECT_FALSE(mic.snapshot(101.5, 101.9));   // between two blocks

    mic.stop();  // blocks survive a stop
    EXPECT_EQ(mic.snapshot(0, 200)->frames(), 3u * BLOCK_SIZE);
    mic.clear();
    EXPECT_FALSE(mic.snapshot(0, 200));

    // A 7.1 output endpoint in loopback mode: rows of 8.
    auto windows = std::make_shared<FakeAudioBackend>(FakeAudioBackend::windows_layout(), true);
    AudioBuffer theater(windows, options(clock, "Home Theater", true));
    theater.start();
    EXPECT_EQ(theater.channels(), 8);
    deliver_at(*windows, clock, 104.0, 0.5f);
    // A window of no length still finds a block stamped with exactly that time.
    auto rows = theater.snapshot(104.0, 104.0);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->channels, 8);
    // frames() counts rows, so one block stays BLOCK_SIZE frames however many channels it has.
    EXPECT_EQ(rows->frames(), static_cast<std::size_t>(BLOCK_SIZE));
}

// One row of the device choice table: windows selects the fake's layout and its WASAPI loopback
// support, and a missing device asks for the default.
struct ChoiceCase {
    const char* what;
    bool windows;
    std::optional<std::string> device;
    bool loopback;
    std::optional<std::string> opened;  // none: no stream
};

TEST(AudioBuffer, ChoosesTheDeviceByTheNameRulesOfEachPlatform) {
    // Part of a name is enough for a match. In loopback mode on Windows even an endpoint's plain
    // name leads to its [Loopback] twin; without loopback the twins are passed over, so "Realtek"
    // finds Line In and not the twin of the speakers. A name that matches nothing opens no stream
    // and does not fall back to the default.
    const ChoiceCase cases[] = {
        {"default loopback twin", true, std::nullopt, true, "Speakers (Realtek High Definition Audio) [Loopback]"},
        {"endpoint's plain name", true, "Speakers (Realtek High Definition Audio)", true,
         "Speakers (Realtek High Definition Audio) [Loopback]"},
        {"part of a loopback name", true, "7.1 Surround", true, "Home Theater (7.1 Surround Receiver) [Loopback]"},
        {"no such endpoint", true, "HDMI", true, std::nullopt},
        {"default WASAPI microphone", true, std::nullopt, false, "Microphone (USB Audio Device)"},
        {"named WASAPI input, not a twin", true, "Realtek", false, "Line In (Realtek High Definition Audio)"},
        {"monitor source", false, std::nullopt, true, "Monitor of Built-in Audio Analog Stereo"},
        {"named capture device", false, "Built-in Audio", true, "Monitor of Built-in Audio Analog Stereo"},
        {"default input", false, std::nullopt, false, "Headset Microphone"},
        {"named input", false, "USB Microphone", false, "USB Microphone: Audio (hw:1,0)"},
        {"missing input", false, "Webcam Mic", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock clock;
        auto backend = c.windows ? std::make_shared<FakeAudioBackend>(FakeAudioBackend::windows_layout(), true)
                                 : std::make_shared<FakeAudioBackend>();
        AudioBuffer buffer(backend, options(clock, c.device, c.loopback));
        buffer.start();
        EXPECT_EQ(buffer.streaming(), c.opened.has_value());
        // Without a stream no block ever arrives, so even the widest window is empty.
        if (c.opened) EXPECT_EQ(backend->last_input()->device.name, *c.opened);
        else EXPECT_FALSE(buffer.snapshot(0, 1e9));
    }
}

TEST(AudioBuffer, WithoutAMonitorSourceTheLoopbackBufferRunsSilentAndSaysSoOnce) {
    auto layout = FakeAudioBackend::linux_layout();
    // Relies on the order of the fake's Linux list: if that order changes, this removes another
    // device and the test loses its point.
    layout.devices.erase(layout.devices.begin() + 2);  // the monitor source
    auto backend = std::make_shared<FakeAudioBackend>(layout);
    testing::LogCapture logs;
    FakeClock clock;
    AudioBuffer buffer(backend, options(clock, std::nullopt, true));
    buffer.start();
    buffer.set_device("");  // a restart that still finds none
    EXPECT_FALSE(buffer.streaming());
    // Covers both searches, the one in start() and the one after set_device(), so a restart must
    // not repeat the message.
    EXPECT_EQ(logs.count("No default loopback device"), 1u);
    buffer.stop();
    // The library session must be given back even though no stream was opened in it.
    EXPECT_EQ(backend->sessions_alive(), 0);
}

TEST(AudioBuffer, MonitorReopensAStalledStream) {
    testing::LogCapture logs;
    FakeClock clock;
    auto backend = std::make_shared<FakeAudioBackend>();
    AudioBuffer buffer(backend, options(clock, "Headset", false, 1ms));
    buffer.start();
    deliver_at(*backend, clock, 105.0, 0.1f);
    clock.now = 117.3;  // 12.3 s of silence
    ASSERT_TRUE(backend->wait_inputs(2));
    // The stalled stream has to be closed, not left open beside its replacement.
    EXPECT_TRUE(backend->inputs()[0]->closed());
    // Stopping before the checks keeps the monitor from changing the log or the list of inputs
    // while they are read.
    buffer.stop();
    EXPECT_TRUE(logs.contains("Restarting audio stream: callback stalled for 12s"));
    // The clock still stands at 117.3. If the new stream inherited the old block's time of 105.0,
    // the next check, 1 ms later, would see a stall again and open a third input.
    EXPECT_EQ(backend->inputs().size(), 2u);  // the new stream's clock started afresh
}

TEST(AudioBuffer, DefaultChangeReopensOnTheNewDefaultAndOldBlocksAreNotReadInItsFormat) {
    testing::LogCapture logs;
    FakeClock clock;
    auto backend = std::make_shared<FakeAudioBackend>();
    AudioBuffer buffer(backend, options(clock, std::nullopt, false, 1ms));
    buffer.start();
    ASSERT_EQ(buffer.channels(), 2);
    deliver_at(*backend, clock, 101.0, 0.1f);
    // The first check only records the default; wait until the monitor has run it.
    while (backend->sessions_opened() < 2) std::this_thread::yield();
    // If the default changed before the first check, the USB microphone would be recorded as the
    // starting point and no reopen would follow.
    backend->set_default(AudioDirection::input, 1);  // the mono 44.1 kHz USB microphone
    ASSERT_TRUE(backend->wait_inputs(2));
    buffer.stop();
    EXPECT_TRUE(logs.contains("Restarting audio stream: default input device changed to: USB Microphone"));
    EXPECT_EQ(buffer.channels(), 1);
    EXPECT_EQ(buffer.sample_rate(), 44100);
    // The capacity follows the new rate, as it does after a first start.
    EXPECT_EQ(buffer.capacity(), 2800u);
    EXPECT_FALSE(buffer.snapshot(0, 1e9));  // the stereo block is kept but not read as mono

    buffer.start();
    deliver_at(*backend, clock, 102.0, 0.2f);
    auto snap = buffer.snapshot(0, 1e9);
    ASSERT_TRUE(snap);
    // The window covers both blocks, yet only the mono one is returned: the stereo block of 101.0
    // still counts in block_count() but is skipped for its format.
    EXPECT_EQ(snap->samples.size(), static_cast<std::size_t>(BLOCK_SIZE));
    EXPECT_EQ(buffer.block_count(), 2u);
}

TEST(AudioBuffer, ANamedDeviceIsNotWatchedForDefaultChanges) {
    FakeClock clock;
    auto backend = std::make_shared<FakeAudioBackend>();
    AudioBuffer buffer(backend, options(clock, "Headset", false, 1ms));
    buffer.start();
    // A buffer on the default input would now move to the USB microphone; this one was opened by
    // name and must stay.
    backend->set_default(AudioDirection::input, 1);
    deliver_at(*backend, clock, 100.0, 0.1f);
    // The monitor opens no session of its own for a named device; prove several checks passed by
    // a stall that it does act on.
    clock.now = 111.0;
    // The clock is 11 s past the last block, which the monitor treats as a stall, so a second
    // input appears.
    ASSERT_TRUE(backend->wait_inputs(2));
    buffer.stop();
    // The reopen looks up the same name again; had the default been followed, this would be the
    // USB microphone.
    EXPECT_EQ(backend->inputs()[1]->device.name, "Headset Microphone");
}

TEST(AudioDevices, PortableListsFoldCutNamesAndLeaveOutTheSoundMapper) {
    const auto devices = FakeAudioBackend::windows_layout().devices;
    std::vector<std::string> outputs;
    for (const auto& e : fold_portable_devices(devices, AudioDirection::output)) outputs.push_back(e.name);
    // The whole list is compared, so a cut name left beside its full one, or an entry for the
    // sound mapper, would fail here.
    EXPECT_EQ(outputs, (std::vector<std::string>{"Speakers (Realtek High Definition Audio)",
                                                 "Home Theater (7.1 Surround Receiver)"}));
    std::vector<std::string> inputs;
    for (const auto& e : fold_portable_devices(devices, AudioDirection::input)) inputs.push_back(e.name);
    // Equal names of two host APIs fold too; the twins count as capture devices here.
    EXPECT_EQ(inputs,
              (std::vector<std::string>{"Speakers (Realtek High Definition Audio) [Loopback]",
                                        "Home Theater (7.1 Surround Receiver) [Loopback]",
                                        "Line In (Realtek High Definition Audio)", "Microphone (USB Audio Device)"}));
}

TEST(AudioDevices, WasapiListsNameEachEndpointOnceWithItsChannels) {
    auto windows = std::make_shared<FakeAudioBackend>(FakeAudioBackend::windows_layout(), true);
    const auto outputs = get_output_devices(*windows);
    ASSERT_EQ(outputs.size(), 2u);
    // The index is the device's number in the audio library, not its place in this list.
    EXPECT_EQ(outputs[0].index, 4);
    EXPECT_EQ(outputs[1].max_output_channels, 8);
    EXPECT_EQ(outputs[1].max_input_channels, 0);
    const auto inputs = get_input_devices(*windows);
    // Two and not four as in the folded list above: the loopback twins are not offered as
    // microphones here.
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].name, "Microphone (USB Audio Device)");
    EXPECT_EQ(inputs[0].index, 6);
    // The two outputs and the two inputs together.
    EXPECT_EQ(get_devices(*windows).size(), 4u);
    // Each list call opens a session of its own and has to end it.
    EXPECT_EQ(windows->sessions_alive(), 0);

    // A Linux build lists the portable view; a library that cannot start lists nothing.
    auto linux_backend = std::make_shared<FakeAudioBackend>();
    std::vector<std::string> names;
    for (const auto& e : get_input_devices(*linux_backend)) names.push_back(e.name);
    EXPECT_EQ(names.front(), "Monitor of Built-in Audio Analog Stereo");
    EXPECT_EQ(names.size(), 6u);
    // Affects sessions opened from now on; the list call must turn that failure into an empty list
    // instead of throwing.
    linux_backend->fail_sessions(true);
    EXPECT_TRUE(get_output_devices(*linux_backend).empty());
}

TEST(AudioDevices, ResolveDeviceIndexMapsSavedNamesToTheWasapiDevice) {
    auto windows = std::make_shared<FakeAudioBackend>(FakeAudioBackend::windows_layout(), true);
    // An empty name resolves to nothing, and no device is searched for.
    EXPECT_EQ(resolve_device_index(*windows, ""), std::nullopt);
    EXPECT_EQ(resolve_device_index(*windows, "Microphone (USB Audio Device)"), AudioDeviceRef{6});
    EXPECT_EQ(resolve_device_index(*windows, "USB Audio"), AudioDeviceRef{6});
    // Part of the name is enough here too, and the result is the index the output list gives for
    // the speakers.
    EXPECT_EQ(resolve_device_index(*windows, "Speakers", AudioDirection::output), AudioDeviceRef{4});
    // An unmatched name comes back as text, which keeps it apart from nullopt, the answer for an
    // empty name or a library that cannot start.
    EXPECT_EQ(resolve_device_index(*windows, "Nowhere"), AudioDeviceRef{std::string("Nowhere")});

    auto linux_backend = std::make_shared<FakeAudioBackend>();
    // Without WASAPI the name itself is the reference, although the fake has a device that matches
    // it.
    EXPECT_EQ(resolve_device_index(*linux_backend, "USB Microphone"), AudioDeviceRef{std::string("USB Microphone")});
    linux_backend->fail_sessions(true);
    EXPECT_EQ(resolve_device_index(*linux_backend, "USB Microphone"), std::nullopt);
}

TEST(AudioBuffer, ALibraryThatCannotStartFailsStartUntilStopped) {
    FakeClock clock;
    auto backend = std::make_shared<FakeAudioBackend>();
    // A missing backend is refused by the constructor already, not only at start().
    EXPECT_THROW(AudioBuffer(nullptr, options(clock, std::nullopt, true)), std::runtime_error);
    backend->fail_sessions(true);
    AudioBuffer buffer(backend, options(clock, std::nullopt, true));
    // start() counts the buffer as running before it fails. A caller that catches the exception
    // must therefore call stop() before another start() can try again.
    EXPECT_THROW(buffer.start(), std::runtime_error);
    EXPECT_TRUE(buffer.running());
    buffer.start();  // still counts as running: nothing
    buffer.stop();
    backend->fail_sessions(false);
    // Opens a stream now, because stop() has ended the running state and the backend gives
    // sessions again.
    buffer.start();
    EXPECT_TRUE(buffer.streaming());
}

// The program's PortAudio backend on whatever this machine has (often no sound card at all):
// sessions open and end again, the lists come back, and a buffer without a device runs silent.
TEST(PortAudioBackend, SessionsOpenAndEndAndABufferWithoutADeviceRunsSilent) {
    auto backend = portaudio_backend();
    ASSERT_TRUE(backend);
    // Ties this test to builds whose PortAudio offers no WASAPI loopback.
    EXPECT_FALSE(backend->wasapi_loopback());
    // The session ends with each round, so the second round proves that the library can be opened
    // again after it was given back.
    for (int round = 0; round < 2; ++round) {
        auto session = backend->open_session();
        // With no sound card the list may be empty, and then this checks nothing.
        for (const auto& d : session->devices()) EXPECT_GE(d.host_api, 0) << d.name;
    }
    const auto inputs = get_input_devices(*backend);
    for (const auto& e : inputs) EXPECT_GT(e.max_input_channels, 0) << e.name;
    FakeClock clock;
    // A name no machine is expected to have, so the outcome does not depend on the hardware;
    // start() must come back without throwing.
    AudioBuffer buffer(backend, options(clock, "no such device anywhere", false));
    buffer.start();
    EXPECT_FALSE(buffer.streaming());
    buffer.stop();
}

}  // namespace
}  // namespace quillane
