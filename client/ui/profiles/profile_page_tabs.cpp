// The profile page's Globals and Orders tabs.
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "api/quillane_client.h"
#include "core/config.h"
#include "gui_base/theme.h"
#include "profiles/site_links.h"
#include "ui/profiles/profile_page.h"
#include "ui/profiles/profile_view_parts.h"
#include "ui/widgets/plain_tool_tip.h"

namespace quillane {

namespace {

// The shown side gets the accent fill and no hover rule; the other changes colour under the
// pointer, which marks it as the one to click.
QString side_button_style(bool active) {
    if (active)
        return QStringLiteral(
                   "QPushButton { color: %1; font-weight: bold; background: %2; border: 1px solid %3;"
                   " border-radius: 4px; padding: 4px 12px; }")
            .arg(theme::TEXT, theme::ACCENT_LIGHT, theme::ACCENT);
    return QStringLiteral(
               "QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 4px;"
               " padding: 4px 12px; } QPushButton:hover { background: %4; color: %5; }")
        .arg(theme::TEXT_MUTED, theme::SECONDARY, theme::BORDER, theme::HOVER, theme::TEXT);
}

// Minimum and maximum height are both 22px, so a button keeps its height when a click turns its
// text bold.
QString top_button_style(bool active) {
    if (active)
        return QStringLiteral(
                   "QPushButton { color: %1; font-weight: bold; background: %2; border: 1px solid %3;"
                   " border-radius: 4px; padding: 0 8px; min-height: 22px; max-height: 22px; }")
            .arg(theme::TEXT, theme::ACCENT_LIGHT, theme::ACCENT);
    return QStringLiteral(
               "QPushButton { color: %1; background: transparent; border: 1px solid %2; border-radius: 4px;"
               " padding: 0 8px; min-height: 22px; max-height: 22px; } QPushButton:hover { background: %3; }")
        .arg(theme::TEXT_MUTED, theme::BORDER, theme::HOVER);
}

std::int64_t tabs_now_unix() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

const char* SECTION_TITLES[] = {"TOP HUNTING", "TOP MINING", "TOP CRAFTING"};
// Titles and sections are paired by position. The position must also equal the section's enum
// value: rebuild_globals stores widgets under the loop index, while style_mode_buttons and
// fill_top find them by casting the section.
constexpr TopSection PAGE_SECTIONS[] = {TopSection::Hunting, TopSection::Mining, TopSection::Crafting};
// Holds an order's web address on the item of column 0. An offset from Qt::UserRole keeps it clear
// of the roles Qt uses itself, such as the display text.
constexpr int ADDRESS_ROLE = Qt::UserRole + 1;

}  // namespace

// ---- Globals ----

QWidget* ProfilePage::build_globals_placeholder() {
    // The holder has no parent yet, so the caller takes it over. rebuild_globals swaps only what
    // its layout holds, and globals_content_ follows whatever is shown at the time.
    globals_holder_ = new QWidget();
    auto* column = new QVBoxLayout(globals_holder_);
    column->setContentsMargins(0, 0, 0, 0);
    QLabel* loading = page_label(QStringLiteral("Loading globals..."), theme::TEXT_MUTED, 13, globals_holder_);
    loading->setAlignment(Qt::AlignCenter);
    column->addWidget(loading);
    globals_content_ = loading;
    return globals_holder_;
}

// Each visit to the Globals tab asks for fresh data unless a request is still running, and the
// former content stays up until the reply. Every other tab, or a page with no Globals tab, stops
// the timers.
void ProfilePage::on_tab_changed(int index) {
    if (globals_tab_ && index == *globals_tab_) {
        if (!globals_loading_) fetch_globals();
        start_globals_timers();
    } else {
        stop_globals_timers();
    }
}

// Does nothing unless the Globals tab is the current one, so callers need not check. A timer
// already running is left alone, since starting it again would reset its countdown.
void ProfilePage::start_globals_timers() {
    if (!tabs_ || !globals_tab_ || tabs_->currentIndex() != *globals_tab_) return;
    if (!recent_timer_.isActive()) recent_timer_.start();
    if (!full_timer_.isActive()) full_timer_.start();
}

// Asks for the player's globals under the record's eu_name. With no record or an empty name
// nothing is sent, and the flag has to drop again, or on_tab_changed would hold back later
// fetches.
void ProfilePage::fetch_globals() {
    globals_loading_ = true;
    const auto name = record_ ? record_->eu_name() : std::nullopt;
    if (!name || name->empty()) {
        globals_loading_ = false;
        return;
    }
    const int generation = generation_;
    // The worker gets copies of the client pointer and the name, so it never reads the page or its
    // record, which may change while the request runs.
    QuillaneClient* client = client_;
    run_profile_job<std::optional<Json>>(
        WorkKind::Service, "profile-page-globals", this,
        [client, name = *name]() -> std::optional<Json> {
            if (client == nullptr) return std::nullopt;
            return client->get_player_globals(name);
        },
        [this, generation](std::optional<Json> reply) {
            // The page has moved on to another load since this request left. The check comes
            // before the flags, which by then belong to the newer load.
            if (generation != generation_) return;
            globals_loading_ = false;
            globals_fetched_ = true;
            globals_reply_ = std::move(reply);
            rebuild_globals();
            // The user may have left the tab meanwhile; start_globals_timers checks for that
            // itself.
            start_globals_timers();
        });
}

// Throws away the shown content and builds it anew from globals_reply_. The chosen modes live in
// modes_, outside the widgets, so a refresh keeps Total or Best as the user set it.
void ProfilePage::rebuild_globals() {
    if (!globals_holder_) return;
    QLayout* holder = globals_holder_->layout();
    // takeAt hands over the layout item but not its widget, so the two are freed apart.
    // deleteLater puts off the widget's end until control is back in the event loop.
    while (QLayoutItem* item = holder->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // These pointers lead into the content just discarded. They are cleared before the early
    // return below, so a later set_mode finds null and skips instead of touching freed widgets.
    top_rows_ = {};
    mode_buttons_ = {};
    const std::optional<GlobalsSummary> summary = globals_reply_ ? globals_summary(*globals_reply_) : std::nullopt;
    if (!summary) {
        QLabel* none =
            page_label(QStringLiteral("No globals recorded for this player."), theme::TEXT_MUTED, 13, globals_holder_);
        none->setAlignment(Qt::AlignCenter);
        holder->addWidget(none);
        globals_content_ = none;
        return;
    }
    auto* scroll = new QScrollArea(globals_holder_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 12, 8, 12);
    column->setSpacing(12);

    auto* cards = new QHBoxLayout();
    cards->setSpacing(12);
    auto card = [&](std::initializer_list<std::pair<QString, QString>> cells) {
        auto* frame = new QFrame(content);
        frame->setObjectName(QStringLiteral("globalsCard"));
        frame->setStyleSheet(
            QStringLiteral("#globalsCard { background: %1; border: 1px solid %2; border-radius: 6px; }")
                .arg(theme::SECONDARY, theme::BORDER));
        auto* row = new QHBoxLayout(frame);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(12);
        for (const auto& [value, label] : cells) {
            auto* cell = new QVBoxLayout();
            QLabel* v = page_label(value, theme::TEXT, 14, frame, true);
            v->setAlignment(Qt::AlignCenter);
            v->setObjectName(QStringLiteral("statCellValue"));
            QLabel* l = page_label(label, theme::TEXT_MUTED, 11, frame);
            l->setAlignment(Qt::AlignCenter);
            cell->addWidget(v);
            cell->addWidget(l);
            row->addLayout(cell, 1);
        }
        cards->addWidget(frame, 1);
    };
    card({{QString::number(summary->total_count), QStringLiteral("Globals")},
          {QString::number(summary->hof_count), QStringLiteral("HoFs")},
          {page_text(ped_amount(summary->total_value)), QStringLiteral("Total PED")}});
    card({{QString::number(summary->hunting()), QStringLiteral("Hunting")},
          {QString::number(summary->deposit_count), QStringLiteral("Mining")},
          {QString::number(summary->craft_count), QStringLiteral("Crafting")}});
    column->addLayout(cards);

    const std::vector<RecentGlobal> recent = recent_globals(*globals_reply_, RECENT_SHOWN);
    if (!recent.empty()) {
        column->addWidget(page_label(QStringLiteral("RECENT"), theme::ACCENT, 11, content, true));
        auto* lines = new QVBoxLayout();
        lines->setSpacing(4);
        // Read once, so that all rows measure their age from the same moment.
        const std::int64_t now = tabs_now_unix();
        for (const RecentGlobal& global : recent) {
            auto* row = new QFrame(content);
            row->setObjectName(QStringLiteral("recentRow"));
            row->setStyleSheet(QStringLiteral("#recentRow:hover { background: %1; }").arg(theme::HOVER));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(4, 2, 4, 2);
            line->setSpacing(8);
            const std::string colour = global_type_colour(global.type);
            QLabel* type = page_label(page_text(global_type_label(global.type)),
                                      colour.empty() ? theme::TEXT_MUTED : colour.c_str(), 11, row, true);
            type->setFixedWidth(70);
            line->addWidget(type);
            QLabel* target = page_label(page_text(global.target), theme::TEXT, 12, row);
            target->setToolTip(plain_tool_tip(page_text(global.target)));
            line->addWidget(target, 1);
            QLabel* value = page_label(page_text(ped_amount(global.value) + " PED" + (global.hof ? "  HoF" : "")),
                                       global.hof ? theme::WARNING : theme::TEXT_MUTED, 12, row);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            line->addWidget(value);
            if (const auto age = age_text(global.timestamp, now)) {
                QLabel* age_label = page_label(page_text(*age), theme::TEXT_MUTED, 11, row);
                age_label->setObjectName(QStringLiteral("ageLabel"));
                age_label->setMinimumWidth(55);
                age_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                line->addWidget(age_label);
            }
            lines->addWidget(row);
        }
        column->addLayout(lines);
    }

    for (std::size_t slot = 0; slot < 3; ++slot) {
        const TopSection section = PAGE_SECTIONS[slot];
        const Json& list = top_list(*globals_reply_, section);
        // A skipped section leaves its rows and buttons null, which style_mode_buttons and
        // fill_top treat as nothing to do.
        if (!list.is_array() || list.empty()) continue;
        auto* header = new QHBoxLayout();
        header->addWidget(page_label(QString::fromUtf8(SECTION_TITLES[slot]), theme::ACCENT, 11, content, true), 1);
        for (int i = 0; i < 2; ++i) {
            auto* button = new QPushButton(i == 0 ? QStringLiteral("Total") : QStringLiteral("Best"), content);
            const TopMode mode = i == 0 ? TopMode::Total : TopMode::Best;
            connect(button, &QPushButton::clicked, this, [this, section, mode] { set_mode(section, mode); });
            header->addWidget(button);
            // Stored before style_mode_buttons runs, which finds the buttons through this array;
            // index 0 is Total and 1 is Best. In the same way top_rows_ must be set before
            // fill_top.
            mode_buttons_[slot][static_cast<std::size_t>(i)] = button;
        }
        column->addLayout(header);
        style_mode_buttons(section);
        top_rows_[slot] = new QWidget(content);
        top_rows_[slot]->setObjectName(QStringLiteral("topRows"));
        auto* rows = new QVBoxLayout(top_rows_[slot]);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(2);
        column->addWidget(top_rows_[slot]);
        fill_top(section);
    }
    column->addStretch(1);
    scroll->setWidget(content);
    holder->addWidget(scroll);
    globals_content_ = scroll;
}

// Redraws from the stored reply with no new request. Fishing is turned away first because modes_
// has entries only for the three sections the page shows.
void ProfilePage::set_mode(TopSection section, TopMode mode) {
    if (section == TopSection::Fishing) return;
    modes_[static_cast<std::size_t>(section)] = mode;
    style_mode_buttons(section);
    fill_top(section);
}

void ProfilePage::style_mode_buttons(TopSection section) {
    const auto slot = static_cast<std::size_t>(section);
    if (slot >= 3) return;
    for (std::size_t i = 0; i < 2; ++i) {
        QPushButton* button = mode_buttons_[slot][i];
        if (button == nullptr) continue;
        // True when the button stands for the current mode. In Best mode, button 0 gives true ==
        // false, so inactive, and button 1 gives false == false, so active.
        const bool active = (i == 0) == (mode(section) == TopMode::Total);
        button->setStyleSheet(top_button_style(active));
        button->setProperty("active", active);
    }
}

// Empties the section's row container and fills it for the current mode, leaving header and
// buttons in place. The null test covers a section that had no list in the last reply; the range
// test must stand first, as it guards the index.
void ProfilePage::fill_top(TopSection section) {
    const auto slot = static_cast<std::size_t>(section);
    if (slot >= 3 || top_rows_[slot] == nullptr || !globals_reply_) return;
    QLayout* rows = top_rows_[slot]->layout();
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    for (const TopLine& line : top_lines(*globals_reply_, section, mode(section), TOP_SHOWN, " -- ")) {
        auto* row = new QWidget(top_rows_[slot]);
        row->setObjectName(QStringLiteral("topRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(4, 2, 4, 2);
        QLabel* target = page_label(page_text(line.target), theme::TEXT, 12, row);
        target->setToolTip(plain_tool_tip(page_text(line.target)));
        layout->addWidget(target, 1);
        QLabel* sub = page_label(page_text(line.sub_text), theme::TEXT_MUTED, 12, row);
        sub->setObjectName(QStringLiteral("topSubText"));
        layout->addWidget(sub);
        rows->addWidget(row);
    }
}

// ---- Orders ----

QWidget* ProfilePage::build_orders_tab() {
    // Needs a loaded record, since record_ is read unchecked. The page is returned without a
    // parent for the caller to take over.
    auto* page = new QWidget();
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const std::vector<OrderLine> sells = orders_of_side(record_->orders(), "SELL");
    const std::vector<OrderLine> buys = orders_of_side(record_->orders(), "BUY");
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(8, 8, 8, 4);
    bar->setSpacing(8);
    // The counts are fixed here from the full lists; the search hides rows but does not change
    // them.
    order_buttons_[0] = new QPushButton(QStringLiteral("Sell Orders (%1)").arg(sells.size()), page);
    order_buttons_[1] = new QPushButton(QStringLiteral("Buy Orders (%1)").arg(buys.size()), page);
    for (int side = 0; side < 2; ++side) {
        connect(order_buttons_[static_cast<std::size_t>(side)], &QPushButton::clicked, this,
                [this, side] { show_order_side(side); });
        bar->addWidget(order_buttons_[static_cast<std::size_t>(side)]);
    }
    bar->addStretch(1);
    order_search_ = new QLineEdit(page);
    order_search_->setFixedWidth(200);
    order_search_->setPlaceholderText(QStringLiteral("Search items..."));
    connect(order_search_, &QLineEdit::textChanged, this, &ProfilePage::apply_order_filter);
    bar->addWidget(order_search_);
    column->addLayout(bar);
    order_stack_ = new QStackedWidget(page);
    sell_table_ = new QTableWidget(order_stack_);
    buy_table_ = new QTableWidget(order_stack_);
    fill_order_table(sell_table_, sells);
    fill_order_table(buy_table_, buys);
    // The order of adding sets the stack index: 0 is sell and 1 is buy, as show_order_side and the
    // buttons expect.
    order_stack_->addWidget(sell_table_);
    order_stack_->addWidget(buy_table_);
    column->addWidget(order_stack_, 1);
    // Opens on the sell side, or on the buy side when there are no sells, even if that is empty
    // too. It must come once the stack has its pages, as an index without a page is ignored.
    show_order_side(sells.empty() ? 1 : 0);
    return page;
}

// Meant for a new table: sorting is still off, and the double-click handler is connected here, so
// a second call would connect it twice.
void ProfilePage::fill_order_table(QTableWidget* table, const std::vector<OrderLine>& lines) {
    table->setColumnCount(5);
    table->setHorizontalHeaderLabels({"Item", "Qty", "Markup", "Planet", "Status"});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->setAlternatingRowColors(true);
    table->setStyleSheet(QStringLiteral("QTableWidget { background: %1; alternate-background-color: %2; color: %3;"
                                        " gridline-color: %4; } QTableWidget::item { padding: 4px 8px; }"
                                        " QTableWidget::item:hover { background: %5; }")
                             .arg(theme::PRIMARY, theme::SECONDARY, theme::TEXT, theme::BORDER, theme::HOVER));
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 5; ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    table->setRowCount(static_cast<int>(lines.size()));
    const std::string base = base_url();
    for (std::size_t r = 0; r < lines.size(); ++r) {
        const OrderLine& line = lines[r];
        const int row = static_cast<int>(r);
        auto* item = new QTableWidgetItem(page_text(line.item_name));
        item->setForeground(QColor(theme::ACCENT));
        // An address needs both the id and the type. An order lacking either keeps no data under
        // the role, and a double click on it does nothing.
        if (line.item_id && !line.item_type.empty())
            item->setData(ADDRESS_ROLE, page_text(exchange_item_address(base, line.item_type, *line.item_id)));
        table->setItem(row, 0, item);
        auto* quantity = new QTableWidgetItem();
        // Stored as a number, not as text, so the column sorts by value: 9 comes before 10, where
        // as text "10" would come first.
        quantity->setData(Qt::DisplayRole, static_cast<qlonglong>(line.quantity));
        table->setItem(row, 1, quantity);
        table->setItem(row, 2, new QTableWidgetItem(page_text(line.page_markup)));
        table->setItem(row, 3, new QTableWidgetItem(page_text(line.planet)));
        auto* state = new QTableWidgetItem(page_text(line.page_state));
        if (line.tone == StateTone::Warning) state->setForeground(QColor(theme::WARNING));
        if (line.tone == StateTone::Error) state->setForeground(QColor(theme::ERROR));
        table->setItem(row, 4, state);
    }
    // Only after filling: with sorting on, setItem could move the row at once, and the remaining
    // cells of the order would land in another row.
    table->setSortingEnabled(true);
    // Looks the item up by the row as it stands at the click. The address sits on the item and
    // moves with it, so it still fits after sorting. A double click on any cell works, since
    // column 0 is read.
    connect(table, &QTableWidget::cellDoubleClicked, this, [table](int row, int) {
        const QTableWidgetItem* item = table->item(row, 0);
        if (item == nullptr) return;
        const QString address = item->data(ADDRESS_ROLE).toString();
        if (!address.isEmpty()) open_web_address(address.toStdString());
    });
}

// The stack test also vouches for the buttons, which build_orders_tab makes before the stack and
// which are used here unchecked.
void ProfilePage::show_order_side(int side) {
    if (!order_stack_) return;
    order_stack_->setCurrentIndex(side);
    for (int i = 0; i < 2; ++i)
        order_buttons_[static_cast<std::size_t>(i)]->setStyleSheet(side_button_style(i == side));
}

// Filters both tables by item name, so the search holds when the user changes sides. Typing " Ore
// " gives the needle "ore", which keeps a row named "Iron Ore"; blank text shows all rows.
void ProfilePage::apply_order_filter(const QString& text) {
    const QString needle = text.trimmed().toLower();
    for (QTableWidget* table : {sell_table_, buy_table_}) {
        if (table == nullptr) continue;
        for (int row = 0; row < table->rowCount(); ++row) {
            const QTableWidgetItem* item = table->item(row, 0);
            const bool shown = needle.isEmpty() || (item && item->text().toLower().contains(needle));
            table->setRowHidden(row, !shown);
        }
    }
}

}  // namespace quillane
