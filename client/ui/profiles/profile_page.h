#pragma once
// The main window's page of one user profile: a header (avatar, names, social links, society,
// "Open on Website" and the owner's Edit, Save and Cancel) over tabs: General (scores, biography,
// the owner's edit form), Globals, Services, Rentals, Shops and Orders.
//
// Every request runs on its own named worker ("profile-page-load", "-avatar", "-save", "-upload",
// "-delete-img", "-globals") and carries the page's load generation: navigation, Retry, the reload
// after a save and cleanup raise it, and a result of an older generation is dropped. Results reach
// the page only while it exists.
#include <array>
#include <optional>
#include <string>

#include <QTimer>
#include <QWidget>

#include "core/json.h"
#include "profiles/player_globals.h"
#include "profiles/profile_record.h"
#include "ui/profiles/record_page.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTabWidget;
class QVBoxLayout;

namespace quillane {

class MainWindow;
class SafeHtmlView;
class StatusLine;

class ProfilePage : public RecordPage {
    Q_OBJECT

public:
    static constexpr int AVATAR_SIZE = 100;
    static constexpr int GLOBALS_RECENT_INTERVAL_MS = 10'000;
    static constexpr int GLOBALS_FULL_INTERVAL_MS = 900'000;
    static constexpr std::size_t RECENT_SHOWN = 10;
    static constexpr std::size_t TOP_SHOWN = 8;

    ProfilePage(SharedConfig& config, QuillaneClient* client, QWidget* parent = nullptr);
    ~ProfilePage() override;

    void navigate_to(const std::string& identifier) override;
    void set_scroll_position(int offset) override;
    bool offers_cleanup() const override { return true; }
    void cleanup() override;

    const std::optional<ProfileRecord>& record() const { return record_; }
    int load_generation() const { return generation_; }
    QTabWidget* tabs() const { return tabs_; }
    QPushButton* retry_button() const { return retry_; }
    QPushButton* website_button() const { return website_; }
    QLabel* avatar_label() const { return avatar_; }
    SafeHtmlView* biography_view() const { return biography_view_; }
    QLabel* no_biography_label() const { return no_biography_; }
    QWidget* edit_form() const { return form_; }
    QPlainTextEdit* biography_editor() const { return biography_editor_; }
    QLineEdit* social_field(SocialKind kind) const { return socials_[static_cast<std::size_t>(kind)]; }
    QComboBox* default_tab_box() const { return default_tab_; }
    QLineEdit* showcase_field() const { return showcase_; }
    QPushButton* upload_button() const { return upload_; }
    QPushButton* remove_button() const { return remove_; }
    StatusLine* upload_status() const { return upload_status_; }
    StatusLine* save_status() const { return save_status_; }
    StatusLine* header_status() const { return header_status_; }

    // The globals state.
    bool globals_loading() const { return globals_loading_; }
    bool globals_fetched() const { return globals_fetched_; }
    std::optional<int> globals_tab() const { return globals_tab_; }
    QWidget* globals_content() const { return globals_content_; }
    QTimer& recent_timer() { return recent_timer_; }
    QTimer& full_timer() { return full_timer_; }
    TopMode mode(TopSection section) const { return modes_[static_cast<std::size_t>(section)]; }
    void set_mode(TopSection section, TopMode mode);

    // Orders.
    QTableWidget* sell_table() const { return sell_table_; }
    QTableWidget* buy_table() const { return buy_table_; }
    QStackedWidget* order_stack() const { return order_stack_; }
    QLineEdit* order_search() const { return order_search_; }

    void retry();
    void enter_edit_mode() override;
    void cancel_edit() override;
    void save() override;
    void upload_image();
    void remove_image();

signals:
    void open_society(const QString& name);

private:
    void forget_view() override;
    void bump_generation();
    void stop_globals_timers();
    void load_profile();
    void on_profile(std::optional<Json> reply);
    void build_profile_view();
    QWidget* build_header();
    QWidget* build_general_tab();
    QWidget* build_globals_placeholder();
    QWidget* build_list_tab(const std::string& id);
    QWidget* build_orders_tab();
    void fill_order_table(QTableWidget* table, const std::vector<OrderLine>& lines);
    void apply_order_filter(const QString& text);
    void show_order_side(int side);
    void fetch_avatar();
    void on_tab_changed(int index);
    void fetch_globals();
    void start_globals_timers();
    void rebuild_globals();
    void fill_top(TopSection section);
    void style_mode_buttons(TopSection section);
    void leave_edit_mode();
    std::string base_url() const;

    std::optional<ProfileRecord> record_;
    // A scroll offset the history asked for while the profile was still loading.
    std::optional<int> pending_scroll_;
    // The save's notice, shown again in the header the reload builds.
    bool saved_notice_ = false;

    std::optional<Json> globals_reply_;
    bool globals_fetched_ = false;
    bool globals_loading_ = false;
    std::array<TopMode, 3> modes_{TopMode::Total, TopMode::Total, TopMode::Total};
    QTimer recent_timer_;
    QTimer full_timer_;
    std::optional<int> globals_tab_;
    QWidget* globals_holder_ = nullptr;
    QWidget* globals_content_ = nullptr;
    std::array<QWidget*, 3> top_rows_{};
    std::array<std::array<QPushButton*, 2>, 3> mode_buttons_{};

    QTabWidget* tabs_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* website_ = nullptr;
    QLabel* avatar_ = nullptr;
    SafeHtmlView* biography_view_ = nullptr;
    QLabel* biography_title_ = nullptr;
    QLabel* no_biography_ = nullptr;
    QWidget* form_ = nullptr;
    QPlainTextEdit* biography_editor_ = nullptr;
    std::array<QLineEdit*, 3> socials_{};
    QComboBox* default_tab_ = nullptr;
    QLineEdit* showcase_ = nullptr;
    QPushButton* upload_ = nullptr;
    QPushButton* remove_ = nullptr;
    StatusLine* upload_status_ = nullptr;
    StatusLine* save_status_ = nullptr;
    StatusLine* header_status_ = nullptr;
    QTableWidget* sell_table_ = nullptr;
    QTableWidget* buy_table_ = nullptr;
    QStackedWidget* order_stack_ = nullptr;
    QLineEdit* order_search_ = nullptr;
    std::array<QPushButton*, 2> order_buttons_{};
};

// The page's factory: the window's configuration and web client; its navigation_changed goes to
// the history, open_society and open_profile to the window's jumps.
QWidget* make_profile_page(MainWindow& window);

}  // namespace quillane
