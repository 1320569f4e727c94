#pragma once
// The column of icon buttons down the left edge of the main window: one button per visible page,
// then the notification bell, the settings button and the signed-in user's round avatar.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QWidget>

class QImage;
class QPushButton;

namespace quillane {

class AppSignals;
class AvatarLoader;
class BellButton;
class Payload;
class SharedConfig;

struct SidebarEntry {
    std::string_view icon;
    const char* tool_tip;
};

// The page buttons in order; an entry's position is its page index.
extern const std::array<SidebarEntry, 10> PAGE_ICONS;
// The settings button, standing for the page after the last of PAGE_ICONS.
extern const SidebarEntry SETTINGS_ENTRY;
inline constexpr int ICON_SIZE = 20;
inline constexpr int AVATAR_SIZE = 32;

class IconSidebar : public QWidget {
    Q_OBJECT

public:
    // Without app_signals the avatar never shows; without config the avatar comes from the
    // service's default address.
    IconSidebar(AppSignals* app_signals = nullptr, SharedConfig* config = nullptr, std::set<int> hidden_pages = {},
                QWidget* parent = nullptr);
    ~IconSidebar() override;

    // Makes the page's button the active one and emits page_changed, unless the page has no
    // button or is already active.
    void set_active(int page_index);
    // The same without emitting. A page without a button (a profile shown in the window) takes
    // the highlight off every button, so none claims to show it and a click on any brings its
    // page back.
    void set_active_no_emit(int page_index);
    void set_unread_count(int count);

    QPushButton* bell_button() const;
    QPushButton* avatar_button() const { return avatar_button_; }
    // The page's button, or nullptr when it has none.
    QPushButton* button_for_page(int page_index) const;
    int active_page() const;

    // Discord's content host (tests point it at a local server).
    void set_avatar_cdn_base(std::string base) { cdn_base_ = std::move(base); }

signals:
    void page_changed(int page_index);
    void notification_clicked();
    void profile_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Button {
        QPushButton* widget;
        std::string_view icon;
        int page;
    };

    QPushButton* add_button(const char* tool_tip);
    bool activate(int page_index);
    void restyle();
    void on_auth_state_changed(const Payload& payload);
    void start_avatar_download(const std::string& user_id, const std::string& avatar_hash);
    void on_avatar_loaded(std::uint64_t generation, const QImage& image);

    SharedConfig* config_;
    std::vector<Button> buttons_;  // visible page buttons in order, then settings
    std::map<int, std::size_t> position_of_page_;
    std::size_t active_ = 0;
    bool highlighted_ = true;  // false while a page without a button shows
    BellButton* bell_;
    QPushButton* avatar_button_;
    std::shared_ptr<AvatarLoader> avatar_loader_;  // the newest download
    std::uint64_t avatar_generation_ = 0;          // counts downloads; only the newest may set the avatar
    std::string cdn_base_;
};

}  // namespace quillane
