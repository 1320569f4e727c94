#pragma once
// How the profile views ask the user for a picture to upload: a file dialog titled "Select Profile
// Image" with the image filters and "All Files (*)" by default; tests put a script in its place.
#include <functional>

#include <QString>

class QWidget;

namespace quillane {

// The chosen file's path, or "" when the user cancelled.
using ProfileImageChooser = std::function<QString(QWidget* parent)>;

// Replaces the chooser; an empty one puts the file dialog back.
void set_profile_image_chooser(ProfileImageChooser chooser);
QString choose_profile_image(QWidget* parent);

}  // namespace quillane
