#pragma once
// The libmpv functions the stream player calls, resolved by name from the library the probe
// opened (playback_availability.h). Null until libmpv is loaded; never unloaded.
#include <mpv/client.h>

namespace quillane {

struct MpvApi {
    mpv_handle* (*create)() = nullptr;
    int (*initialize)(mpv_handle*) = nullptr;
    void (*terminate_destroy)(mpv_handle*) = nullptr;
    int (*set_option_string)(mpv_handle*, const char*, const char*) = nullptr;
    int (*set_property_string)(mpv_handle*, const char*, const char*) = nullptr;
    int (*command)(mpv_handle*, const char**) = nullptr;
    int (*request_log_messages)(mpv_handle*, const char*) = nullptr;
    mpv_event* (*wait_event)(mpv_handle*, double) = nullptr;
    void (*wakeup)(mpv_handle*) = nullptr;
    const char* (*error_string)(int) = nullptr;
};

// The loaded functions, probing at the first call; null when libmpv is not loaded.
const MpvApi* mpv_api();

}  // namespace quillane
