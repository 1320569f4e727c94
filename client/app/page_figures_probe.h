#pragma once
// What the hunt page, its dashboard and the hunt overlay show, for the soak benchmark
// (scripts/soak), which compares it with the store: the Session and Hunt Summary cells, both loot
// tables' rows, the dashboard's scope, statistics and tools rows, the overlay's figures, as the
// texts on the screen, and the view schedule's steps so far. Read on the GUI thread every two
// seconds and when the event loop ends, and written as a ReportFile (thread "page-figures"). Off
// unless QUILLANE_PAGE_FIGURES names the file.
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/report_file.h"
#include "core/json.h"

namespace quillane {

class HuntOverlay;
class HuntPage;
class ViewSchedule;

inline constexpr const char* PAGE_FIGURES_VARIABLE = "QUILLANE_PAGE_FIGURES";

// The page's figures as it shows them.
Json hunt_page_figures(const HuntPage& page);
// The overlay's figures as it shows them, and whether it is shown.
Json hunt_overlay_figures(const HuntOverlay& overlay);

class PageFiguresProbe {
public:
    static constexpr std::chrono::seconds WRITE_EVERY{2};

    struct Sources {
        std::function<HuntPage*()> page;        // null until the page exists
        std::function<HuntOverlay*()> overlay;  // null until the overlay exists
        const ViewSchedule* schedule = nullptr;
    };

    // The probe the environment asks for, or none.
    static std::unique_ptr<PageFiguresProbe> from_environment(Sources sources);

    PageFiguresProbe(std::filesystem::path report, Sources sources);
    ~PageFiguresProbe();
    PageFiguresProbe(const PageFiguresProbe&) = delete;
    PageFiguresProbe& operator=(const PageFiguresProbe&) = delete;

    // GUI thread.
    void start();
    // GUI thread: the last figures, written before it returns.
    void stop();
    // GUI thread: the figures now.
    Json figures() const;

private:
    void write();

    std::filesystem::path report_;
    Sources sources_;
    QTimer timer_;
    QElapsedTimer clock_;
    bool running_ = false;
    std::unique_ptr<ReportFile> file_;  // while running
};

}  // namespace quillane
