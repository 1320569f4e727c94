#pragma once
// The profile card's Globals tab: the player's globals from the service, with a summary, the five
// most recent, four top sections with a Total/Best switch each, and "View All Globals".
//
// Selecting the tab fetches it all on "profile-fetch-globals" (unless a request is under way) and
// starts two timers: every 10 s "profile-poll-globals" refreshes only the recent lines, every
// 15 min the whole page is fetched again. Both run only while the tab is the card's current one
// (also while the card is folded or hidden with the game) and stop on another tab and on close. At
// most one request is under way at a time; replies reach the page only while it exists.
#include <array>
#include <optional>
#include <string>

#include <QObject>
#include <QTimer>

#include "core/json.h"
#include "profiles/player_globals.h"

class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace quillane {

class QuillaneClient;

class ProfileGlobalsPage : public QObject {
    Q_OBJECT

public:
    static constexpr int RECENT_INTERVAL_MS = 10'000;
    static constexpr int FULL_INTERVAL_MS = 900'000;
    static constexpr std::size_t RECENT_SHOWN = 5;
    static constexpr std::size_t TOP_SHOWN = 5;

    // pages is the card's stack, index the page's place in it; name is sent with every call.
    ProfileGlobalsPage(QStackedWidget* pages, int index, QuillaneClient* client, std::string name, std::string base_url,
                       QObject* parent);

    // The "Loading..." page the card puts at index before the first fetch.
    QWidget* placeholder();
    // The tab was selected: a full fetch unless one is under way, then the timers.
    void on_selected();
    // Another tab, or the card closes.
    void stop_timers();

    bool loading() const { return loading_; }
    bool fetched() const { return fetched_; }
    const std::optional<Json>& reply() const { return reply_; }
    QTimer& recent_timer() { return recent_timer_; }
    QTimer& full_timer() { return full_timer_; }
    TopMode mode(TopSection section) const { return modes_[static_cast<std::size_t>(section)]; }
    // Sets a section's mode and rebuilds that section's lines from the held reply.
    void set_mode(TopSection section, TopMode mode);
    // The content shown now (the placeholder before the first reply).
    QWidget* content() const { return content_; }
    QWidget* recent_section() const { return recent_; }
    QWidget* top_section(TopSection section) const { return tops_[static_cast<std::size_t>(section)]; }

private:
    bool current() const;
    void start_timers();
    void fetch_full();
    void poll_recent();
    void on_full_reply(std::optional<Json> reply);
    void on_recent_reply(std::optional<Json> reply);
    QWidget* build_content();
    void fill_recent();
    void fill_top(TopSection section);
    void style_mode_buttons(TopSection section);
    void replace_page(QWidget* page);

    QStackedWidget* pages_;
    int index_;
    QuillaneClient* client_;
    std::string name_;
    std::string base_url_;
    std::optional<Json> reply_;
    bool fetched_ = false;
    bool loading_ = false;
    std::array<TopMode, 4> modes_{TopMode::Total, TopMode::Total, TopMode::Total, TopMode::Total};
    QTimer recent_timer_;
    QTimer full_timer_;
    QWidget* content_ = nullptr;
    QWidget* recent_ = nullptr;
    std::array<QWidget*, 4> tops_{};
    std::array<std::array<QPushButton*, 2>, 4> mode_buttons_{};
};

}  // namespace quillane
