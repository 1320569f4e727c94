#pragma once
// The modal dialog of an available update: its main page (what is new since the running version,
// "Update Now", "Remind Later", "Dismiss"), the merged changelog of every version and the
// download's progress. A second mode shows only the changelog. It never talks to the updater:
// the main window feeds it the download state and acts on its signals. GUI thread only.
#include <optional>
#include <string>

#include <QDialog>

#include "updater/update_events.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace quillane {

class UpdateDialog : public QDialog {
    Q_OBJECT

public:
    enum Page { MAIN_PAGE = 0, CHANGELOG_PAGE = 1, PROGRESS_PAGE = 2 };
    enum class DownloadState { Idle, Downloading, Ready, Error };

    // No record: nothing is known of an update (the changelog-only mode from the settings).
    explicit UpdateDialog(std::optional<UpdateInfo> update_data, bool changelog_only = false,
                          QWidget* parent = nullptr);

    void on_update_progress(const UpdateProgressInfo& info);
    void on_update_ready(const UpdateReadyInfo& info);
    void on_update_error(const UpdateErrorInfo& info);

    DownloadState download_state() const { return state_; }
    QStackedWidget* stack() const { return stack_; }
    QLabel* subtitle() const { return subtitle_; }
    QPushButton* update_button() const { return update_button_; }
    QPushButton* remind_button() const { return remind_button_; }
    QPushButton* dismiss_button() const { return dismiss_button_; }
    QPushButton* full_changelog_button() const { return full_changelog_button_; }
    QPushButton* back_button() const { return back_button_; }
    QPushButton* close_button() const { return close_button_; }
    // The apply button of the progress page, made at the first ready.
    QPushButton* apply_button() const { return apply_button_; }
    QLabel* progress_title() const { return progress_title_; }
    QLabel* progress_detail() const { return progress_detail_; }
    QLabel* progress_file() const { return progress_file_; }
    QProgressBar* progress_bar() const { return progress_bar_; }
    // The entry lists of the main and the changelog page.
    QWidget* whats_new_list() const { return whats_new_list_; }
    QWidget* changelog_list() const { return changelog_list_; }
    // A list makes its entries in short turns from the first show of its page: true while the
    // list of the current page has some still to make (before the dialog is shown, all of them).
    bool filling() const;

signals:
    void update_requested();
    void remind_requested();
    void dismiss_requested(const QString& version);

private:
    QWidget* build_main_page();
    QWidget* build_changelog_page();
    QWidget* build_progress_page();
    void on_update();

    std::string version_;  // "" when the record has none
    std::string current_version_;
    UpdateInfo info_;
    bool changelog_only_;
    DownloadState state_ = DownloadState::Idle;

    QStackedWidget* stack_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QPushButton* update_button_ = nullptr;
    QPushButton* remind_button_ = nullptr;
    QPushButton* dismiss_button_ = nullptr;
    QPushButton* full_changelog_button_ = nullptr;
    QPushButton* back_button_ = nullptr;
    QPushButton* close_button_ = nullptr;
    QPushButton* apply_button_ = nullptr;
    QWidget* whats_new_list_ = nullptr;
    QWidget* changelog_list_ = nullptr;
    QVBoxLayout* progress_layout_ = nullptr;
    QLabel* progress_title_ = nullptr;
    QLabel* progress_detail_ = nullptr;
    QLabel* progress_file_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;
};

}  // namespace quillane
