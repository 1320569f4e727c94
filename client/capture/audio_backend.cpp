/*
 * Wraps PortAudio in sessions and streams, and builds the device lists and the lookup of saved
 * names on top of them. A PaSession keeps the library initialised while it lives, and its queries
 * and stream control share one process-wide mutex; blocking writes and callbacks run outside it.
 * Opening a stream settles the device first and then takes that mutex, which is not recursive. The
 * listing functions use short-lived sessions, prefer WASAPI endpoints where the backend offers
 * them, and turn to the portable list when those give nothing.
 */
#include "capture/audio_backend.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

#include <portaudio.h>
#ifdef _WIN32
#include "core/run_time_module.h"
#endif
#ifdef __linux__
#include <alsa/error.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#endif

#include "core/logging.h"

namespace quillane {
namespace {

#ifdef _WIN32
// Whether a device is one of WASAPI's loopback twins of the output devices. PortAudio 19.7 marks
// them with PaWasapi_IsLoopback; the 19.6 of the Windows kit has neither the twins nor the call, so
// the call is looked up in the loaded library and, missing, no device is one.
bool is_wasapi_loopback(PaDeviceIndex device) {
    using IsLoopback = int (*)(PaDeviceIndex);
    // Looked up on the first call only; a null result is kept as well, so a library without the
    // function is not searched again.
    static const auto call =
        reinterpret_cast<IsLoopback>(module_function("libportaudio.dll", "PaWasapi_IsLoopback", nullptr));
    // The function returns a negative code on error, so comparing with 1 counts an error as "not a
    // loopback device".
    return call && call(device) == 1;
}
#endif

const Logger& audio_log() { return get_logger("AudioBuffer"); }

// PortAudio's own calls are not safe from several threads at once (the stream callbacks are):
// every call outside a callback runs under this lock.
std::mutex& pa_mutex() {
    // Not recursive: code that holds it must not call devices(), default_device() or a stream's
    // close(), which lock it themselves.
    static std::mutex mutex;
    return mutex;
}

std::runtime_error pa_error(PaError code) { return std::runtime_error(Pa_GetErrorText(code)); }

#ifdef __linux__
// ALSA reports every PCM of its configuration that this machine lacks while PortAudio lists
// devices; those lines go to the debug log instead of the console. Only ALSA's own reports change.
void alsa_report(const char* file, int line, const char*, int, const char* format, ...) {
    // vsnprintf cuts longer reports to 511 characters and the terminating zero.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    audio_log().debug("ALSA {}:{}: {}", file ? file : "?", line, text);
}

// The JACK client library PortAudio loads says on the console that no JACK server runs; its
// reports go to the debug log as well (looked up at run time: PortAudio brings the library).
void jack_report(const char* text) { audio_log().debug("JACK: {}", text ? text : ""); }

void route_jack_reports(const char* setter) {
    using Report = void (*)(const char*);
    using Setter = void (*)(Report);
    // When the symbol is not found nothing happens, so a system without JACK needs no special
    // case.
    if (void* symbol = dlsym(RTLD_DEFAULT, setter)) reinterpret_cast<Setter>(symbol)(&jack_report);
}
#endif

void quiet_library_reports() {
#ifdef __linux__
    // Each session calls this function, but the handlers are process-wide and need installing only
    // once.
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(&alsa_report);
        route_jack_reports("jack_set_error_function");
        route_jack_reports("jack_set_info_function");
    });
#endif
}

// PortAudio keeps this object's address as the user pointer for on_block, so the object must not
// move while the stream is open; open_input creates it on the heap before opening.
class PaInputStream : public AudioInputStream {
public:
    explicit PaInputStream(AudioInputCallback callback) : callback_(std::move(callback)) {}
    ~PaInputStream() override { close(); }

