/*
 * Captures the sound one process tree plays, as packets of interleaved float samples. The source
 * first copies the default output's mix format, then asks Windows for an audio client on the
 * loopback device, waits on an event for that asynchronous activation, and starts the client with
 * the copied format. Each read then waits for the client's own event and drains the queued
 * packets. Failures inside open are thrown, and what was acquired by then stays in the fields
 * until close, which the destructor also runs. Two free functions tell whether the running Windows
 * offers the activation call and which build it is.
 */
#include "capture/win32_process_audio.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
// clang-format on

namespace quillane {
namespace {

// The activation parameters of a process loopback (the layout Windows reads, 12 bytes).
struct ProcessLoopbackParams {
    DWORD activation_type;  // 1: process loopback
    DWORD target_pid;
    DWORD loopback_mode;  // 0: include the target's process tree
};
// Three 4-byte DWORDs; this size goes to Windows as the blob's cbSize, so padding or an added
// field must not slip in.
static_assert(sizeof(ProcessLoopbackParams) == 12);

constexpr const wchar_t* PROCESS_LOOPBACK_DEVICE = L"VAD\\Process_Loopback";

using ActivateFn = HRESULT(WINAPI*)(LPCWSTR, REFIID, PROPVARIANT*, IActivateAudioInterfaceCompletionHandler*,
                                    IActivateAudioInterfaceAsyncOperation**);

// Looked up at run time rather than linked, so the program still starts where the export is
// absent: open then throws and windows_core_audio_available returns false.
ActivateFn activate_function() {
    HMODULE module = LoadLibraryW(L"Mmdevapi.dll");
    if (!module) return nullptr;
    return reinterpret_cast<ActivateFn>(reinterpret_cast<void*>(GetProcAddress(module, "ActivateAudioInterfaceAsync")));
}

std::string hresult_text(const char* prefix, HRESULT hr) {
    // An HRESULT is signed and failures are negative; the unsigned cast prints the familiar eight
    // digits, such as 80004005 for E_FAIL.
    return fmt::format("{}{:08X}", prefix, static_cast<std::uint32_t>(hr));
}

void check(HRESULT hr, const char* what) {
    if (FAILED(hr)) throw std::runtime_error(hresult_text((std::string(what) + ": 0x").c_str(), hr));
}

// Nulls the caller's pointer as well, so releasing it a second time does nothing.
template <class T>
void release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// Sets the event when the activation completes. It answers only the interfaces it is (and
// IAgileObject, so that Windows may call it from any thread). COM objects end through Release,
// never through a base destructor.
#ifdef __GNUC__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
class CompletionHandler final : public IActivateAudioInterfaceCompletionHandler {
public:
    explicit CompletionHandler(HANDLE event) : event_(event) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IActivateAudioInterfaceCompletionHandler) ||
            riid == __uuidof(IAgileObject)) {
            *out = static_cast<IActivateAudioInterfaceCompletionHandler*>(this);
            // A pointer handed out by QueryInterface carries its own reference, which the receiver
            // gives back through Release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The decremented value is kept in a local because refs_ no longer exists after the
        // delete.
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    // Only wakes open, which fetches the outcome itself from the operation.
    HRESULT STDMETHODCALLTYPE ActivateCompleted(IActivateAudioInterfaceAsyncOperation*) override {
        SetEvent(event_);
        return S_OK;
    }

private:
    // Private, so an instance cannot live on the stack or be deleted from outside; the last
    // Release ends it.
    ~CompletionHandler() = default;
    // Starts at 1 for the creator's reference, held in handler_ and dropped by close.
    LONG refs_ = 1;
    HANDLE event_;
};
#ifdef __GNUC__
#pragma GCC diagnostic pop
#endif

class WindowsProcessLoopback : public AudioPacketSource {
public:
    ~WindowsProcessLoopback() override { close(); }

