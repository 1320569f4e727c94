#pragma once
// The main window's Settings page: twelve titled sections over the shared configuration, a search
// that shows the matching sections and marks the matches in their labels, and one save 300 ms
// after the last change, announced with EVENT_CONFIG_CHANGED. A save writes only the rows the
// user changed, so a value a control cannot show stays as configured. A failed write says so
// under the search field until the next good save.
//
// Everything runs on the GUI thread; the page's workers (login, logout, the import, the FFmpeg
// status, the encoder probe, the meters, the OBS test) are its own threads, joined when it goes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "ui/settings/section_layout.h"
#include "ui/settings/settings_services.h"
#include "ui/settings/settings_workers.h"
#include "ui/shell/shell_page.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;

namespace quillane {

class AboutSections;
class AccountSection;
class ChatLogSection;
class HotkeysSection;
class OcrSection;
class OverlaySection;
class ScreenshotsSection;
class SettingBinding;
class VideoSection;

inline constexpr const char* SETTINGS_SAVE_FAILED_TEXT = "Settings could not be saved";

class SettingsPage : public QWidget, public ShellPage, public SettingsOperations {
    Q_OBJECT

public:
    static constexpr int SAVE_DELAY_MS = 300;
    static constexpr int SEARCH_DELAY_MS = 150;

    explicit SettingsPage(SettingsServices services, QWidget* parent = nullptr);
    ~SettingsPage() override;

    // The search text; the filter runs 150 ms later, as if typed.
    void set_search(const QString& text) override;
    // Restarts the 300 ms save timer.
    void schedule_save();
    // The save step: the changed rows into the configuration, the start-with-the-system rule,
    // then EVENT_CONFIG_CHANGED. The record writes the file itself, off this thread.
    void save_now();
    // The filter step of the search timer.
    void apply_search_filter();
    // The Advanced toggle's click.
    void toggle_advanced();

    SettingBinding* binding(std::string_view key) const;
    const std::vector<SettingBinding*>& bindings() const { return bindings_; }
    // The section groups in display order, and one by its title (nullptr when there is none).
    const std::vector<QGroupBox*>& sections() const { return sections_; }
    QGroupBox* section(const QString& title) const;
    // The texts the search compares for a section, collected once at construction.
    QStringList search_texts(const QGroupBox* section) const;

    QLineEdit* search_field() const { return search_; }
    QLabel* save_error_label() const { return save_error_; }
    QPushButton* advanced_toggle() const { return advanced_toggle_; }
    QTimer* save_timer() const { return save_timer_; }
    QTimer* search_timer() const { return search_timer_; }
    AccountSection* account() const { return account_; }
    ChatLogSection* chat_log() const { return chat_log_; }
    OcrSection* ocr() const { return ocr_; }
    OverlaySection* overlay() const { return overlay_; }
    HotkeysSection* hotkeys() const { return hotkeys_; }
    ScreenshotsSection* screenshots() const { return screenshots_; }
    VideoSection* video() const { return video_; }
    AboutSections* about() const { return about_; }
    SettingsWorkers& workers() { return workers_; }
    const SettingsServices& services() const { return services_; }

signals:
    // After a save put the changed rows into the record and announced the change.
    void saved();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    SettingBinding* bind(SettingRow row, QWidget* parent);
    void add_section(QGroupBox* box);
    void collect_search_texts();
    void highlight_section(QGroupBox* section, const QString& query);
    void clear_highlights(QGroupBox* section);
    void block_wheel_scrolling(QWidget* content);

    SettingsServices services_;
    SettingsContext context_;
    std::vector<SettingBinding*> bindings_;
    std::vector<QGroupBox*> sections_;
    std::vector<QStringList> section_texts_;  // parallel to sections_
    QGroupBox* advanced_ = nullptr;
    std::vector<std::function<void(AppConfig&)>> save_steps_;
    std::vector<std::function<void()>> show_steps_;
    std::vector<std::function<void()>> hide_steps_;

    QLineEdit* search_ = nullptr;
    QLabel* save_error_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QPushButton* advanced_toggle_ = nullptr;
    QTimer* save_timer_ = nullptr;
    QTimer* search_timer_ = nullptr;
    QObject* scroll_blocker_ = nullptr;
    std::uint64_t write_listener_ = 0;

    AccountSection* account_ = nullptr;
    ChatLogSection* chat_log_ = nullptr;
    OcrSection* ocr_ = nullptr;
    OverlaySection* overlay_ = nullptr;
    HotkeysSection* hotkeys_ = nullptr;
    ScreenshotsSection* screenshots_ = nullptr;
    VideoSection* video_ = nullptr;
    AboutSections* about_ = nullptr;

    // Last: its threads are asked to stop and joined before anything they may deliver to goes.
    SettingsWorkers workers_;
};

}  // namespace quillane
