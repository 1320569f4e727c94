#include "capture/audio_backend.h"

#include <stdexcept>

namespace quillane {

std::shared_ptr<AudioBackend> portaudio_backend() { return nullptr; }

std::optional<AudioDeviceRef> resolve_device_index(AudioBackend&, const std::string& name, AudioDirection) {
    if (name.empty()) return std::nullopt;
    return AudioDeviceRef{name};
}

std::vector<AudioDeviceEntry> get_output_devices(AudioBackend&) { return {}; }
std::vector<AudioDeviceEntry> get_input_devices(AudioBackend&) { return {}; }
std::vector<AudioDeviceEntry> get_devices(AudioBackend&) { return {}; }
std::vector<AudioDeviceEntry> fold_portable_devices(const std::vector<AudioDeviceInfo>&, AudioDirection) { return {}; }

}  // namespace quillane
