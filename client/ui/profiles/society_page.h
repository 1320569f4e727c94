#pragma once
// The main window's page of one society: a header (name and tag, leader, member count, the
// Discord invite, and the leader's Edit, Save, Cancel, Pending Requests with its count and a
// disabled Disband), a description card and a members card. Loads and saves share one generation
// (a later load or save makes an earlier result stale); answers to join requests carry none. The
// pending requests open in a modal dialog whose rows answer once each; every success reloads the
// page behind it. Results reach the page, and the dialog, only while they exist.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "core/json.h"
#include "profiles/society_record.h"
#include "ui/profiles/record_page.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace quillane {

class MainWindow;
class SafeHtmlView;

// How the society page shows a warning box (title, text); tests record them instead.
using SocietyMessageBox = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
void set_society_message_box(SocietyMessageBox box);

class PendingRequestsDialog : public QDialog {
    Q_OBJECT

public:
    PendingRequestsDialog(const Json& pending, QWidget* parent);
    void remove_request_row(std::int64_t id);
    // The row of a request, or null.
    QWidget* request_row(std::int64_t id) const;
    int row_count() const { return static_cast<int>(rows_.size()); }
    // Puts a row's buttons out of use while its answer is under way, or back after a failure.
    void set_row_busy(std::int64_t id, bool busy);

signals:
    void request_action(qint64 id, const QString& action);
    void open_profile(const QString& name);

private:
    QVBoxLayout* list_ = nullptr;
    std::map<std::int64_t, QWidget*> rows_;
};

class SocietyPage : public RecordPage {
    Q_OBJECT

public:
    SocietyPage(SharedConfig& config, QuillaneClient* client, QWidget* parent = nullptr);
    ~SocietyPage() override;

    void navigate_to(const std::string& identifier) override;

    const std::optional<SocietyDetails>& details() const { return details_; }
    QLabel* title_label() const { return title_; }
    QPushButton* pending_button() const { return pending_; }
    QLabel* pending_badge() const { return badge_; }
    QPushButton* disband_button() const { return disband_; }
    SafeHtmlView* description_view() const { return description_view_; }
    QPlainTextEdit* description_editor() const { return description_editor_; }
    QLineEdit* invite_field() const { return invite_field_; }
    QCheckBox* public_box() const { return public_box_; }
    PendingRequestsDialog* requests_dialog() const { return dialog_; }

    void enter_edit_mode() override;
    void cancel_edit() override;
    void save() override;
    void open_pending_requests();
    void answer_request(std::int64_t id, const std::string& action);

private:
    void forget_view() override;
    void load();
    void show_text_view(const QString& text, const char* colour, int font_px, bool italic, const char* name);
    void rebuild();
    QWidget* build_header(QWidget* parent);
    QWidget* build_description_card(QWidget* parent);
    QWidget* build_members_card(QWidget* parent);
    void leave_edit_mode();

    std::optional<SocietyDetails> details_;
    QPointer<PendingRequestsDialog> dialog_;

    QLabel* title_ = nullptr;
    QPushButton* pending_ = nullptr;
    QLabel* badge_ = nullptr;
    QPushButton* disband_ = nullptr;
    SafeHtmlView* description_view_ = nullptr;
    QLabel* no_description_ = nullptr;
    QWidget* editors_ = nullptr;
    QPlainTextEdit* description_editor_ = nullptr;
    QLineEdit* invite_field_ = nullptr;
    QCheckBox* public_box_ = nullptr;
};

// The page's factory: its navigation_changed goes to the history, open_profile to the window's
// profile jump.
QWidget* make_society_page(MainWindow& window);

}  // namespace quillane