    // Runs on PortAudio's thread without pa_mutex. Taking the mutex here could deadlock, because
    // close() holds it while Pa_StopStream waits for a running callback. For the same reason the
    // callback must not start or close streams.
    static int on_block(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<PaInputStream*>(user);
        // An exception must not travel through PortAudio's C code, so it is swallowed and the
        // stream goes on with the next block. A block without input data is skipped.
        try {
            if (input) self->callback_(static_cast<const float*>(input), static_cast<std::size_t>(frames));
        } catch (...) {
        }
        return paContinue;
    }
    void start() override {
        std::lock_guard lock(pa_mutex());
        if (const PaError e = Pa_StartStream(stream); e != paNoError) throw pa_error(e);
    }
    void close() override {
        std::lock_guard lock(pa_mutex());
        // Null means never opened or already closed, which lets the destructor follow an explicit
        // close().
        if (!stream) return;
        // Stopping first ensures that no callback still uses callback_ when the handle is closed
        // and the object goes away.
        Pa_StopStream(stream);
        Pa_CloseStream(stream);
        stream = nullptr;
    }

    // Public so that open_input can let Pa_OpenStream write the handle directly into it; null
    // while no stream is open.
    PaStream* stream = nullptr;

private:
    AudioInputCallback callback_;
};

// Takes over a stream that is already open and closes it at the end. It has no callback: the
// samples arrive through write().
class PaOutputStream : public AudioOutputStream {
public:
    PaOutputStream(PaStream* stream, int channels) : stream_(stream), channels_(channels) {}
    ~PaOutputStream() override { close(); }
    void start() override {
        std::lock_guard lock(pa_mutex());
        if (const PaError e = Pa_StartStream(stream_); e != paNoError) throw pa_error(e);
    }
    // A blocking write waits for room on the stream, so it runs without the library lock.
    void write(const float* samples, std::size_t frames) override {
        // stream_ is read here without pa_mutex, so write() and close() must not overlap on
        // different threads.
        if (!stream_) throw std::runtime_error("Stream is closed");
        const PaError e = Pa_WriteStream(stream_, samples, static_cast<unsigned long>(frames));
        // An underflow reports that the output ran dry before this write. The new samples are
        // still accepted, so playback goes on.
        if (e != paNoError && e != paOutputUnderflowed) throw pa_error(e);
        (void)channels_;
    }
    void close() override {
        std::lock_guard lock(pa_mutex());
        if (!stream_) return;
        // Waits until the samples already written have played, holding pa_mutex meanwhile, so
        // other library calls wait too.
        Pa_StopStream(stream_);
        Pa_CloseStream(stream_);
        stream_ = nullptr;
    }

private:
    PaStream* stream_;
    const int channels_;
};

// PortAudio counts its initialisations, so each successful Pa_Initialize is matched by one
// Pa_Terminate. Sessions may overlap, and the library stays up until the last of them ends.
class PaSession : public AudioSession {
public:
    PaSession() {
        // Must come before Pa_Initialize, because that call lists the devices and triggers the
        // ALSA and JACK reports.
        quiet_library_reports();
        std::lock_guard lock(pa_mutex());
        // A throw here means that the destructor does not run, so a failed initialisation is not
        // followed by Pa_Terminate.
        if (const PaError e = Pa_Initialize(); e != paNoError) throw pa_error(e);
    }
    ~PaSession() override {
        std::lock_guard lock(pa_mutex());
        Pa_Terminate();
    }