    AudioFormat open(std::uint32_t pid) override {
        // Only a successful call may be paired with CoUninitialize, so the outcome is remembered
        // for close. S_FALSE (already initialized on this thread) counts as success and needs the
        // pairing too.
        com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        AudioFormat format = read_mix_format();

        const ActivateFn activate = activate_function();
        if (!activate) throw std::runtime_error("ActivateAudioInterfaceAsync is not available");
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!done) throw std::runtime_error("CreateEvent failed");
        handler_ = new CompletionHandler(done);
        ProcessLoopbackParams params{1, static_cast<DWORD>(pid), 0};
        PROPVARIANT variant;
        std::memset(&variant, 0, sizeof(variant));
        variant.vt = VT_BLOB;
        // The blob points at params on the stack, which outlives the activation call's use of it
        // here. The variant must not go to PropVariantClear, which would try to free that memory.
        variant.blob.cbSize = sizeof(params);
        variant.blob.pBlobData = reinterpret_cast<BYTE*>(&params);
        IActivateAudioInterfaceAsyncOperation* operation = nullptr;
        const HRESULT hr = activate(PROCESS_LOOPBACK_DEVICE, __uuidof(IAudioClient), &variant, handler_, &operation);
        if (FAILED(hr)) {
            CloseHandle(done);
            throw std::runtime_error(hresult_text("ActivateAudioInterfaceAsync: 0x", hr));
        }
        WaitForSingleObject(done, 5000);
        CloseHandle(done);
        HRESULT result = E_FAIL;
        IUnknown* unknown = nullptr;
        if (operation) {
            // Two results are involved: whether the outcome could be fetched, and the outcome of
            // the activation itself.
            if (FAILED(operation->GetActivateResult(&result, &unknown))) result = E_FAIL;
            operation->Release();
        }
        if (FAILED(result) || !unknown) {
            release(unknown);
            throw std::runtime_error(hresult_text("Process loopback activation failed: 0x", result));
        }
        const HRESULT cast = unknown->QueryInterface(__uuidof(IAudioClient), reinterpret_cast<void**>(&client_));
        // Released before the check, which may throw, so the reference is dropped on both paths.
        unknown->Release();
        check(cast, "IAudioClient");

        // AUTOCONVERTPCM lets Windows convert the stream to the mix format passed in, so the
        // packets match the format returned to the caller.
        const DWORD flags = AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK |
                            AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
        check(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, 0, 0,
                                  reinterpret_cast<const WAVEFORMATEX*>(mix_format_.data()), nullptr),
              "IAudioClient::Initialize");
        // Auto-reset: each wait in read_packets uses up the signal. With EVENTCALLBACK the handle
        // has to be set after Initialize and before Start, or Start fails.
        capture_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!capture_event_) throw std::runtime_error("CreateEvent failed");
        check(client_->SetEventHandle(capture_event_), "IAudioClient::SetEventHandle");
        check(client_->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(&capture_)),
              "IAudioClient::GetService");
        check(client_->Start(), "IAudioClient::Start");
        return format;
    }

    std::vector<AudioPacket> read_packets(std::chrono::milliseconds limit) override {
        std::vector<AudioPacket> packets;
        if (!capture_) return packets;
        // The wait's result is not needed: after a timeout the loop normally finds no packet and
        // an empty list is returned.
        WaitForSingleObject(capture_event_, static_cast<DWORD>(limit.count()));
        // One signal may stand for several packets, so the queue is drained until its next size is
        // 0.
        while (true) {
            UINT32 size = 0;
            if (FAILED(capture_->GetNextPacketSize(&size))) size = 0;
            if (size == 0) break;
            BYTE* data = nullptr;
            UINT32 frames = 0;
            DWORD flags = 0;
            UINT64 position = 0;
            UINT64 counter = 0;
            const HRESULT hr = capture_->GetBuffer(&data, &frames, &flags, &position, &counter);
            if (FAILED(hr)) {
                if (packets.empty()) throw std::runtime_error(hresult_text("GetBuffer: 0x", hr));
                break;  // what was read stays; the error ends this drain
            }
            AudioPacket packet;
            packet.frames = static_cast<int>(frames);
            if (frames > 0 && (data || (flags & AUDCLNT_BUFFERFLAGS_SILENT))) {
                if (flags & AUDCLNT_BUFFERFLAGS_SILENT) {
                    // A silent packet carries only its frame count; samples stays empty and the
                    // buffer's content is not read.
                    packet.silent = true;
                } else {
                    const std::size_t count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_);
                    packet.samples.resize(count);
                    // Bounded by both the room in samples and the bytes the packet holds. For 480
                    // stereo frames with 8-byte blocks both are 3840.
                    const std::size_t bytes =
                        std::min(count * sizeof(float), static_cast<std::size_t>(frames) * block_align_);
                    std::memcpy(packet.samples.data(), data, bytes);
                }
                packets.push_back(std::move(packet));
            }
            // Comes after the copy, since data is invalid from here on, and also runs for packets
            // that were not kept, because the next GetBuffer needs this one given back.
            capture_->ReleaseBuffer(frames);
        }
        return packets;
    }

    // The order matters: the stream stops first, the event is closed only once the client that
    // signals it has been released, and COM is left last, after its objects. Cleared fields make a
    // second call harmless, as when the destructor follows an explicit close.
    void close() override {
        if (client_) client_->Stop();
        release(capture_);
        release(client_);
        release(handler_);
        if (capture_event_) CloseHandle(capture_event_);
        capture_event_ = nullptr;
        if (com_) CoUninitialize();
        com_ = false;
    }

