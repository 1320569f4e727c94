#pragma once
// The search bar over the game: the logo button (brings the main window up, with a red dot while
// notifications are unread), the search field over the game-data API and the menu of the other
// overlays. A search starts 300 ms after the last edit of a text of at least 2 characters, on a
// worker thread of its own that only calls DataClient::search and hands the reply back queued with
// the version it was started for; a reply of an older search, or one arriving after the text was
// cut below 2 characters, is dropped. The bar owns its workers and joins them when it goes (at
// most the search's time-out); while it lives the GUI thread never waits for one.
// The overlay shows without taking the keyboard: clicking the field or the search hotkey makes it
// the foreground window, and choosing a row, Enter or Escape gives the keyboard back to the game.
#include <QPushButton>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/job_group.h"
#include "gui_base/entity_ref.h"
#include "overlay/overlay_widget.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace quillane {

class DataClient;

inline constexpr int SEARCH_WIDTH = 350;
inline constexpr int MAX_VISIBLE_RESULTS = 10;
constexpr int SEARCH_DEBOUNCE_MS = 300;
inline constexpr int SEARCH_MIN_CHARS = 2;

// One entry of the bar's menu; the badge shows the default hotkey and is empty for none.
struct SearchMenuEntry {
    const char* label;
    std::string badge;
    const char* action;
};

// The menu rows of the overlay actions table in its order; "custom_grid" only in development
// builds.
std::vector<SearchMenuEntry> search_menu_entries(bool dev_build);

// The logo button, which paints the unread dot over its top-right corner.
class SearchLogoButton : public QPushButton {
public:
    explicit SearchLogoButton(QWidget* parent);
    // True when the dot changed.
    bool set_dot(bool shown);
    bool dot() const { return dot_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool dot_ = false;
};

class SearchOverlayWidget : public OverlayWidget {
    Q_OBJECT

public:
    // data_client: none means the bar never searches. Sets its own visibility intent.
    SearchOverlayWidget(SharedConfig& config, const std::string& config_path, DataClient* data_client,
                        OverlayManager* manager = nullptr, bool dev_build = false);
    ~SearchOverlayWidget() override;

    void set_unread_count(int count);
    int unread_count() const { return unread_count_; }
    QSize sizeHint() const override;

    // Opens the category picker and, when a category is picked, its creation address.
    void open_category_picker();
    // What open_category_picker uses: the picker (default: CategoryPickerDialog, modal over the
    // bar) and the browser (default: the desktop's). For tests and embedders.
    using CategoryChooser = std::function<std::optional<QString>(const QString& base_url, QWidget* parent)>;
    void set_category_chooser(CategoryChooser chooser) { category_chooser_ = std::move(chooser); }
    void set_url_opener(std::function<void(const QUrl&)> opener) { url_opener_ = std::move(opener); }

    // The parts and the state, for the wiring and the tests.
    QLineEdit* search_field() const { return search_field_; }
    SearchLogoButton* logo_button() const { return logo_button_; }
    QPushButton* menu_button() const { return menu_button_; }
    QWidget* results_area() const { return results_area_; }
    bool menu_open() const { return menu_open_; }
    int highlighted_index() const { return highlighted_index_; }
    // The first text of every row in order (result names or menu labels).
    QStringList row_texts() const;
    QWidget* row_widget(int index) const;
    // The empty-result message and its link, null while not shown.
    QLabel* empty_message() const { return empty_message_; }
    QLabel* add_link() const { return add_link_; }
    std::uint64_t search_version() const { return search_version_; }
    std::uint64_t replies_received() const { return replies_received_; }
    std::size_t workers_alive() const { return searches_.active(); }

signals:
    // The chosen search record with its fuzzy score added as "_score".
    void result_selected(const quillane::Json& item);
    void logo_clicked();
    // "map", "exchange", "notifications", "recording", "gallery", "streams" and, in development
    // builds, "custom_grid".
    void menu_action(const QString& action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool field_event(QEvent* event);
    bool row_event(int index, QEvent* event);
    void on_text_changed(const QString& text);
    void perform_search();
    // error: why the search failed, absent when the service answered.
    void on_search_results(const Json& results, const std::optional<std::string>& error, const QString& query,
                           std::uint64_t version);
    void show_results(const std::vector<Json>& scored, const QString& query);
    void show_search_failed();
    QWidget* add_row(const QString& text, const QString& badge);
    void hide_results();
    void clear_results();
    void set_highlight(int index);
    void show_menu();
    void close_menu();
    void choose(int index);
    void force_activate();
    void focus_search();
    void release_focus();

    DataClient* data_client_;
    bool dev_build_;
    int unread_count_ = 0;
    SearchLogoButton* logo_button_ = nullptr;
    QLineEdit* search_field_ = nullptr;
    QPushButton* menu_button_ = nullptr;
    QWidget* results_area_ = nullptr;
    QVBoxLayout* results_layout_ = nullptr;
    QLabel* empty_message_ = nullptr;
    QLabel* add_link_ = nullptr;

    std::uint64_t search_version_ = 0;
    std::uint64_t replies_received_ = 0;
    std::vector<Json> flat_results_;  // the records behind the rows: results, or menu actions as {"action"}
    std::vector<QWidget*> row_widgets_;
    int highlighted_index_ = -1;
    bool has_used_arrows_ = false;
    bool menu_open_ = false;
    bool has_content_ = false;  // rows or the empty-result message are in the area
    QTimer debounce_;
    CategoryChooser category_chooser_;
    std::function<void(const QUrl&)> url_opener_;
    // Declared last: destroyed first, so every search job has ended before anything it could
    // reach goes.
    JobGroup searches_{WorkKind::Service};
};

}  // namespace quillane