    std::vector<AudioHostApi> host_apis() const override {
        std::lock_guard lock(pa_mutex());
        std::vector<AudioHostApi> apis;
        const PaHostApiIndex count = Pa_GetHostApiCount();
        for (PaHostApiIndex i = 0; i < count; ++i) {
            const PaHostApiInfo* info = Pa_GetHostApiInfo(i);
            if (!info) continue;
            AudioHostApi api;
            api.name = info->name ? info->name : "";
            // The library's "no device" value becomes an empty optional, so it cannot be mistaken
            // for an index.
            if (info->defaultInputDevice != paNoDevice) api.default_input = info->defaultInputDevice;
            if (info->defaultOutputDevice != paNoDevice) api.default_output = info->defaultOutputDevice;
            apis.push_back(std::move(api));
        }
        return apis;
    }
    std::vector<AudioDeviceInfo> devices() const override {
        std::lock_guard lock(pa_mutex());
        std::vector<AudioDeviceInfo> list;
        const PaDeviceIndex count = Pa_GetDeviceCount();
        for (PaDeviceIndex i = 0; i < count; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (!info) continue;
            AudioDeviceInfo device;
            // Stores PortAudio's own index, not the position in the list, so skipping an entry
            // does not shift the devices after it.
            device.index = i;
            device.name = info->name ? info->name : "";
            device.host_api = info->hostApi;
            device.max_input_channels = info->maxInputChannels;
            device.max_output_channels = info->maxOutputChannels;
            device.default_sample_rate = info->defaultSampleRate;
#ifdef _WIN32
            device.loopback = is_wasapi_loopback(i);
#endif
            list.push_back(std::move(device));
        }
        return list;
    }
    std::optional<int> default_device(AudioDirection direction) const override {
        std::lock_guard lock(pa_mutex());
        const PaDeviceIndex index =
            direction == AudioDirection::input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
        if (index == paNoDevice) return std::nullopt;
        return index;
    }
    std::unique_ptr<AudioInputStream> open_input(const AudioStreamParams& params,
                                                 AudioInputCallback callback) override {
        // Must run before pa_mutex is taken below, since find() may lock it through devices() or
        // default_device().
        const PaDeviceIndex device = find(params.device, AudioDirection::input);
        auto stream = std::make_unique<PaInputStream>(std::move(callback));
        PaError e = paNoError;
        {
            std::lock_guard lock(pa_mutex());
            const PaStreamParameters input = parameters(device, params.channels);
            // The null argument is the output side, so this stream only records. Samples reach
            // on_block as interleaved floats in blocks of frames_per_buffer frames.
            e = Pa_OpenStream(&stream->stream, &input, nullptr, params.sample_rate,
                              static_cast<unsigned long>(params.frames_per_buffer), paNoFlag, &PaInputStream::on_block,
                              stream.get());
        }
        if (e != paNoError) {
            // The throw destroys the stream object, whose destructor calls close(); null keeps
            // that from stopping a stream that never opened.
            stream->stream = nullptr;
            throw pa_error(e);
        }
        return stream;
    }
    std::unique_ptr<AudioOutputStream> open_output(const AudioStreamParams& params) override {
        const PaDeviceIndex device = find(params.device, AudioDirection::output);
        std::lock_guard lock(pa_mutex());
        const PaStreamParameters output = parameters(device, params.channels);
        PaStream* stream = nullptr;
        // Without a callback PortAudio opens the stream in blocking mode, which Pa_WriteStream
        // needs.
        const PaError e =
            Pa_OpenStream(&stream, nullptr, &output, params.sample_rate,
                          static_cast<unsigned long>(params.frames_per_buffer), paNoFlag, nullptr, nullptr);
        // No wrapper exists yet at this point, so a failed open leaves nothing to undo.
        if (e != paNoError) throw pa_error(e);
        return std::make_unique<PaOutputStream>(stream, params.channels);
    }

private:
    // The caller must hold pa_mutex, because Pa_GetDeviceInfo is called here without locking.
    static PaStreamParameters parameters(PaDeviceIndex device, int channels) {
        PaStreamParameters p{};
        p.device = device;
        p.channelCount = channels;
        p.sampleFormat = paFloat32;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
        // In seconds; 0.1 applies when PortAudio knows no device of this index.
        p.suggestedLatency = info ? info->defaultHighInputLatency : 0.1;
        p.hostApiSpecificStreamInfo = nullptr;
        return p;
    }
    // A device given by name is the first with a channel of the direction whose name equals the
    // text, else the first whose name contains it.
    PaDeviceIndex find(const std::optional<AudioDeviceRef>& ref, AudioDirection direction) const {
        if (!ref) {
            const auto index = default_device(direction);
            if (!index) throw std::runtime_error("No default device");
            return *index;
        }
        // An index is used as given, without a check of range or direction; Pa_OpenStream reports
        // one that it cannot use.
        if (const int* index = std::get_if<int>(&*ref)) return *index;
        const auto& name = std::get<std::string>(*ref);
        const auto list = devices();
        // Exact names get a full pass before partial ones, so a later exact match wins. With "USB
        // Mic" before "USB" in the list, the text "USB" picks the second device.
        for (int pass = 0; pass < 2; ++pass)
            for (const auto& d : list)
                if (d.channels(direction) > 0 && (pass == 0 ? d.name == name : d.name.find(name) != std::string::npos))
                    return d.index;
        throw std::runtime_error("No device named '" + name + "'");
    }
};

