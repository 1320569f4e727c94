#pragma once
// The audio library behind every stream that media capture opens (PortAudio in the program, a
// scripted double in tests): one initialised instance of the library is an AudioSession, which
// lists host APIs and devices, names the default device of each kind and opens input streams with
// a callback and output streams written with blocking writes. A session reads the device list
// when it is opened, so a fresh session sees a changed default. Streams must be closed before
// their session ends.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillane {

enum class AudioDirection { input, output };

struct AudioHostApi {
    std::string name;  // e.g. "ALSA", "JACK Audio Connection Kit", "Windows WASAPI"
    // This host API's own default devices (indices into the device list).
    std::optional<int> default_input;
    std::optional<int> default_output;
};

// One device of the library's device list; index is its place in that list.
struct AudioDeviceInfo {
    int index = -1;
    std::string name;
    int host_api = -1;  // index into the session's host APIs
    int max_input_channels = 0;
    int max_output_channels = 0;
    double default_sample_rate = 0;
    // A WASAPI loopback twin of an output endpoint (named after it with " [Loopback]").
    bool loopback = false;

    int channels(AudioDirection direction) const {
        return direction == AudioDirection::input ? max_input_channels : max_output_channels;
    }
};

// A device given by its index in the session's list, or by (a part of) its name.
using AudioDeviceRef = std::variant<int, std::string>;

struct AudioStreamParams {
    std::optional<AudioDeviceRef> device;  // none: the default device of the stream's direction
    int channels = 2;
    int sample_rate = 48000;
    int frames_per_buffer = 1024;
};

// Called on the library's callback thread with frames × channels interleaved 32-bit floats. It
// must not block; it returns nothing and the stream always goes on.
using AudioInputCallback = std::function<void(const float* samples, std::size_t frames)>;

class AudioInputStream {
public:
    virtual ~AudioInputStream() = default;  // closes the stream (a closed stream: nothing)
    virtual void start() = 0;               // throws std::runtime_error with the library's text
    // Stops and closes the stream; waits for a callback that runs; errors are ignored.
    virtual void close() = 0;
};

class AudioOutputStream {
public:
    virtual ~AudioOutputStream() = default;
    virtual void start() = 0;
    // Blocking write of frames × channels interleaved floats; throws on a stream error.
    virtual void write(const float* samples, std::size_t frames) = 0;
    virtual void close() = 0;
};

class AudioSession {
public:
    virtual ~AudioSession() = default;  // terminates this instance of the library
    virtual std::vector<AudioHostApi> host_apis() const = 0;
    virtual std::vector<AudioDeviceInfo> devices() const = 0;
    // The default device of a direction (its index), none when the system has none.
    virtual std::optional<int> default_device(AudioDirection direction) const = 0;
    // Open but not started; throws std::runtime_error with the library's text.
    virtual std::unique_ptr<AudioInputStream> open_input(const AudioStreamParams& params,
                                                         AudioInputCallback callback) = 0;
    virtual std::unique_ptr<AudioOutputStream> open_output(const AudioStreamParams& params) = 0;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    // Initialises an instance of the library; throws std::runtime_error when it cannot.
    virtual std::unique_ptr<AudioSession> open_session() = 0;
    // Whether the library's WASAPI layer lists loopback twins of the output endpoints (a Windows
    // build); elsewhere system audio is a capture device named "monitor".
    virtual bool wasapi_loopback() const = 0;
};

// The program's backend over PortAudio; one per process.
std::shared_ptr<AudioBackend> portaudio_backend();

// The device of the backend's portable view that a saved name stands for, for the streams that
// the microphone check and meter open themselves: none for an empty name or when the library
// cannot be opened (the system default); the index of the first device of the WASAPI host API
// with a channel of the kind whose name equals the saved name (else the first that contains it);
// the name itself without a WASAPI host API, without a match or on any error.
std::optional<AudioDeviceRef> resolve_device_index(AudioBackend& backend, const std::string& name,
                                                   AudioDirection kind = AudioDirection::input);

// A device-list entry as the settings page reads it; the index is its place in whichever view
// produced the list, and callers store and match only the name.
struct AudioDeviceEntry {
    int index = -1;
    std::string name;
    int max_input_channels = 0;
    int max_output_channels = 0;
};

// The lists that fill the device combo boxes; each opens and ends a session of its own, so they
// may be called while capture runs. Without the WASAPI layer, or when it lists nothing, the
// portable list.
std::vector<AudioDeviceEntry> get_output_devices(AudioBackend& backend);
std::vector<AudioDeviceEntry> get_input_devices(AudioBackend& backend);
// The output endpoints, then each input whose name is not already listed.
std::vector<AudioDeviceEntry> get_devices(AudioBackend& backend);

// The portable list of a direction from a device list: named devices with a channel of the
// direction, "Microsoft Sound Mapper…" and "Primärer Sound…" left out, and a device listed by
// several host APIs under names cut to different lengths folded into its longest name.
std::vector<AudioDeviceEntry> fold_portable_devices(const std::vector<AudioDeviceInfo>& devices,
                                                    AudioDirection direction);

}  // namespace quillane
