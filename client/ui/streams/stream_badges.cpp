/*
 * Turns a badge type into a picture, and on request into a PNG file that can be named by path.
 * Both ways go through one table of shapes, so a type missing there yields neither. The file
 * function draws through the pixmap function and remembers what it has written.
 */
#include "ui/streams/stream_badges.h"

#include <map>
#include <string_view>
#include <utility>

#include "gui_base/icons.h"

namespace quillane {
namespace {

struct BadgeShape {
    std::string_view outline;  // in a 24 by 24 view box
    const char* color;
};

// The match is exact and case-sensitive. The table is static, so the returned pointer stays valid;
// null means the type has no badge.
const BadgeShape* badge_shape(const std::string& type) {
    static const std::map<std::string, BadgeShape, std::less<>> shapes{
        // A crown above a bar.
        {"broadcaster",
         {R"(<path d="M3 7l4.5 4L12 4l4.5 7L21 7l-2 10H5z"/><rect x="5" y="18.5" width="14" height="2.5" rx="1"/>)",
          "#e91916"}},
        // A four-pointed star.
        {"moderator", {R"(<path d="M12 1.5l2.8 7.7 7.7 2.8-7.7 2.8L12 22.5l-2.8-7.7L1.5 12l7.7-2.8z"/>)", "#00ad03"}},
        // A five-pointed star.
        {"subscriber",
         {R"(<path d="M12 1.8l3 6.9 7.4.7-5.6 4.9 1.7 7.3L12 17.8l-6.5 3.8 1.7-7.3-5.6-4.9 7.4-.7z"/>)", "#8205b3"}},
    };
    auto it = shapes.find(type);
    return it == shapes.end() ? nullptr : &it->second;
}

}  // namespace

QPixmap get_badge_pixmap(const std::string& badge_type, int size) {
    const BadgeShape* shape = badge_shape(badge_type);
    if (!shape) return {};
    // svg_pixmap keeps each (shape, colour, size) for the process's life.
    return svg_pixmap(shape->outline, shape->color, size);
}

std::optional<std::string> get_badge_file(const std::filesystem::path& folder, const std::string& badge_type,
                                          int size) {
    if (!badge_shape(badge_type)) return std::nullopt;
    static std::map<std::pair<std::string, int>, std::string> written;
    const auto key = std::make_pair(badge_type, size);
    // With an error code, exists answers false on a failure instead of throwing, and the file is
    // then written again.
    std::error_code code;
    if (auto it = written.find(key); it != written.end() && std::filesystem::exists(it->second, code))
        return it->second;
    const QPixmap pixmap = get_badge_pixmap(badge_type, size);
    // A failure here is not tested, as the save below then fails and gives none.
    std::filesystem::create_directories(folder, code);
    // The type is one of the table's names, never text from a peer.
    const std::filesystem::path file = folder / (badge_type + "_" + std::to_string(size) + ".png");
    // Writing under a temporary name such as ".moderator_14.png.tmp" and renaming keeps a
    // half-written picture from appearing under the final name.
    const std::filesystem::path temp = folder / ("." + file.filename().string() + ".tmp");
    // The format is named because the ".tmp" ending does not tell it.
    if (!pixmap.save(QString::fromStdString(temp.string()), "PNG")) return std::nullopt;
    std::filesystem::rename(temp, file, code);
    if (code) return std::nullopt;
    written[key] = file.string();
    return file.string();
}

}  // namespace quillane
