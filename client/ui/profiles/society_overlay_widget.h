#pragma once
// The card over the game that shows one society of the service: a title bar (pin, name, badge,
// close; a click on it folds the body), a tab strip beside General, Members and, for its leader,
// Requests and Settings, and the footer's "Open on Website". The society loads on "society-load"
// under a load generation; the leader's saves run on "society-save" and answers to join requests
// on "society-join-req". Every result, and every timer of a status line or a request row, reaches
// only a card (and a row) that still exists.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPoint>
#include <QPointer>

#include "gui_base/entity_ref.h"
#include "overlay/entity_overlay_widget.h"
#include "profiles/society_record.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace quillane {

class CardElidedLabel;
class OverlayTabStrip;
class OverlayTabPages;
class ToolFrame;
class QuillaneClient;
class StatusLine;

class SocietyOverlayWidget : public EntityOverlayWidget {
    Q_OBJECT

public:
    static constexpr int SOCIETY_WIDTH = 460;
    static constexpr int BODY_HEIGHT = 420;
    static constexpr int ROW_FEEDBACK_MS = 2000;

    SocietyOverlayWidget(std::string society_name, SharedConfig& config, const std::string& config_path,
                         QuillaneClient* quillane_client, OverlayManager* manager);
    ~SocietyOverlayWidget() override;

    const std::string& society_name() const { return society_name_; }
    const std::optional<SocietyDetails>& details() const { return details_; }
    const std::vector<std::string>& tab_ids() const { return tab_ids_; }
    int current_tab() const { return current_tab_; }
    void select_tab(int index);
    bool body_collapsed() const;
    QSize sizeHint() const override;

    QWidget* title_bar() const;
    CardElidedLabel* title_label() const { return title_; }
    QStackedWidget* pages() const { return pages_; }
    OverlayTabStrip* tab_strip() const { return strip_; }
    QPushButton* retry_button() const { return retry_; }
    QPushButton* footer_button() const { return footer_; }
    QPlainTextEdit* description_editor() const { return description_editor_; }
    QLineEdit* invite_field() const { return invite_field_; }
    QCheckBox* public_box() const { return public_box_; }
    QPushButton* save_button() const { return save_button_; }
    StatusLine* save_status() const { return save_status_; }
    // The request rows by request id.
    QWidget* request_row(std::int64_t id) const;

    void save_settings();
    void answer_request(std::int64_t id, const std::string& action);

signals:
    // A user picked on the card ({"Name": ..., "Type": "User"}).
    void open_entity(const quillane::Json& item);

protected:
private:
    void build_frame();
    void fetch_society();
    void on_society_loaded(std::optional<Json> reply);
    void show_error(const QString& message, bool retry);
    void retry_load();
    void clear_pages();
    void rebuild_strip(const std::vector<SocietyTab>& tabs);
    QWidget* build_general_page();
    QWidget* build_members_page();
    QWidget* build_requests_page();
    QWidget* build_settings_page();
    QWidget* user_link(const std::string& name, QWidget* parent);
    void on_request_result(std::int64_t id, bool ok);
    std::string base_url() const;

    QuillaneClient* quillane_client_;
    std::string society_name_;
    std::optional<SocietyDetails> details_;
    int load_generation_ = 0;
    std::vector<std::string> tab_ids_;
    int current_tab_ = -1;
    std::map<std::int64_t, QPointer<QWidget>> request_rows_;

    ToolFrame* frame_ = nullptr;
    CardElidedLabel* title_ = nullptr;
    OverlayTabStrip* strip_ = nullptr;
    std::unique_ptr<OverlayTabPages> tabs_;
    QStackedWidget* pages_ = nullptr;
    QPushButton* footer_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPlainTextEdit* description_editor_ = nullptr;
    QLineEdit* invite_field_ = nullptr;
    QCheckBox* public_box_ = nullptr;
    QPushButton* save_button_ = nullptr;
    StatusLine* save_status_ = nullptr;
};

}  // namespace quillane
