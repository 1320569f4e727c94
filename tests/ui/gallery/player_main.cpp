// The real video player's tests run on an X server of their own (Xvfb), since Qt's video widget
// draws on a native surface, with Qt's FFmpeg media backend, which needs no GStreamer plugin: both
// are chosen before the application starts.
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>

#include "support/xvfb_session.h"

namespace quillane::testing {
bool player_display_ok = false;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto session = std::make_unique<quillane::testing::XvfbSession>(true);
    if (!session->ok()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        quillane::testing::player_display_ok = true;
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    int code = 0;
    {
        QApplication application(argc, argv);
        code = RUN_ALL_TESTS();
    }
    session.reset();
    return code;
}
