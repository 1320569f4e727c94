#pragma once
// Windows' process loopback over Core Audio: the default render endpoint's mix format, an audio
// client activated on the virtual process-loopback device for a process tree, and its packets.
// Compiled for Windows only.
#include <cstdint>
#include <memory>

#include "capture/process_audio_buffer.h"

namespace quillane {

// A source whose open, reads and close all run on the calling (capture) thread, which joins the
// multithreaded COM apartment for the capture's life.
std::unique_ptr<AudioPacketSource> windows_process_loopback_source();

// The running Windows build number (RtlGetVersion), 0 when unknown.
std::uint32_t windows_build_number();
// Whether mmdevapi offers ActivateAudioInterfaceAsync.
bool windows_core_audio_available();

}  // namespace quillane