class PortAudioBackend : public AudioBackend {
public:
    std::unique_ptr<AudioSession> open_session() override { return std::make_unique<PaSession>(); }
    bool wasapi_loopback() const override {
#ifdef _WIN32
        // Holds for a Windows build even when the loaded library lacks the loopback call;
        // is_wasapi_loopback then marks no device.
        return true;
#else
        return false;
#endif
    }
};

// A backward search from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool begins_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

AudioDeviceEntry entry(const AudioDeviceInfo& d) {
    return {d.index, d.name, d.max_input_channels, d.max_output_channels};
}

// Gives the position in the list, which callers compare with a device's host_api.
std::optional<int> wasapi_host(const std::vector<AudioHostApi>& apis) {
    for (std::size_t i = 0; i < apis.size(); ++i)
        if (apis[i].name.find("WASAPI") != std::string::npos) return static_cast<int>(i);
    return std::nullopt;
}

// The WASAPI endpoints of a direction (loopback twins left out), in the library's order; without
// any, every named device of the direction, the first of each name.
std::vector<AudioDeviceInfo> wasapi_endpoints(const AudioSession& session, AudioDirection direction) {
    std::vector<AudioDeviceInfo> found;
    // Declared outside the try, so that the fallback can still use the devices when host_apis()
    // throws after they were read. When devices() itself throws, both lists stay empty and so does
    // the result.
    std::vector<AudioDeviceInfo> all;
    try {
        all = session.devices();
        if (const auto host = wasapi_host(session.host_apis()))
            for (const auto& d : all)
                if (d.host_api == *host && !d.loopback && d.channels(direction) > 0) found.push_back(d);
    } catch (const std::exception& e) {
        audio_log().warning("WASAPI device enumeration failed: {}", e.what());
    }
    if (!found.empty()) return found;
    audio_log().info("WASAPI device enumeration found nothing; listing every host API's devices");
    std::set<std::string> names;
    for (const auto& d : all)
        if (!d.name.empty() && d.channels(direction) > 0 && names.insert(d.name).second) found.push_back(d);
    return found;
}

// The last resort of the listing functions: a failure is logged and gives an empty list instead of
// an exception.
std::vector<AudioDeviceEntry> portable_list(AudioBackend& backend, AudioDirection direction) {
    try {
        auto session = backend.open_session();
        return fold_portable_devices(session->devices(), direction);
    } catch (const std::exception& e) {
        audio_log().warning("Listing audio devices failed: {}", e.what());
        return {};
    }
}

// The text in what is the public caller's name and serves only the warning.
std::vector<AudioDeviceEntry> endpoint_list(AudioBackend& backend, AudioDirection direction, const char* what) {
    if (!backend.wasapi_loopback()) return portable_list(backend, direction);
    try {
        auto session = backend.open_session();
        std::vector<AudioDeviceEntry> list;
        for (const auto& d : wasapi_endpoints(*session, direction)) {
            // The channel count of the other direction is then cleared, so the entry counts for
            // the requested direction alone: in an input list, a device with 2 inputs and 2
            // outputs becomes 2 and 0.
            auto e = entry(d);
            (direction == AudioDirection::input ? e.max_output_channels : e.max_input_channels) = 0;
            list.push_back(std::move(e));
        }
        if (!list.empty()) return list;
    } catch (const std::exception& e) {
        audio_log().warning("{} failed: {}", what, e.what());
    }
    // Reached after an empty list as well as after an exception. The session above has ended by
    // then, and portable_list opens its own.
    return portable_list(backend, direction);
}

}  // namespace

std::shared_ptr<AudioBackend> portaudio_backend() {
    // The static holds a reference of its own, so the backend outlives callers that drop theirs.
    static const auto backend = std::make_shared<PortAudioBackend>();
    return backend;
}

