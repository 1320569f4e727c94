#pragma once
// The card over the game that shows one user's profile of the service: a title bar (pin, name,
// copy, badge, close; a click on it collapses the body), a vertical strip of tabs beside their
// pages, and the footer's "Open Profile". The profile comes on "profile-load" and the avatar on
// "profile-load-avatar"; every result carries the load generation it was asked under and reaches
// only a card that still exists, so a late reply of an earlier fetch, or one after the card
// closed, changes nothing. The router makes one card per request; a closed card is gone.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPoint>

#include "gui_base/entity_ref.h"
#include "overlay/entity_overlay_widget.h"
#include "profiles/profile_record.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace quillane {

class CardElidedLabel;
class OverlayTabStrip;
class OverlayTabPages;
class ToolFrame;
class ProfileGlobalsPage;
class ProfileSettingsPage;
class QuillaneClient;

class ProfileOverlayWidget : public EntityOverlayWidget {
    Q_OBJECT

public:
    static constexpr int PROFILE_WIDTH = 460;
    static constexpr int BODY_HEIGHT = 420;
    static constexpr int HEADER_AVATAR = 64;
    static constexpr int COPIED_MS = 1500;

    ProfileOverlayWidget(std::string user_name, SharedConfig& config, const std::string& config_path,
                         QuillaneClient* quillane_client, OverlayManager* manager);
    ~ProfileOverlayWidget() override;

    const std::string& user_name() const { return user_name_; }
    const std::optional<ProfileRecord>& record() const { return record_; }
    // The tab identifiers in strip order.
    const std::vector<std::string>& tab_ids() const { return tab_ids_; }
    int current_tab() const { return current_tab_; }
    void select_tab(int index);
    int load_generation() const { return load_generation_; }
    bool body_collapsed() const;
    QSize sizeHint() const override;

    QWidget* title_bar() const;
    QWidget* body_widget() const;
    CardElidedLabel* title_label() const { return title_; }
    QPushButton* copy_button() const { return copy_; }
    QPushButton* close_button() const { return close_; }
    QStackedWidget* pages() const { return pages_; }
    OverlayTabStrip* tab_strip() const { return strip_; }
    QPushButton* footer_button() const { return footer_; }
    QPushButton* retry_button() const { return retry_; }
    QLabel* header_avatar() const { return header_avatar_; }
    ProfileGlobalsPage* globals_page() const { return globals_; }
    ProfileSettingsPage* settings_page() const { return settings_; }

    // Fetches the profile again, as Retry does: the loading page, then a new load generation, so
    // a reply still on its way for the earlier fetch is dropped.
    void reload();

    // The avatar's address once the record is held ("" without a source); it is fetched again
    // after an upload.
    void fetch_avatar();
    // The service's web address, as configured.
    std::string config_base_url() const { return base_url(); }
    // After a successful upload: the held record has a custom image now.
    void mark_custom_image();

    // The avatar shown in the header and in the settings preview; a null image clears both.
    void show_avatar(const QImage& image);

signals:
    // The footer: the user's profile as an entity reference, for the main window to open.
    void open_profile_web(const quillane::Json& item);
    // A society picked on the card ({"Name": ..., "Type": "Society"}).
    void open_entity(const quillane::Json& item);
    // The order book of an item the user trades.
    void open_exchange(qint64 item_id);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_frame();
    void fetch_profile();
    void on_profile_loaded(std::optional<Json> reply);
    void show_error(const QString& message, bool retry);
    void clear_pages();
    void rebuild_strip(const std::vector<ProfileTab>& tabs);
    QWidget* build_general_page();
    QWidget* build_services_page();
    QWidget* build_shops_page();
    QWidget* build_orders_page();
    QWidget* build_rentals_page();
    QWidget* order_line_widget(const OrderLine& line, QWidget* parent);
    std::string base_url() const;

    QuillaneClient* quillane_client_;
    std::string user_name_;
    std::optional<ProfileRecord> record_;
    int load_generation_ = 0;
    std::vector<std::string> tab_ids_;
    int current_tab_ = -1;

    ToolFrame* frame_ = nullptr;
    CardElidedLabel* title_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* close_ = nullptr;
    OverlayTabStrip* strip_ = nullptr;
    std::unique_ptr<OverlayTabPages> tabs_;
    QStackedWidget* pages_ = nullptr;
    QPushButton* footer_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLabel* header_avatar_ = nullptr;
    ProfileGlobalsPage* globals_ = nullptr;
    ProfileSettingsPage* settings_ = nullptr;
};

}  // namespace quillane
