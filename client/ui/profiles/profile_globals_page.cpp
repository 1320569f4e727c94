/*
 * Keeps one page of a profile's stacked widget filled with a player's globals. Selecting the page
 * starts a full fetch, whose reply rebuilds the whole page, while a second timer polls for new
 * entries and redraws just the recent lines. Both kinds of request share loading_, so one is not
 * started while the other is still out. The last usable reply stays in reply_, from which the top
 * lists are redrawn when the user switches between Total and Best. The timers are started only
 * while this page is the current one.
 */
#include "ui/profiles/profile_globals_page.h"

#include <chrono>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "api/quillane_client.h"
#include "overlay/overlay_colours.h"
#include "profiles/site_links.h"
#include "ui/profiles/profile_view_parts.h"
#include "ui/widgets/plain_tool_tip.h"

namespace quillane {

namespace colours = overlay_colours;

namespace {

// These are pixel widths: 230 for the target name in a recent line and 260 for the text of a top
// row.
constexpr int RECENT_TARGET_WIDTH = 460 - 230;
constexpr int TOP_TEXT_WIDTH = 460 - 200;

QString globals_text(const std::string& text) { return QString::fromStdString(text); }

std::int64_t now_unix() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void clear_layout(QLayout* layout) {
    // takeAt returns null once the layout is empty, which ends the loop. It also hands over the
    // item, hence the delete, but deleting an item leaves its widget alive, so the widget is
    // scheduled for deletion separately. Nested layouts are not descended into; the layouts
    // cleared here hold widgets only.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
}

QWidget* recent_line(const RecentGlobal& global, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("recentLine"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const std::string colour = global_type_colour(global.type);
    QLabel* badge = overlay_label(globals_text(global_type_label(global.type)),
                                  colour.empty() ? colours::DIM : colour.c_str(), 9, line);
    badge->setStyleSheet(badge->styleSheet() + QStringLiteral(" font-weight: bold;"));
    badge->setFixedWidth(60);
    row->addWidget(badge);
    // The label is created empty so that the name can be measured with the label's own font before
    // being cut to fit. The tool tip carries the full name.
    QLabel* target = overlay_label(QString(), colours::TEXT, 11, line);
    target->setText(target->fontMetrics().elidedText(globals_text(global.target), Qt::ElideRight, RECENT_TARGET_WIDTH));
    target->setToolTip(plain_tool_tip(globals_text(global.target)));
    row->addWidget(target, 1);
    QLabel* value = overlay_label(globals_text(ped_text(global.value) + (global.hof ? " HoF" : "")),
                                  global.hof ? colours::WARNING : colours::DIM, 11, line);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(value);
    // If no age can be given for the timestamp, the label is left out altogether and the value
    // ends the line.
    if (const auto age = age_text(global.timestamp, now_unix())) {
        QLabel* age_box = overlay_label(globals_text(*age), colours::DIM, 10, line);
        age_box->setObjectName(QStringLiteral("ageBox"));
        age_box->setMinimumWidth(45);  // at least the 45 px box; "549d ago" needs more
        age_box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(age_box);
    }
    return line;
}

}  // namespace

ProfileGlobalsPage::ProfileGlobalsPage(QStackedWidget* pages, int index, QuillaneClient* client, std::string name,
                                       std::string base_url, QObject* parent)
    : QObject(parent),
      pages_(pages),
      index_(index),
      client_(client),
      name_(std::move(name)),
      base_url_(std::move(base_url)) {
    // Only the intervals are set here. The timers start running in start_timers(), once the page
    // is current.
    recent_timer_.setInterval(RECENT_INTERVAL_MS);
    full_timer_.setInterval(FULL_INTERVAL_MS);
    connect(&recent_timer_, &QTimer::timeout, this, &ProfileGlobalsPage::poll_recent);
    connect(&full_timer_, &QTimer::timeout, this, [this] {
        // fetch_full() does not test loading_ itself, so its callers do. poll_recent() has the
        // test built in and can be connected directly.
        if (!loading_) fetch_full();
    });
}

QWidget* ProfileGlobalsPage::placeholder() {
    content_ = overlay_text_page(QStringLiteral("Loading..."), pages_);
    return content_;
}

bool ProfileGlobalsPage::current() const { return pages_->currentIndex() == index_; }

void ProfileGlobalsPage::on_selected() {
    // Each selection asks for fresh data, even if the page is already filled, unless a request is
    // under way.
    if (!loading_) fetch_full();
    start_timers();
}

void ProfileGlobalsPage::start_timers() {
    if (!current()) return;
    // Starting an active QTimer restarts its interval. This method runs after every full reply, so
    // without the check each of those replies would push back the next poll.
    if (!recent_timer_.isActive()) recent_timer_.start();
    if (!full_timer_.isActive()) full_timer_.start();
}

void ProfileGlobalsPage::stop_timers() {
    // A request already under way is not cancelled. Its reply is still processed, and the
    // start_timers() call after a full reply does nothing unless the page is current.
    recent_timer_.stop();
    full_timer_.stop();
}

void ProfileGlobalsPage::fetch_full() {
    loading_ = true;
    QuillaneClient* client = client_;
    run_profile_job<std::optional<Json>>(
        WorkKind::Service, "profile-fetch-globals", this,
        [client, name = name_]() -> std::optional<Json> {
            if (client == nullptr) return std::nullopt;
            return client->get_player_globals(name);
        },
        [this](std::optional<Json> reply) { on_full_reply(std::move(reply)); });
}

void ProfileGlobalsPage::poll_recent() {
    // A tick that meets a running request is skipped and not queued; the next chance is one
    // interval later.
    if (loading_) return;
    loading_ = true;
    QuillaneClient* client = client_;
    run_profile_job<std::optional<Json>>(
        WorkKind::Service, "profile-poll-globals", this,
        [client, name = name_]() -> std::optional<Json> {
            if (client == nullptr) return std::nullopt;
            // This is the same request that fetch_full() sends. The difference lies in the
            // handler, which redraws the recent lines and leaves the rest of the page alone.
            return client->get_player_globals(name);
        },
        [this](std::optional<Json> reply) { on_recent_reply(std::move(reply)); });
}

void ProfileGlobalsPage::on_full_reply(std::optional<Json> reply) {
    loading_ = false;
    fetched_ = true;
    // The reply has to be stored before build_content() runs, since that method reads reply_. An
    // empty reply is stored too and gives the page with the "No globals recorded" text.
    reply_ = std::move(reply);
    replace_page(build_content());
    start_timers();
}

void ProfileGlobalsPage::on_recent_reply(std::optional<Json> reply) {
    loading_ = false;
    // A poll that fails or lacks "recent" leaves the previous reply and the lines on screen as
    // they are.
    if (!reply || !reply->is_object() || !reply->contains("recent")) return;
    reply_ = std::move(reply);
    // Summary and top lists stay as drawn until the next full fetch, though a mode switch already
    // uses the new reply. If the page was built without a Recent section, recent_ is null and the
    // section can appear only with the next rebuild.
    if (recent_) fill_recent();
}

void ProfileGlobalsPage::replace_page(QWidget* page) {
    // This must be read before the insertion, which moves the old page up by one. With index_ 2
    // shown, the current index becomes 3 while the old page is still in the stack, and current()
    // would answer false.
    const bool was_current = current();
    QWidget* old = pages_->widget(index_);
    pages_->insertWidget(index_, page);
    if (old) {
        pages_->removeWidget(old);
        // removeWidget only takes the page out of the stack and does not delete it.
        old->deleteLater();
    }
    // Brings the new page to the front if the old one was showing. If the user is on another page,
    // the selection is not pulled over to this one.
    if (was_current) pages_->setCurrentIndex(index_);
    content_ = page;
}

QWidget* ProfileGlobalsPage::build_content() {
    // These pointers refer to widgets of the page about to be replaced. They are cleared before
    // the early return below, so none is left pointing at a deleted widget. modes_ is not reset,
    // which lets the chosen Total or Best view survive a rebuild.
    recent_ = nullptr;
    tops_ = {};
    mode_buttons_ = {};
    const std::optional<GlobalsSummary> summary = reply_ ? globals_summary(*reply_) : std::nullopt;
    if (!summary) return overlay_text_page(QStringLiteral("No globals recorded"), pages_);

    QVBoxLayout* column = nullptr;
    QScrollArea* page = overlay_page(&column, pages_);
    QWidget* inner = page->widget();
    column->addWidget(overlay_section_title(QStringLiteral("Summary"), inner));
    const std::pair<const char*, QString> stats[] = {
        {"Globals", QString::number(summary->total_count)},
        {"HoFs", QString::number(summary->hof_count)},
        {"Total Value", globals_text(ped_text(summary->total_value))},
        {"Hunting", QString::number(summary->hunting())},
        {"Mining", QString::number(summary->deposit_count)},
        {"Crafting", QString::number(summary->craft_count)},
        {"Fishing", QString::number(summary->fish_count)},
    };
    for (const auto& [label, value] : stats)
        column->addWidget(overlay_stat_row(QString::fromUtf8(label), value, inner));

    // Asking for a single entry is enough to learn whether there are any; fill_recent() fetches
    // the full number.
    if (!recent_globals(*reply_, 1).empty()) {
        column->addWidget(overlay_separator(inner));
        column->addWidget(overlay_section_title(QStringLiteral("Recent"), inner));
        recent_ = new QWidget(inner);
        recent_->setObjectName(QStringLiteral("recentSection"));
        auto* lines = new QVBoxLayout(recent_);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        column->addWidget(recent_);
        fill_recent();
    }

    for (TopSection section : {TopSection::Hunting, TopSection::Mining, TopSection::Crafting, TopSection::Fishing}) {
        const Json& list = top_list(*reply_, section);
        // A section without data gets neither heading nor buttons. Its slots in tops_ and
        // mode_buttons_ stay null, which fill_top() and style_mode_buttons() check for.
        if (!list.is_array() || list.empty()) continue;
        // The enum value serves as the index into tops_, mode_buttons_ and modes_, so the values
        // of TopSection have to stay within the size of those arrays.
        const auto slot = static_cast<std::size_t>(section);
        column->addWidget(overlay_separator(inner));
        auto* header = new QHBoxLayout();
        header->addWidget(overlay_section_title(QString::fromUtf8(top_section_info(section).overlay_title), inner), 1);
        // Button 0 is Total and button 1 is Best. style_mode_buttons() depends on the same order.
        for (int i = 0; i < 2; ++i) {
            auto* button = new QPushButton(i == 0 ? QStringLiteral("Total") : QStringLiteral("Best"), inner);
            button->setCursor(Qt::PointingHandCursor);
            const TopMode mode = i == 0 ? TopMode::Total : TopMode::Best;
            connect(button, &QPushButton::clicked, this, [this, section, mode] { set_mode(section, mode); });
            header->addWidget(button);
            mode_buttons_[slot][static_cast<std::size_t>(i)] = button;
        }
        column->addLayout(header);
        style_mode_buttons(section);
        tops_[slot] = new QWidget(inner);
        tops_[slot]->setObjectName(QStringLiteral("topSection"));
        auto* lines = new QVBoxLayout(tops_[slot]);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        column->addWidget(tops_[slot]);
        fill_top(section);
    }

    column->addWidget(overlay_separator(inner));
    auto* all = new QPushButton(QStringLiteral("View All Globals"), inner);
    all->setObjectName(QStringLiteral("viewAllGlobals"));
    all->setCursor(Qt::PointingHandCursor);
    all->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 3px;"
                                      " padding: 2px 12px; background: transparent; font-size: 11px; }")
                           .arg(colours::ACCENT));
    connect(all, &QPushButton::clicked, this, [this] { open_web_address(player_globals_address(base_url_, name_)); });
    column->addWidget(all, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

void ProfileGlobalsPage::fill_recent() {
    // Needs recent_ and reply_ to be set. build_content() calls it right after creating the
    // section, and on_recent_reply() tests recent_ first.
    clear_layout(recent_->layout());
    for (const RecentGlobal& global : recent_globals(*reply_, RECENT_SHOWN))
        recent_->layout()->addWidget(recent_line(global, recent_));
}

void ProfileGlobalsPage::fill_top(TopSection section) {
    QWidget* holder = tops_[static_cast<std::size_t>(section)];
    if (holder == nullptr || !reply_) return;
    clear_layout(holder->layout());
    // The two escaped bytes are the UTF-8 form of a middle dot, which is passed as the separator.
    // TOP_SHOWN limits the number of rows.
    for (const TopLine& line : top_lines(*reply_, section, mode(section), TOP_SHOWN, " \xC2\xB7 "))
        holder->layout()->addWidget(
            new OverlayLinkRow(globals_text(line.target), globals_text(line.sub_text), {}, TOP_TEXT_WIDTH, holder));
}

void ProfileGlobalsPage::set_mode(TopSection section, TopMode mode) {
    // The mode is stored first because both calls below read it back. No request is sent; the list
    // is refilled from the stored reply.
    modes_[static_cast<std::size_t>(section)] = mode;
    style_mode_buttons(section);
    fill_top(section);
}

void ProfileGlobalsPage::style_mode_buttons(TopSection section) {
    const auto slot = static_cast<std::size_t>(section);
    for (std::size_t i = 0; i < 2; ++i) {
        QPushButton* button = mode_buttons_[slot][i];
        if (button == nullptr) continue;
        // The button is active when its meaning agrees with the mode. In Best mode, button 0
        // compares true with false and is inactive, while button 1 compares false with false and
        // is active.
        const bool active = (i == 0) == (mode(section) == TopMode::Total);
        button->setStyleSheet(
            active ? QStringLiteral("QPushButton { color: %1; font-weight: bold; font-size: 9px; background: %2;"
                                    " border: none; border-radius: 3px; padding: 1px 6px; }")
                         .arg(colours::BRIGHT, colours::ACTIVE_TAB)
                   : QStringLiteral("QPushButton { color: %1; font-size: 9px; background: transparent; border: none;"
                                    " padding: 1px 6px; }")
                         .arg(colours::DIM));
        button->setProperty("active", active);
    }
}

}  // namespace quillane
