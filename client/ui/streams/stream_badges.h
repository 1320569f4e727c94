#pragma once
// The three chat badges (broadcaster, moderator, subscriber) as pictures and as PNG files; every
// other badge type has none. Pictures are made once per type and size; GUI thread only.
#include <filesystem>
#include <optional>
#include <string>

#include <QPixmap>

namespace quillane {

inline constexpr int BADGE_SIZE = 14;

// A null pixmap for a type without a picture.
QPixmap get_badge_pixmap(const std::string& badge_type, int size = BADGE_SIZE);
// "<folder>/<type>_<size>.png", written when missing (again after a deletion); none for a type
// without a picture or when it cannot be written.
std::optional<std::string> get_badge_file(const std::filesystem::path& folder, const std::string& badge_type,
                                          int size = BADGE_SIZE);

}  // namespace quillane
