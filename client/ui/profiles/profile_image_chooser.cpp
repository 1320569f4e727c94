/*
 * Keeps one chooser function for the whole process and sends each request for a picture to it, or
 * to Qt's file dialog while it is empty.
 */
#include "ui/profiles/profile_image_chooser.h"

#include <QFileDialog>

namespace quillane {

namespace {

// Built on first use, so it is ready however early it is set.
ProfileImageChooser& chooser_slot() {
    static ProfileImageChooser chooser;
    return chooser;
}

}  // namespace

void set_profile_image_chooser(ProfileImageChooser chooser) { chooser_slot() = std::move(chooser); }

QString choose_profile_image(QWidget* parent) {
    if (chooser_slot()) return chooser_slot()(parent);
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Select Profile Image"), QString(),
                                        QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.gif);;All Files (*)"));
}

}  // namespace quillane
