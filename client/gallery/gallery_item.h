#pragma once
// One capture file found by a gallery scan, the kinds a scan lists, the sizes both gallery views
// show and the capture folders they scan.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "capture/capture_register.h"

namespace quillane {

struct AppConfig;

// The gallery page's tile picture box and row length; the overlay asks for 150 by 100.
inline constexpr int THUMB_WIDTH = 200;
inline constexpr int THUMB_HEIGHT = 130;
inline constexpr int THUMB_COLS = 4;
// A video file smaller than this is never opened for a frame: it is most likely still being written.
inline constexpr std::uintmax_t MIN_CLIP_SIZE = 10'000;
inline constexpr int THUMB_JPEG_QUALITY = 85;

inline constexpr std::string_view KIND_SCREENSHOT = "screenshot";
inline constexpr std::string_view KIND_CLIP = "clip";

struct GalleryItem {
    // The scanned folder as the view gave it joined with the path below it; no other normalisation.
    std::string path;
    std::string type;  // KIND_SCREENSHOT or KIND_CLIP
    // Seconds since the epoch, read once during the walk: the sort key and every grouping's key.
    double mtime = 0;
    // A clip whose thumbnail could not be made yet (typically still being written).
    bool pending = false;
    // The store's facts of the path; none without a row or a store.
    std::optional<ScreenshotInfo> screenshot_info;
};

// Which kinds a scan lists; "all", "screenshots" or "clips" (anything else is "all").
enum class GalleryFilter { all, screenshots, clips };
GalleryFilter gallery_filter(std::string_view value);
bool filter_takes(GalleryFilter filter, std::string_view kind);

// The kind a file name's extension makes it ("screenshot" for png, jpg and jpeg, "clip" for mp4,
// mkv and webm, any letter case), or empty for any other file.
std::string_view capture_kind_of(std::string_view file_name);

// A clip's preview image beside it: the clip's path with its extension replaced by ".thumb.jpg".
std::string clip_preview_path(const std::string& clip_path);

// The folders both views scan: the settings, or capture's default folders where they are empty.
struct GalleryFolders {
    std::string screenshots;
    std::string clips;
};
GalleryFolders gallery_folders(const AppConfig& config);

}  // namespace quillane