private:
    // The default render endpoint's mix format, copied whole (an extensible format keeps its
    // extra bytes).
    AudioFormat read_mix_format() {
        IMMDeviceEnumerator* enumerator = nullptr;
        IMMDevice* device = nullptr;
        IAudioClient* probe = nullptr;
        WAVEFORMATEX* mix = nullptr;
        // Each step runs only if the one before succeeded, so hr keeps the first failure and a
        // single cleanup below serves every path.
        HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                      reinterpret_cast<void**>(&enumerator));
        if (SUCCEEDED(hr)) hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
        if (SUCCEEDED(hr))
            hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&probe));
        if (SUCCEEDED(hr)) hr = probe->GetMixFormat(&mix);
        if (SUCCEEDED(hr) && mix) {
            const auto* bytes = reinterpret_cast<const BYTE*>(mix);
            // cbSize counts the bytes after the base structure: an extensible format has 18 + 22 =
            // 40.
            mix_format_.assign(bytes, bytes + sizeof(WAVEFORMATEX) + mix->cbSize);
            channels_ = mix->nChannels;
            block_align_ = mix->nBlockAlign;
            sample_rate_ = static_cast<int>(mix->nSamplesPerSec);
            // GetMixFormat allocates the structure and leaves freeing it to the caller.
            CoTaskMemFree(mix);
        }
        release(probe);
        release(device);
        release(enumerator);
        // Checked last, because it may throw and the three interfaces must be released by then.
        check(hr, "Default render endpoint");
        return {sample_rate_, channels_};
    }

    bool com_ = false;
    std::vector<BYTE> mix_format_;
    int channels_ = 2;
    int sample_rate_ = 48000;
    std::size_t block_align_ = 8;
    CompletionHandler* handler_ = nullptr;
    IAudioClient* client_ = nullptr;
    IAudioCaptureClient* capture_ = nullptr;
    HANDLE capture_event_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioPacketSource> windows_process_loopback_source() {
    return std::make_unique<WindowsProcessLoopback>();
}

// RtlGetVersion reports the real build, whereas GetVersionEx can answer with an older one
// depending on the application manifest.
std::uint32_t windows_build_number() {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return 0;
    const auto get_version =
        reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (!get_version) return 0;
    OSVERSIONINFOW info{};
    // The size must be filled in before the call; it tells Windows which version of the structure
    // it gets.
    info.dwOSVersionInfoSize = sizeof(info);
    if (get_version(&info) != 0) return 0;
    return static_cast<std::uint32_t>(info.dwBuildNumber);
}

// True means only that the export exists; activating the loopback device can still fail in open.
bool windows_core_audio_available() { return activate_function() != nullptr; }

}  // namespace quillane
