#include "capture/audio_buffer.h"

#include <stdexcept>

namespace quillane {

std::size_t audio_buffer_capacity(int sample_rate) {
    return static_cast<std::size_t>(MAX_AUDIO_BUFFER_S * sample_rate / BLOCK_SIZE) + 1;
}

AudioBuffer::AudioBuffer(std::shared_ptr<AudioBackend> backend, AudioBufferOptions options)
    : backend_(std::move(backend)), options_(std::move(options)), clock_(options_.clock) {
    if (!backend_) throw std::runtime_error("No audio layer in this build");
    channels_ = options_.channels;
    sample_rate_ = options_.sample_rate;
    capacity_ = audio_buffer_capacity(sample_rate_);
}

AudioBuffer::~AudioBuffer() { stop(); }

void AudioBuffer::start() {}
void AudioBuffer::stop() {}
void AudioBuffer::set_device(std::optional<std::string> device) { options_.device = std::move(device); }
std::optional<AudioSnapshot> AudioBuffer::snapshot(double, double) const { return std::nullopt; }
void AudioBuffer::clear() {}
int AudioBuffer::channels() const { return channels_; }
int AudioBuffer::sample_rate() const { return sample_rate_; }
std::size_t AudioBuffer::capacity() const { return capacity_; }
std::size_t AudioBuffer::block_count() const { return 0; }
bool AudioBuffer::streaming() const { return false; }
void AudioBuffer::on_samples(const float*, std::size_t) {}

}  // namespace quillane
