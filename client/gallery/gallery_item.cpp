/*
 * Decides from names and settings what the gallery lists. gallery_filter turns the view's text
 * into an enum, capture_kind_of derives a kind from a file's extension, and filter_takes tests the
 * one against the other. Nothing here opens a file, so a wrongly named file gets the kind of its
 * extension.
 */
#include "gallery/gallery_item.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include "capture/capture_constants.h"
#include "core/config.h"

namespace quillane {

namespace {

constexpr std::array<std::string_view, 3> SCREENSHOT_EXTENSIONS{"png", "jpg", "jpeg"};
constexpr std::array<std::string_view, 3> CLIP_EXTENSIONS{"mp4", "mkv", "webm"};

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

GalleryFilter gallery_filter(std::string_view value) {
    if (value == "screenshots") return GalleryFilter::screenshots;
    if (value == "clips") return GalleryFilter::clips;
    return GalleryFilter::all;
}

bool filter_takes(GalleryFilter filter, std::string_view kind) {
    if (filter == GalleryFilter::screenshots) return kind == KIND_SCREENSHOT;
    if (filter == GalleryFilter::clips) return kind == KIND_CLIP;
    return kind == KIND_SCREENSHOT || kind == KIND_CLIP;
}

std::string_view capture_kind_of(std::string_view file_name) {
    // The last dot decides: "a.b.PNG" gives "PNG", lowered to "png", hence a screenshot. A name
    // without a dot, or ending in one, has no kind.
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return {};
    const std::string extension = lower_ascii(file_name.substr(dot + 1));
    if (std::find(SCREENSHOT_EXTENSIONS.begin(), SCREENSHOT_EXTENSIONS.end(), extension) != SCREENSHOT_EXTENSIONS.end())
        return KIND_SCREENSHOT;
    if (std::find(CLIP_EXTENSIONS.begin(), CLIP_EXTENSIONS.end(), extension) != CLIP_EXTENSIONS.end()) return KIND_CLIP;
    return {};
}

std::string clip_preview_path(const std::string& clip_path) {
    // Only the last extension goes: "run.mp4" becomes "run.thumb.jpg". By its extension that is a
    // screenshot, so a walk has to skip previews by their suffix.
    return std::filesystem::path(clip_path).replace_extension(".thumb.jpg").string();
}

GalleryFolders gallery_folders(const AppConfig& config) {
    return {config.screenshot_directory.empty() ? default_screenshot_dir().string() : config.screenshot_directory,
            config.clip_directory.empty() ? default_clip_dir().string() : config.clip_directory};
}

}  // namespace quillane