std::vector<AudioDeviceEntry> fold_portable_devices(const std::vector<AudioDeviceInfo>& devices,
                                                    AudioDirection direction) {
    std::vector<AudioDeviceInfo> candidates;
    for (const auto& d : devices)
        if (!d.name.empty() && !begins_with(d.name, "Microsoft Sound Mapper") &&
            !begins_with(d.name, "Primärer Sound") && d.channels(direction) > 0)
            candidates.push_back(d);
    // Longest names first, so that a cut name is tested after the longer names it may belong to.
    // The stable sort keeps the library's order among names of equal length, and the result stays
    // in this order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const AudioDeviceInfo& a, const AudioDeviceInfo& b) { return a.name.size() > b.name.size(); });
    std::vector<AudioDeviceEntry> accepted;
    for (const auto& d : candidates) {
        // A name that begins an accepted one counts as its cut form: once "Microphone (USB Audio
        // Device)" is accepted, "Microphone (USB Audio" is dropped. Equal names fold the same way,
        // leaving the first.
        const bool folded = std::any_of(accepted.begin(), accepted.end(),
                                        [&](const AudioDeviceEntry& a) { return begins_with(a.name, d.name); });
        if (!folded) accepted.push_back(entry(d));
    }
    return accepted;
}

std::vector<AudioDeviceEntry> get_output_devices(AudioBackend& backend) {
    return endpoint_list(backend, AudioDirection::output, "get_output_devices");
}

std::vector<AudioDeviceEntry> get_input_devices(AudioBackend& backend) {
    return endpoint_list(backend, AudioDirection::input, "get_input_devices");
}

std::vector<AudioDeviceEntry> get_devices(AudioBackend& backend) {
    // Names are compared with the growing list, so repeated inputs also appear once: outputs A, B
    // and inputs B, C, C give A, B, C. A name found on both sides keeps its output entry.
    const auto merge = [](std::vector<AudioDeviceEntry> outputs, const std::vector<AudioDeviceEntry>& inputs) {
        for (const auto& in : inputs)
            if (std::none_of(outputs.begin(), outputs.end(),
                             [&](const AudioDeviceEntry& o) { return o.name == in.name; }))
                outputs.push_back(in);
        return outputs;
    };
    if (backend.wasapi_loopback()) {
        try {
            auto session = backend.open_session();
            std::vector<AudioDeviceEntry> outputs;
            std::vector<AudioDeviceEntry> inputs;
            // Unlike the lists of one direction, these entries keep both channel counts.
            for (const auto& d : wasapi_endpoints(*session, AudioDirection::output)) outputs.push_back(entry(d));
            for (const auto& d : wasapi_endpoints(*session, AudioDirection::input)) inputs.push_back(entry(d));
            // One direction with entries is enough; the portable lists step in only when both are
            // empty or something threw.
            if (!outputs.empty() || !inputs.empty()) return merge(std::move(outputs), inputs);
        } catch (const std::exception& e) {
            audio_log().warning("get_devices failed: {}", e.what());
        }
    }
    return merge(portable_list(backend, AudioDirection::output), portable_list(backend, AudioDirection::input));
}

std::optional<AudioDeviceRef> resolve_device_index(AudioBackend& backend, const std::string& name,
                                                   AudioDirection kind) {
    if (name.empty()) return std::nullopt;
    std::unique_ptr<AudioSession> session;
    // Opening has its own try because its failure means the system default, whereas a later
    // failure still returns the name.
    try {
        session = backend.open_session();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    try {
        const auto host = wasapi_host(session->host_apis());
        // The name is left for the session that opens the stream, whose find() searches the
        // devices of all host APIs.
        if (!host) return AudioDeviceRef{name};
        const auto devices = session->devices();
        // Exact names come first, then partial ones, within WASAPI only. Loopback twins are not
        // filtered out here, so one can match as an input. The index belongs to the list this
        // short-lived session read, and fits a later session only while the devices stay the same.
        for (int pass = 0; pass < 2; ++pass)
            for (const auto& d : devices)
                if (d.host_api == *host && d.channels(kind) > 0 &&
                    (pass == 0 ? d.name == name : d.name.find(name) != std::string::npos))
                    return AudioDeviceRef{d.index};
    } catch (const std::exception&) {
    }
    // Reached without a match as well as after an exception.
    return AudioDeviceRef{name};
}

}  // namespace quillane
