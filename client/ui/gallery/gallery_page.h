#pragma once
// The main window's page of the user's captures: a toolbar (kinds shown, the two capture folders,
// Refresh), the months that have captures in a sidebar, and the chosen month as day groups of
// tiles, with an encoding tile at the top for each clip capture is still encoding. It scans at
// construction and again 500 ms after the last capture event, whether shown or not. A screenshot
// opens in a preview window, a clip in a video window (or the desktop's player); tiles start
// uploads. GUI thread only; the scan runs on its loader's thread.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "gallery/gallery_grouping.h"
#include "ui/gallery/gallery_view_state.h"
#include "ui/shell/shell_page.h"

class QComboBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quillane {

class AppSignals;
class Database;
class EncodingThumbnailWidget;
class MainWindow;
class Payload;
class QuillaneClient;
class SharedConfig;

struct GalleryPageServices {
    SharedConfig& config;
    AppSignals& app_signals;
    Database* db = nullptr;
    QuillaneClient* quillane_client = nullptr;
    GalleryScanTools tools;
};

// A month's checkable entry in the page's sidebar.
class MonthEntry : public QPushButton {
public:
    MonthEntry(const MonthCount& month, QWidget* parent);
    YearMonth month() const { return month_; }

private:
    YearMonth month_;
};

class GalleryPage : public QWidget, public ShellPage {
    Q_OBJECT

public:
    static constexpr int MONTH_SIDEBAR_WIDTH = 130;
    static constexpr int CAPTURE_REFRESH_MS = 500;

    explicit GalleryPage(GalleryPageServices services, QWidget* parent = nullptr);
    ~GalleryPage() override;

    bool offers_cleanup() const override { return true; }
    void cleanup() override;

    void reload();

    GalleryViewState& state() { return state_; }
    QTimer& capture_refresh_timer() { return refresh_timer_; }
    QComboBox* kind_filter() const { return filter_; }
    std::vector<MonthEntry*> month_entries() const;
    std::optional<YearMonth> selected_month() const { return selected_; }
    QLabel* status_line() const { return status_; }
    QWidget* content() const { return content_; }
    QPushButton* refresh_button() const { return refresh_; }
    const std::vector<std::pair<std::string, EncodingThumbnailWidget*>>& encoding_tiles() const { return encoding_; }
    // How often the shown month was built (tests: a click on the selected month builds nothing).
    int months_built() const { return months_built_; }

    void choose_month(YearMonth month);

private:
    void list_months();
    void show_month();
    void clear_content();
    void take_items();
    void take_removed();
    void open_capture(const QString& path, const QString& type);
    void open_folder(const std::string& folder);
    void encoding_started(const Payload& payload);
    void encoding_progress(const Payload& payload);
    void clip_saved(const Payload& payload);
    void remove_encoding_tile(const std::string& path);

    GalleryPageServices services_;
    GalleryViewState state_;
    QTimer refresh_timer_;
    std::optional<YearMonth> selected_;
    std::vector<std::pair<std::string, EncodingThumbnailWidget*>> encoding_;  // in creation order
    int months_built_ = 0;

    QComboBox* filter_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QWidget* month_list_ = nullptr;
    QVBoxLayout* month_layout_ = nullptr;
    QLabel* status_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* content_layout_ = nullptr;
};

QWidget* make_gallery_page(MainWindow& window);

}  // namespace quillane
