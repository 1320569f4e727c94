/*
 * Derives a tile's overlay from the capture kind, the pending flag and the optional facts, keeping
 * no state between calls. The badge list names places only, and a separate step turns a place into
 * a pixel centre, so the rules stay independent of the tile's size. Null facts are accepted
 * throughout and give a muted upload badge and the file name as caption.
 */
#include "ui/gallery/tile_badges.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "capture/capture_register.h"
#include "core/utf8_text.h"
#include "gallery/gallery_item.h"
#include "gui_base/icons.h"
#include "gui_base/theme.h"

namespace quillane {

std::vector<TileBadge> tile_badges(std::string_view kind, bool pending, const ScreenshotInfo* facts) {
    const bool clip = kind == KIND_CLIP;
    // A kind other than KIND_CLIP gets the image icon, so this corner is never empty.
    std::vector<TileBadge> badges{{BadgePlace::bottom_left, clip ? icons::CLIP : icons::IMAGE, "#ffffff"}};
    if (clip && !pending) badges.push_back({BadgePlace::middle, icons::PLAY, "#ffffff"});
    const bool global = facts && facts->global_type && !facts->global_type->empty();
    // Exactly one badge lands in this corner. Uploaded wins over global, and null facts fall
    // through to the muted icon.
    if (tile_uploaded(facts)) badges.push_back({BadgePlace::top_right, icons::LINK, theme::BADGE_UPLOADED});
    else if (global) badges.push_back({BadgePlace::top_right, icons::UPLOAD, theme::BADGE_UPLOAD_PENDING});
    else badges.push_back({BadgePlace::top_right, icons::UPLOAD, theme::TEXT_MUTED});
    if (facts) {
        // One badge at most: is_ath beats is_hof, which beats a plain global.
        if (facts->is_ath) badges.push_back({BadgePlace::bottom_right, icons::STAR, theme::BADGE_ATH});
        else if (facts->is_hof) badges.push_back({BadgePlace::bottom_right, icons::STAR, theme::BADGE_HOF});
        else if (global) badges.push_back({BadgePlace::bottom_right, icons::GLOBE, theme::BADGE_GLOBAL});
        if (facts->has_notes) badges.push_back({BadgePlace::top_left, icons::NOTES, theme::BADGE_NOTES});
    }
    return badges;
}

QPoint badge_centre(BadgePlace place, int width, int height) {
    // 4 + 22 / 2 = 15, so a top_right badge in a 200 px wide area is centred at (185, 15).
    constexpr int in = BADGE_PAD + BADGE_DISC / 2;
    switch (place) {
        case BadgePlace::bottom_left: return {in, height - in};
        case BadgePlace::middle: return {width / 2, height / 2};
        case BadgePlace::top_right: return {width - in, in};
        case BadgePlace::bottom_right: return {width - in, height - in};
        case BadgePlace::top_left: return {in, in};
    }
    return {};
}

bool tile_uploaded(const ScreenshotInfo* facts) { return facts && facts->upload_status == "uploaded"; }

std::string cut_caption(const std::string& text, int box_width) {
    // The floor of 12 also keeps limit - 3 below from wrapping. A width of 210 gives 30, so a
    // longer text keeps 27 characters plus the dots.
    const std::size_t limit = static_cast<std::size_t>(std::max(12, box_width / 7));
    if (utf8_length(text) <= limit) return text;
    return std::string(utf8_prefix(text, limit - 3)) + "...";
}

std::string tile_caption(const ScreenshotInfo* facts, const std::string& file_name, int box_width) {
    // The finite and 1e15 checks must come before the cast to long long, which is undefined for
    // NaN or values out of range. Truncation turns 1234.9 into 1234.
    if (facts && facts->global_type && !facts->global_type->empty() && facts->target_name &&
        !facts->target_name->empty() && facts->value && std::isfinite(*facts->value) &&
        std::abs(*facts->value) < 1e15) {
        return cut_caption(
            fmt::format("{} PED - {}", static_cast<long long>(std::trunc(*facts->value)), *facts->target_name),
            box_width);
    }
    return cut_caption(file_name, box_width);
}

bool on_upload_badge(QPoint tile_point, int box_width) {
    // With box_width 200 this accepts x from 178 to 200 and y from 8 to 30.
    return std::abs(tile_point.x() - (box_width - 11)) <= 11 && std::abs(tile_point.y() - 19) <= 11;
}

}  // namespace quillane
