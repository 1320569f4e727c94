#pragma once
// The skill scanner's face over the game: a compact, draggable panel listing every skill read so
// far (the latest reading of each), sorted with the mismatches first, with the number read against
// the number expected, the warnings and the total of points, and the buttons "Clear", "Re-Scan"
// and "Mark Complete". Readings are merged in batches of FLUSH_MS so that a page costs one sort and
// one rebuild; row widgets are reused per skill name.
//
// Until the user drags it somewhere, the panel keeps clear of the SKILLS window the scanner found:
// where screen captures include the overlays (X11), a panel over the window's names would be read
// with them and every page discarded.
//
// Threads: the bus callbacks run on the publisher's thread (the scan thread) and only re-emit the
// record through a private signal queued to the GUI thread; all state lives on the GUI thread.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/event_bus.h"
#include "ocr/scanner/skill_records.h"
#include "overlay/overlay_widget.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace quillane {

class ScanSummaryRow;
class ToolFrame;

inline constexpr int SUMMARY_WIDTH = 370;
inline constexpr int SUMMARY_BODY_HEIGHT = 300;
inline constexpr int SUMMARY_FLUSH_MS = 50;
inline constexpr int SUMMARY_SNOOZE_MS = 60'000;
inline constexpr int SUMMARY_SPINNER_MS = 120;
// A press and release closer than this (horizontal plus vertical distance) is a click.

class ScanSummaryOverlay : public OverlayWidget {
    Q_OBJECT

public:
    enum class Status { idle, scanning, done };
    // The number of skills the scanner expects, from its reference list; asked until it answers
    // more than 0, while no progress has told the scanner's own figure.
    using ReferenceTotalFn = std::function<int()>;

    // Without a reference function the skill reference file beside the program is counted.
    ScanSummaryOverlay(SharedConfig& config, const std::string& config_path, EventBus& event_bus,
                       OverlayManager* manager, ReferenceTotalFn reference_total = {});
    ~ScanSummaryOverlay() override;

    // The handlers of the bus events (GUI thread).
    void add_reading(const SkillReading& reading);  // merged FLUSH_MS later
    void flush();
    void on_progress(const ScanProgress& progress);
    void on_complete(const SkillScanResult& result);
    void on_page_changed();
    void on_window_gone();
    // The SKILLS window the scanner matched, in screen pixels: the panel moves beside it unless
    // the user placed it.
    void on_skills_window(const QRect& window);
    bool user_placed() const { return user_placed_; }

    // The buttons.
    void dismiss();  // the title bar's close button
    void clear_entries();
    void rescan();
    void mark_complete();
    // The snooze after a dismiss has run out.
    void snooze_elapsed();

    void reset();
    // Ends the timers and subscriptions and closes the window.
    void stop();

    // The readings in display order.
    const std::vector<SkillReading>& entries() const { return readings_; }
    std::size_t pending_count() const { return pending_.size(); }
    int expected_total() const;
    bool dismissed() const { return dismissed_; }
    Status status() const { return status_; }
    bool body_visible() const;
    QTimer* snooze_timer() const { return snooze_timer_; }
    QLabel* count_label() const { return count_label_; }
    QLabel* warning_label() const { return warning_label_; }
    QLabel* total_label() const { return total_label_; }
    QLabel* status_label() const { return status_label_; }
    QPushButton* clear_button() const { return clear_button_; }
    QPushButton* rescan_button() const { return rescan_button_; }
    QPushButton* complete_button() const { return complete_button_; }
    QPushButton* close_button() const { return close_button_; }
    QWidget* title_bar() const { return title_bar_; }
    // The row widgets in the order shown.
    std::vector<const ScanSummaryRow*> rows() const;

signals:
    // A copy of the list in display order; readings whose digits could not be read hold no value
    // and are left out.
    void scan_marked_complete(const std::vector<quillane::SkillReading>& readings);
    void scan_entries_cleared();

    // The bus callbacks' hand-over to the GUI thread.
    void reading_received(const quillane::SkillReading& reading, QPrivateSignal);
    void progress_received(const quillane::ScanProgress& progress, QPrivateSignal);
    void complete_received(const quillane::SkillScanResult& result, QPrivateSignal);
    void page_changed_received(QPrivateSignal);
    void window_gone_received(QPrivateSignal);
    void skills_window_received(const QRect& window, QPrivateSignal);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // A drag's end: from now on the user's place is kept.
    void save_position() override;

private:
    void build();
    void rebuild_rows();
    void recount();
    void set_status(Status status);
    void spin();
    void show_unless_dismissed();
    void set_complete_enabled(bool enabled);
    void set_body_visible(bool visible);
    void unsubscribe_all();

    EventBus& bus_;
    ReferenceTotalFn reference_total_;
    std::vector<std::pair<std::string, SubscriptionId>> subscriptions_;

    std::vector<SkillReading> readings_;
    std::set<std::string> names_;
    std::map<std::string, ScanSummaryRow*> rows_;
    std::vector<SkillReading> pending_;
    int progress_total_ = 0;  // total_skills_expected of the last progress; 0 before
    mutable int reference_count_ = 0;
    int visible_total_ = 0;
    std::set<std::string> hidden_names_;
    int warning_count_ = 0;
    bool dismissed_ = false;
    bool user_placed_ = false;  // a position the user chose: saved and never moved by the scanner
    Status status_ = Status::idle;
    int spinner_index_ = 0;
    QPoint press_place_;  // where the panel was when the button went down

    QTimer* snooze_timer_ = nullptr;
    QTimer* flush_timer_ = nullptr;
    QTimer* spinner_timer_ = nullptr;
    ToolFrame* frame_ = nullptr;
    QWidget* title_bar_ = nullptr;
    QPushButton* close_button_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* count_label_ = nullptr;
    QLabel* warning_label_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* list_layout_ = nullptr;
    QLabel* total_label_ = nullptr;
    QLabel* status_label_ = nullptr;
    QPushButton* clear_button_ = nullptr;
    QPushButton* rescan_button_ = nullptr;
    QPushButton* complete_button_ = nullptr;
};

// One row of the list: name, rank and points, tinted when the reading is a warning.
class ScanSummaryRow : public QWidget {
public:
    explicit ScanSummaryRow(QWidget* parent = nullptr);
    void set_reading(const SkillReading& reading);
    QString name_text() const;
    QString rank_text() const;
    QString points_text() const;
    bool warned() const { return warned_; }

private:
    QLabel* name_ = nullptr;
    QLabel* rank_ = nullptr;
    QLabel* points_ = nullptr;
    bool warned_ = false;
};

// Whether a reading counts as a warning: a mismatch, or digits that could not be read.
bool summary_warning(const SkillReading& reading);
// The display order: warnings first, then points from high to low, then names without regard to case.
void sort_summary(std::vector<SkillReading>& readings);
// "Total: " with the sum of the counted readings' whole points (fractions cut towards zero).
long long summary_total(const std::vector<SkillReading>& readings);
// Where a panel of the summary's rectangle stays clear of the window: beside it on the right, else
// on the left, else below, else above, wholly on the screen. Absent when it is clear already or no
// such place exists.
std::optional<QPoint> summary_place_outside(const QRect& summary, const QRect& window, const QRect& screen);

}  // namespace quillane
