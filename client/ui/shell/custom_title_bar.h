#pragma once
// The frameless main window's title bar: the logo and name, the update indicator, back and
// forward, the service-wide search field with its results popup, and the window buttons. It moves
// the window when its empty area is dragged (restoring a maximised window under the cursor),
// maximises or restores on a double-click, and snaps the window to the top, left or right edge of
// the screen when a drag ends there. It uses only the standard window operations of the main
// window; the main window connects its signals.
//
// Searches: 300 ms after the last edit of a text of at least 2 characters, one worker thread per
// search calls DataClient::search and hands the reply back queued, with the version it was
// started for; a reply of an older version is dropped. The workers belong to the bar, which joins
// them when it goes; a worker touches no widget and the GUI thread never waits for one.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include "core/job_group.h"
#include "gui_base/entity_ref.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillane {

class DataClient;
class SearchResultsPopup;

constexpr int SEARCH_DEBOUNCE_MS = 300;
inline constexpr int SEARCH_MIN_QUERY = 2;

class CustomTitleBar : public QWidget {
    Q_OBJECT

public:
    // The bar is a child of window; without a data client no search ever runs.
    CustomTitleBar(QWidget* window, DataClient* data_client);
    ~CustomTitleBar() override;

    void set_nav_enabled(bool back, bool forward);
    void show_update_available(const QString& version);
    void hide_update_indicator();
    // "❐" while the window is maximised, "□" otherwise; called on every window-state change.
    void update_maximize_icon();
    QLineEdit* search_field() const { return search_field_; }

    // For the window's tests and the shell: the parts and the search state.
    QPushButton* back_button() const { return back_button_; }
    QPushButton* forward_button() const { return forward_button_; }
    QPushButton* update_button() const { return update_button_; }
    QPushButton* minimize_button() const { return minimize_button_; }
    QPushButton* maximize_button() const { return maximize_button_; }
    QPushButton* close_button() const { return close_button_; }
    QLabel* title_label() const { return title_label_; }
    QLabel* logo_label() const { return logo_label_; }
    SearchResultsPopup* popup() const { return popup_.get(); }
    std::uint64_t search_version() const { return search_version_; }
    const std::vector<Json>& last_results() const { return last_results_; }
    bool debounce_active() const { return debounce_.isActive(); }
    // The searches whose threads have not been reaped yet, and the replies handled so far (the
    // dropped ones included).
    std::size_t workers_alive() const;
    std::uint64_t replies_received() const { return replies_received_; }

signals:
    void back_clicked();
    void forward_clicked();
    void update_clicked();
    // The query and the last scored results (a list; null when the last search could not reach
    // the service).
    void search_submitted(const QString& query, const quillane::Json& results);
    void result_selected(const quillane::Json& record);
    void create_requested(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void on_text_changed(const QString& text);
    void start_search();
    // error: why the search failed, absent when the service answered.
    void on_search_results(std::uint64_t version, const QString& query, const Json& results,
                           const std::optional<std::string>& error);
    void ensure_popup();
    void place_popup();
    void hide_popup();
    void watch_window();
    void toggle_maximize();
    void snap_to_edge(QPoint cursor);
    bool handle_field_key(QKeyEvent* event);
    Json last_results_list() const;
    // Hands the query to the results page with the results of a search for that text, starting
    // one (the page waits for its reply) when the shown results are of another text.
    void submit(const QString& query);

    QWidget* window_;
    DataClient* data_client_;
    QLabel* logo_label_ = nullptr;
    QLabel* title_label_ = nullptr;
    QPushButton* update_button_ = nullptr;
    QPushButton* back_button_ = nullptr;
    QPushButton* forward_button_ = nullptr;
    QLineEdit* search_field_ = nullptr;
    QPushButton* minimize_button_ = nullptr;
    QPushButton* maximize_button_ = nullptr;
    QPushButton* close_button_ = nullptr;

    std::optional<QPoint> drag_offset_;       // cursor minus the window's top-left at the press
    std::optional<QRect> pre_snap_geometry_;  // the window's geometry before the last snap
    std::uint64_t search_version_ = 0;
    std::uint64_t replies_received_ = 0;
    std::vector<Json> last_results_;
    bool last_search_failed_ = false;
    QString results_query_;             // the text last_results_ were found for
    std::uint64_t submit_version_ = 0;  // the search whose reply goes to the results page, 0: none
    bool suppress_reshow_ = false;
    std::unique_ptr<SearchResultsPopup> popup_;  // a window of its own, made on the first results
    QPointer<QWidget> watched_window_;
    QTimer debounce_;
    // Declared last: destroyed first, so every search job has ended before anything it could
    // reach goes.
    JobGroup searches_{WorkKind::Service};
};

}  // namespace quillane
