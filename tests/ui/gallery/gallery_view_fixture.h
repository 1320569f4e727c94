#pragma once
// The gallery views' tests: capture folders over three months (tests/gallery's generator), a
// configuration naming them, the bus bridged to AppSignals, a store and a cache file of their own,
// and a retry maker that never gives a picture (the clips of these tests stay pending).
#include <gtest/gtest.h>

#include <memory>

#include "capture/capture_events.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "gallery/gallery_fixtures.h"
#include "gallery/thumbnail_cache.h"
#include "support/store_fixture.h"
#include "support/ui_wait.h"
#include "ui/gallery/gallery_view_state.h"
#include "ui/shell/app_signals.h"

namespace quillane::testing {

class GalleryViewTest : public StoreTest {
protected:
    GalleryViewTest() {
        folders = make_capture_folders(dir.path(), false);
        config.update([&](AppConfig& c) {
            c.screenshot_directory = folders.shots.string();
            c.clip_directory = folders.clips.string();
        });
        wire_signals(bus, app_signals);
        // Two small clips still being written: listed, never made.
        set_mtime(write_bytes(folders.clips / "2025-02-14" / "b.mkv", 500), local_time(2025, 2, 14, 10));
    }
    ~GalleryViewTest() override { QCoreApplication::processEvents(); }

    GalleryScanTools tools() {
        GalleryScanTools t;
        t.cache = [this] { return &cache; };
        t.retry = [](const std::string&, int, int) { return QImage(); };
        return t;
    }
    // Waits until the view's scan has ended.
    static bool scanned(GalleryViewState& state) {
        bool done = false;
        auto connection = QObject::connect(&state, &GalleryViewState::scan_finished, [&] { done = true; });
        const bool ok = run_events_until([&] { return done; }, 30'000);
        QObject::disconnect(connection);
        return ok;
    }
    void publish_save(const std::string& saved) { bus.publish(EVENT_SCREENSHOT_SAVED, CaptureSavedInfo{saved}); }

    CaptureFolders folders;
    SharedConfig config;
    EventBus bus;
    AppSignals app_signals;
    ThumbnailCache cache{dir.path() / "thumbs.db"};
};

}  // namespace quillane::testing
