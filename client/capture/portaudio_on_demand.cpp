// PortAudio (with JACK and ALSA under it) is opened when the program first uses audio, not at
// start: system audio and the microphone are only taken while capture with audio is on, so most
// starts never need them. The program calls PortAudio's functions, and ALSA's error handler
// setter, by their own names; the definitions here forward each call to the library opened on
// the first one. They are hidden (this file is compiled with hidden visibility), so the libraries'
// own calls never reach them. Without PortAudio every call fails as it does before Pa_Initialize
// (paNotInitialized, no device, no information).
// alsa/error.h uses va_list without declaring it.
#include <cstdarg>

#include <alsa/error.h>
#include <dlfcn.h>
#include <portaudio.h>

namespace {

void* open_library(const char* name) {
    // Never closed: streams and callbacks live as long as the process.
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

template <class Function>
Function portaudio(const char* name) {
    static void* const library = open_library("libportaudio.so.2");
    return library ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
}

template <class Function>
Function alsa(const char* name) {
    static void* const library = open_library("libasound.so.2");
    return library ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
}

}  // namespace

extern "C" {

PaError Pa_Initialize() {
    static const auto real = portaudio<PaError (*)()>("Pa_Initialize");
    return real ? real() : paNotInitialized;
}

PaError Pa_Terminate() {
    static const auto real = portaudio<PaError (*)()>("Pa_Terminate");
    return real ? real() : paNotInitialized;
}

const char* Pa_GetErrorText(PaError code) {
    static const auto real = portaudio<const char* (*)(PaError)>("Pa_GetErrorText");
    return real ? real(code) : "PortAudio (libportaudio.so.2) could not be loaded";
}

PaHostApiIndex Pa_GetHostApiCount() {
    static const auto real = portaudio<PaHostApiIndex (*)()>("Pa_GetHostApiCount");
    return real ? real() : paNotInitialized;
}

const PaHostApiInfo* Pa_GetHostApiInfo(PaHostApiIndex host_api) {
    static const auto real = portaudio<const PaHostApiInfo* (*)(PaHostApiIndex)>("Pa_GetHostApiInfo");
    return real ? real(host_api) : nullptr;
}

PaDeviceIndex Pa_GetDeviceCount() {
    static const auto real = portaudio<PaDeviceIndex (*)()>("Pa_GetDeviceCount");
    return real ? real() : paNotInitialized;
}

PaDeviceIndex Pa_GetDefaultInputDevice() {
    static const auto real = portaudio<PaDeviceIndex (*)()>("Pa_GetDefaultInputDevice");
    return real ? real() : paNoDevice;
}

PaDeviceIndex Pa_GetDefaultOutputDevice() {
    static const auto real = portaudio<PaDeviceIndex (*)()>("Pa_GetDefaultOutputDevice");
    return real ? real() : paNoDevice;
}

const PaDeviceInfo* Pa_GetDeviceInfo(PaDeviceIndex device) {
    static const auto real = portaudio<const PaDeviceInfo* (*)(PaDeviceIndex)>("Pa_GetDeviceInfo");
    return real ? real(device) : nullptr;
}

PaError Pa_OpenStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                      double sample_rate, unsigned long frames_per_buffer, PaStreamFlags flags,
                      PaStreamCallback* callback, void* user_data) {
    static const auto real =
        portaudio<PaError (*)(PaStream**, const PaStreamParameters*, const PaStreamParameters*, double, unsigned long,
                              PaStreamFlags, PaStreamCallback*, void*)>("Pa_OpenStream");
    return real ? real(stream, input, output, sample_rate, frames_per_buffer, flags, callback, user_data)
                : paNotInitialized;
}

PaError Pa_StartStream(PaStream* stream) {
    static const auto real = portaudio<PaError (*)(PaStream*)>("Pa_StartStream");
    return real ? real(stream) : paNotInitialized;
}

PaError Pa_StopStream(PaStream* stream) {
    static const auto real = portaudio<PaError (*)(PaStream*)>("Pa_StopStream");
    return real ? real(stream) : paNotInitialized;
}

PaError Pa_CloseStream(PaStream* stream) {
    static const auto real = portaudio<PaError (*)(PaStream*)>("Pa_CloseStream");
    return real ? real(stream) : paNotInitialized;
}

PaError Pa_WriteStream(PaStream* stream, const void* buffer, unsigned long frames) {
    static const auto real = portaudio<PaError (*)(PaStream*, const void*, unsigned long)>("Pa_WriteStream");
    return real ? real(stream, buffer, frames) : paNotInitialized;
}

int snd_lib_error_set_handler(snd_lib_error_handler_t handler) {
    static const auto real = alsa<int (*)(snd_lib_error_handler_t)>("snd_lib_error_set_handler");
    return real ? real(handler) : 0;
}

}  // extern "C"
