/*
 * Shows chat-log events as rows in three grid widgets. Each subscribes in setup and builds its
 * frame in create_widget; a payload that arrives before the frame exists is dropped. The event log
 * and the loot list turn a payload into texts, ask their FeedColumn for its oldest row to refill,
 * and hand the row back to go on top. The skill table passes gains to a SkillGainTally, whose
 * outcome decides whether a row is made, updated or left alone and whose sum drives the goal bar.
 * Frame widgets belong to their Qt parent, so QPointer members tell whether they still exist.
 */
#include "overlay/grids/grid_widgets_feed.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QTime>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>

#include "chat_parser/chat_events.h"
#include "core/logging.h"
#include "core/rounding.h"
#include "core/skill_id_map.h"
#include "core/text_format.h"
#include "ocr/scanner/skill_reference.h"
#include "overlay/grids/skill_gain_dialog.h"

namespace quillane {
namespace {

// The logger is looked up on the first call and the reference kept for later ones.
const Logger& feed_widgets_log() {
    static const Logger& log = get_logger("GridWidgets");
    return log;
}

QString feed_qstring(const std::string& text) { return QString::fromStdString(text); }

// About what one row of the event log holds.
constexpr std::size_t FEED_GENERIC_TEXT_LIMIT = 60;

// A non-zero value is rounded and shown in PED, and that text is returned at full length; the
// length limit below applies to the kind form alone.
std::string feed_global_text(const GlobalEvent& g) {
    if (g.value != 0)
        return g.player_name + ": " + g.target_name + " " + std::to_string(round_half_even(g.value)) + " PED";
    // Discoveries carry no value: name the kind instead.
    std::string text = g.player_name + ": " + g.target_name + " (" + std::string(to_text(g.global_type)) + ")";
    // The three dots count towards the limit: a text of 70 bytes keeps its first 57 and ends up 60
    // long.
    if (text.size() > FEED_GENERIC_TEXT_LIMIT) text = text.substr(0, FEED_GENERIC_TEXT_LIMIT - 3) + "...";
    return text;
}

// Rows are made often (a chat burst makes dozens): colour and size go through the palette and the
// font, which cost far less than a style sheet per label.
void style_row_label(QLabel* label, const char* colour, int size) {
    label->setTextFormat(Qt::PlainText);  // names and texts from the chat log, shown as written
    // Works on a copy of the label's palette, so its other colours stay as they were; the font
    // below is handled the same way.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(colour));
    label->setPalette(palette);
    QFont font = label->font();
    font.setPixelSize(size);
    label->setFont(font);
}

// The label is a child of the given parent, which deletes it; callers keep a plain pointer.
QLabel* feed_row_label(const QString& text, const char* colour, int size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    style_row_label(label, colour, size);
    return label;
}

// A row's name in the width its tile leaves it: cut with an ellipsis where it does not fit, the
// whole name then in its tooltip. Its text stays whole (what is copied and read back).
class ElidedRowLabel : public QLabel {
public:
    using QLabel::QLabel;

    // A refilled row keeps its width, so no resize comes to set the new name's tooltip.
    void set_name(const QString& name) {
        setText(name);
        update_tool_tip();
    }

protected:
    // Replaces QLabel's own painting. The shortened text is worked out afresh at each paint from
    // the current width and never stored, so text() still returns the whole name.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        painter.drawText(area, static_cast<int>(alignment()),
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
    // The width decides whether the name is cut, so the tooltip is worked out again after each
    // resize.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        update_tool_tip();
    }

private:
    void update_tool_tip() {
        // A name 130 pixels wide in a 100 pixel label counts as cut; one of exactly 100 pixels
        // fits and gets no tooltip.
        const bool cut = fontMetrics().horizontalAdvance(text()) > contentsRect().width();
        // A loot or skill name comes from the chat log: a tip that looks like markup would be
        // read as rich text, so such a name goes in escaped, as plain text.
        QString tip = cut ? text() : QString();
        // An empty tip is not taken for rich text, so it skips the wrapping. The pre-wrap style
        // keeps the name's own spaces while still letting a long one break into lines.
        if (Qt::mightBeRichText(tip))
            tip = QStringLiteral("<p style=\"white-space:pre-wrap\">") + tip.toHtmlEscaped() + QStringLiteral("</p>");
        // For a name that fits, the empty string removes a tooltip left by an earlier, longer name
        // or a narrower width.
        setToolTip(tip);
    }
};

// Constructing the layout on the widget installs it there, so the widget owns it and the caller
// need not delete it.
QHBoxLayout* line_layout(QWidget* line) {
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    return layout;
}

// An event-log row: the arrival time, the tag and the text, left to right.
class EventLogRow : public QWidget {
public:
    EventLogRow() {
        QHBoxLayout* layout = line_layout(this);
        when_ = feed_row_label(QString(), "#555566", 9, this);
        when_->setFixedWidth(44);
        tag_ = feed_row_label(QString(), "#4488cc", 9, this);
        // As wide as the widest tag the log writes, so none is cut.
        int tag_width = 56;
        // Measured in the tag's own font, with 2 pixels to spare and 56 as the least: a widest tag
        // of 63 pixels gives a column of 65. A new tag in event_log_entry should be added here
        // too.
        for (const char* tag : {"[Own Global]", "[Enhancer]", "[Global]", "[Skill]", "[Tier]"})
            tag_width = std::max(tag_width, tag_->fontMetrics().horizontalAdvance(QString::fromLatin1(tag)) + 2);
        // A fixed width, like that of the time label, makes the texts of all rows start at the
        // same x position.
        tag_->setFixedWidth(tag_width);
        text_ = feed_row_label(QString(), "#c0c0c0", 10, this);
        // Ignored drops the text's own width from the layout's reckoning. Otherwise a long text
        // would widen the row past the feed, which has no horizontal scroll bar.
        text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(when_);
        layout->addWidget(tag_);
        layout->addWidget(text_, 1);
    }

    // Replaces all three texts and nothing else, so a recycled row keeps no trace of its former
    // entry and needs no new styling.
    void show_entry(const QString& when, const EventLogEntry& entry) {
        when_->setText(when);
        tag_->setText("[" + feed_qstring(entry.tag) + "]");
        text_->setText(feed_qstring(entry.text));
    }

private:
    QLabel* when_;
    QLabel* tag_;
    QLabel* text_;
};

// A loot row: the item's name, cut to its width, and its value.
class LootRow : public QWidget {
public:
    LootRow() {
        QHBoxLayout* layout = line_layout(this);
        name_ = new ElidedRowLabel(this);
        style_row_label(name_, C_TEXT, 10);
        // The name yields the space and the value keeps its natural width; a long item name is
        // then cut instead of pushing the value out of view.
        name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        value_ = feed_row_label(QString(), C_GREEN, 10, this);
        value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(name_, 1);
        layout->addWidget(value_);
    }

    // Sets the name through set_name, not setText, because a reused row must also get a new
    // tooltip.
    void show_item(const LootItem& item) {
        name_->set_name(feed_qstring(loot_row_name(item)));
        value_->setText(feed_qstring(format_fixed(item.value_ped, 2)));
    }

private:
    ElidedRowLabel* name_;
    QLabel* value_;
};

}  // namespace

// The event name selects the payload type to ask for. A known name with a payload of another type
// falls through to the end and gives nullopt, just as an unknown name does.
std::optional<EventLogEntry> event_log_entry(const std::string& event_name, const Payload& payload) {
    if (event_name == EVENT_SKILL_GAIN.name) {
        if (const auto* gain = payload.get<SkillGainEvent>())
            return EventLogEntry{"Skill", "+" + format_real(gain->amount) + " " + gain->skill_name};
    } else if (event_name == EVENT_GLOBAL.name || event_name == EVENT_OWN_GLOBAL.name) {
        // Both events carry the same payload type, so the event name alone decides between the two
        // tags.
        if (const auto* global = payload.get<GlobalEvent>())
            return EventLogEntry{event_name == EVENT_GLOBAL.name ? "Global" : "Own Global", feed_global_text(*global)};
    } else if (event_name == EVENT_ENHANCER_BREAK.name) {
        if (const auto* broken = payload.get<EnhancerBreakEvent>())
            return EventLogEntry{"Enhancer", broken->enhancer_name};
    } else if (event_name == EVENT_TIER_INCREASE.name) {
        if (const auto* tier = payload.get<TierIncreaseEvent>())
            return EventLogEntry{"Tier", tier->item_name + " → Tier " + format_real(tier->tier)};
    }
    return std::nullopt;
}

std::string loot_row_name(const LootItem& item) {
    return item.quantity > 1 ? item.item_name + " x" + std::to_string(item.quantity) : item.item_name;
}

// ---- Feed column ----

FeedColumn::FeedColumn(QWidget* parent, const char* title, const char* placeholder, const char* placeholder_colour,
                       std::size_t max_rows)
    : max_rows_(max_rows) {
    // The frame is a child of parent and is deleted with it; box_, title_ and content_ then turn
    // null, which the methods below test.
    box_ = new QWidget(parent);
    auto* layout = new QVBoxLayout(box_);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    title_ = new QLabel(QString::fromUtf8(title), box_);
    layout->addWidget(title_);
    // No height is known yet; zero selects the fixed 11 pixel title.
    on_resize(0);

    auto* scroll = new QScrollArea(box_);
    scroll->setFrameShape(QFrame::NoFrame);
    // Makes the content follow the viewport's width, which is what gives the rows a definite width
    // to cut their names to.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        "QScrollArea { background: transparent; border: none; }"
        " QScrollBar:vertical { width: 4px; background: #1a1a28; }"
        " QScrollBar::handle:vertical { background: #444466; border-radius: 2px; }");
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    content_ = new QWidget();
    content_->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(1);
    // Keeps a few rows together at the top instead of spreading them over the full height.
    column_->setAlignment(Qt::AlignTop);
    // Sits in the same layout as the rows and counts as an item there, so code that counts items
    // must allow for it until the first row arrives.
    placeholder_ = new QLabel(QString::fromUtf8(placeholder), content_);
    placeholder_->setStyleSheet(QString("color: %1; font-size: 10px; font-style: italic;").arg(placeholder_colour));
    column_->addWidget(placeholder_);
    scroll->setWidget(content_);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);
}

// Takes ownership of the row in every case: with the frame already gone there is no parent to give
// it to, so it is deleted here.
void FeedColumn::add_row(QWidget* row) {
    if (!content_) {
        delete row;
        return;
    }
    // Deleting the label also takes it out of the layout, so it does not use up a place in the
    // count below.
    if (placeholder_) delete placeholder_.data();  // the first row removes it for good
    // Frees the layout item but not the row itself. Taking a recycled row out first lowers the
    // count from 30 to 29, so the loop below drops nothing.
    if (const int at = column_->indexOf(row); at >= 0) delete column_->takeAt(at);
    // Makes room before the insert: with a limit of 30 and 30 rows, one goes and the new row
    // brings the count back to 30. The limit must be at least 1 for the loop to end properly.
    while (static_cast<std::size_t>(column_->count()) >= max_rows_) {
        QLayoutItem* oldest = column_->takeAt(column_->count() - 1);
        // takeAt hands back the item alone; the widget would stay alive as a child of the content,
        // so both are deleted.
        if (QWidget* gone = oldest->widget()) delete gone;
        delete oldest;
    }
    // A row that stays in the column keeps its parent: a new parent would style its labels again.
    if (row->parentWidget() != content_) row->setParent(content_);
    column_->insertWidget(0, row);
}

// Does not remove the row; add_row does that when the caller passes it back. While the placeholder
// exists the answer is null, so it is never handed out as a row.
QWidget* FeedColumn::oldest_at_cap() const {
    if (!content_ || placeholder_ || static_cast<std::size_t>(column_->count()) < max_rows_) return nullptr;
    return column_->itemAt(column_->count() - 1)->widget();
}

void FeedColumn::on_resize(int height) {
    if (title_)
        title_->setStyleSheet(QString("color: %1; font-weight: bold; font-size: %2px;")
                                  .arg(C_ACCENT)
                                  .arg(height ? font_title(height) : 11));
}

// Follows the layout's order, which add_row keeps newest first by inserting at index 0.
std::vector<QWidget*> FeedColumn::rows() const {
    std::vector<QWidget*> out;
    if (!content_) return out;
    for (int i = 0; i < column_->count(); ++i)
        if (QWidget* w = column_->itemAt(i)->widget(); w && w != placeholder_) out.push_back(w);
    return out;
}

// ---- Event log ----

void EventLogWidget::setup(const WidgetContext& context) {
    GridWidget::setup(context);
    for (std::string_view name : {EVENT_SKILL_GAIN.name, EVENT_GLOBAL.name, EVENT_ENHANCER_BREAK.name,
                                  EVENT_TIER_INCREASE.name, EVENT_OWN_GLOBAL.name}) {
        // Each subscription holds its own copy of the event name, since the handler receives just
        // the payload and add_event needs the name to read it.
        _subscribe(std::string(name), [this, event = std::string(name)](const Payload& p) { add_event(event, p); });
    }
}

// A repeated call replaces the FeedColumn object. Its destruction deletes no widgets; those remain
// with their Qt parent.
QWidget* EventLogWidget::create_widget(QWidget* parent) {
    column_.emplace(parent, "Events", "No events yet", "#555555", MAX_ROWS);
    return column_->widget();
}

void EventLogWidget::on_resize(int, int height) {
    if (column_) column_->on_resize(height);
}

void EventLogWidget::add_event(const std::string& event_name, const Payload& payload) {
    if (!column_) return;
    const std::optional<EventLogEntry> entry = event_log_entry(event_name, payload);
    if (!entry) {
        feed_widgets_log().debug("Event log skipped a '{}' payload it cannot read", event_name);
        return;
    }
    // The cast gives null both below the cap and for a row of another type; either way a new row
    // is made.
    auto* row = dynamic_cast<EventLogRow*>(column_->oldest_at_cap());
    if (!row) row = new EventLogRow();
    // The time shown is that of the delivery, taken from the local clock, not a time read from the
    // event.
    row->show_entry(QTime::currentTime().toString("HH:mm:ss"), *entry);
    // A recycled row moves from the bottom to the top here, while a new one gets its parent here.
    column_->add_row(row);
}

// ---- Loot list ----

void LootListWidget::setup(const WidgetContext& context) {
    GridWidget::setup(context);
    _subscribe(std::string(EVENT_LOOT_GROUP.name), [this](const Payload& p) { add_loot(p); });
}

QWidget* LootListWidget::create_widget(QWidget* parent) {
    column_.emplace(parent, "Loot", "No loot yet", "#666666", MAX_ROWS);
    return column_->widget();
}

void LootListWidget::on_resize(int, int height) {
    if (column_) column_->on_resize(height);
}

// One payload can add several rows. Items go in one by one, so the group's last item ends on top,
// and of a group of 25 the first 5 are pushed out again by the limit of 20.
void LootListWidget::add_loot(const Payload& payload) {
    if (!column_) return;
    const auto* group = payload.get<LootGroup>();
    if (!group) {
        feed_widgets_log().debug("Loot list skipped a payload that is no loot group");
        return;
    }
    for (const LootItem& item : group->items) {
        auto* row = dynamic_cast<LootRow*>(column_->oldest_at_cap());
        if (!row) row = new LootRow();
        row->show_item(item);
        column_->add_row(row);
    }
}

// ---- Skill gains ----

std::vector<SkillReferenceEntry> read_skill_reference_entries() {
    std::vector<SkillReferenceEntry> entries;
    try {
        // The file is read before the first entry is added, so a failed read leaves the list
        // empty. The records are temporaries of this loop, which is why their strings can be moved
        // out.
        for (SkillRefRecord& record : read_skill_reference(skill_reference_path()))
            entries.push_back({std::move(record.name), std::move(record.category)});
    } catch (const std::exception& e) {
        feed_widgets_log().debug("No skill reference: {}", e.what());
    }
    return entries;
}

// Filter and sort order are set up before any gain can arrive.
SkillGainWidget::SkillGainWidget(const Json& settings) : GridWidget(settings) { apply_settings(); }

void SkillGainWidget::setup(const WidgetContext& context) {
    GridWidget::setup(context);
    _subscribe(std::string(EVENT_SKILL_GAIN.name), [this](const Payload& p) {
        if (const auto* gain = p.get<SkillGainEvent>()) add_gain(gain->skill_name, gain->amount, gain->is_attribute);
    });
}

// A missing or non-numeric setting reads as 0, which callers treat, like a negative number, as no
// goal.
double SkillGainWidget::goal_total() const {
    const auto found = settings_.find("goal_total");
    return found != settings_.end() && found->is_number() ? found->get<double>() : 0.0;
}

// Builds a new filter from the settings and replaces the tally's filter whole. Runs on each
// settings change and, in category mode, when the skill reference has changed since the last read.
void SkillGainWidget::reload_filter() {
    SkillGainFilter filter;
    filter.mode = skill_gain_mode(settings_.value("mode", std::string("all")));
    // Attributes are hidden by a stored false alone; a missing key or another value such as null
    // shows them. Testing contains first keeps operator[] from adding the key to the settings.
    filter.show_attributes = !settings_.contains("show_attributes") || settings_["show_attributes"] != false;
    if (filter.mode == SkillGainFilter::Mode::CATEGORY) {
        const std::string category = settings_.value("category", std::string());
        // Noted before the read: if the reference changes during it, the next gain sees a
        // different number and reads again. Noted afterwards, that change would be missed.
        reference_generation_ = skill_reference_generation();
        ++reference_reads_;
        if (!category.empty())
            for (const SkillReferenceEntry& entry : read_skill_reference_entries())
                if (entry.category == category) filter.members.insert(entry.name);
    } else if (filter.mode == SkillGainFilter::Mode::SKILLS) {
        // Entries that are not strings are skipped, and a value that is not an array leaves the
        // set empty.
        if (const auto found = settings_.find("skills"); found != settings_.end() && found->is_array())
            for (const Json& name : *found)
                if (name.is_string()) filter.members.insert(name.get<std::string>());
    }
    tally_.set_filter(std::move(filter));
}

void SkillGainWidget::apply_settings() {
    reload_filter();
    tally_.set_sort(skill_gain_sort(settings_.value("sort_by", std::string("gain"))));
}

QWidget* SkillGainWidget::create_widget(QWidget* parent) {
    box_ = new QWidget(parent);
    auto* layout = new QVBoxLayout(box_);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);

    auto* title_row = new QHBoxLayout();
    title_ = new QLabel(QStringLiteral("Skill Gains"), box_);
    title_->setStyleSheet(QString("color: %1; font-weight: bold; font-size: 11px;").arg(C_ACCENT));
    reset_button_ = new QPushButton(QStringLiteral("Reset"), box_);
    reset_button_->setStyleSheet(
        "QPushButton { background: #2a2a3a; color: #888; border: none; font-size: 9px; padding: 1px 4px;"
        " border-radius: 2px; } QPushButton:hover { color: #cc6666; }");
    // The button belongs to the parent's widget tree and may outlive this object; with guard_ as
    // context the connection ends before the captured this becomes invalid.
    QObject::connect(reset_button_, &QPushButton::clicked, &guard_, [this] { reset(); });
    title_row->addWidget(title_);
    title_row->addStretch();
    title_row->addWidget(reset_button_);
    layout->addLayout(title_row);

    goal_bar_ = new QProgressBar(box_);
    goal_bar_->setFixedHeight(14);
    // refresh_goal has to supply positions on this scale; QProgressBar ignores a value outside its
    // range.
    goal_bar_->setRange(0, 1000);
    goal_bar_->setValue(0);
    goal_bar_->setStyleSheet(
        "QProgressBar { background: #1a1a2e; border: 1px solid #333355; border-radius: 3px; text-align: center;"
        " color: #aaa; font-size: 9px; }"
        " QProgressBar::chunk { border-radius: 2px; background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
        " stop:0 #305090, stop:1 #40a060); }");
    goal_bar_->setVisible(goal_total() > 0);
    layout->addWidget(goal_bar_);

    column_ = new QVBoxLayout();
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(1);
    placeholder_ = new QLabel(QStringLiteral("No skill gains yet"), box_);
    placeholder_->setStyleSheet("color: #555555; font-size: 10px; font-style: italic;");
    // Takes index 0 of the column and stays there even when hidden; resort relies on it and places
    // rows from index 1.
    column_->addWidget(placeholder_);
    layout->addLayout(column_);
    layout->addStretch();
    return box_;
}

Json SkillGainWidget::get_config() const { return settings_; }

void SkillGainWidget::style_row(const Row& row) const {
    if (row.name) row.name->setStyleSheet(QString("color: #c0c8e0; font-size: %1px;").arg(label_font_));
    if (row.total)
        row.total->setStyleSheet(
            QString("color: %1; font-weight: bold; font-size: %2px;").arg(C_BLUE).arg(label_font_));
}

void SkillGainWidget::on_resize(int, int height) {
    if (title_)
        title_->setStyleSheet(
            QString("color: %1; font-weight: bold; font-size: %2px;").arg(C_ACCENT).arg(font_title(height)));
    // Kept in a member so that rows made after this resize get the same size as the existing ones.
    label_font_ = font_label(height);
    for (const auto& [name, row] : rows_) style_row(row);
}

void SkillGainWidget::add_gain(const std::string& skill, double amount, bool is_attribute) {
    if (!box_) return;
    // The scanner may write the reference after the widget found none: read it again then.
    if (tally_.filter().mode == SkillGainFilter::Mode::CATEGORY &&
        skill_reference_generation() != reference_generation_)
        reload_filter();
    // REJECTED changes nothing on screen. COUNTED leaves the rows alone but still moves the goal
    // bar. ADDED makes a row first and then, like the remaining outcomes, sets its total and
    // sorts.
    const SkillGainTally::Outcome outcome = tally_.add(skill, amount, is_attribute);
    if (outcome == SkillGainTally::Outcome::REJECTED) return;
    // Hidden, not deleted as in FeedColumn, because reset shows it again.
    if (placeholder_) placeholder_->hide();
    if (outcome == SkillGainTally::Outcome::ADDED) {
        Row row;
        row.line = new QWidget(box_);
        auto* line = new QHBoxLayout(row.line);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        // Both labels are children of the line, so deleting the line removes them and clears all
        // three pointers of the Row.
        row.name = new ElidedRowLabel(feed_qstring(skill), row.line);
        row.name->setTextFormat(Qt::PlainText);
        row.name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row.total = new QLabel(row.line);
        row.total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(row.name, 1);
        line->addWidget(row.total);
        style_row(row);
        // Appended at the end for now; the resort below moves it to its place.
        column_->addWidget(row.line);
        rows_.emplace(skill, row);
    }
    if (outcome != SkillGainTally::Outcome::COUNTED) {
        if (const auto found = rows_.find(skill); found != rows_.end() && found->second.total)
            found->second.total->setText(feed_qstring(format_grouped(tally_.total(skill), 4)));
        resort();
    }
    refresh_goal();
}

// Moves just the lines that are out of place. With A, B, C shown and C, A, B wanted, C goes to
// place 1; A and B have then slid to 2 and 3 and are not touched.
void SkillGainWidget::resort() {
    if (!column_) return;
    int place = 1;  // the placeholder stays first
    for (const std::string& skill : tally_.sorted_rows()) {
        const auto found = rows_.find(skill);
        // A skill without a live line uses up no place. Once the frame is deleted its lines are
        // null too, so the loop stops here before it touches column_.
        if (found == rows_.end() || !found->second.line) continue;
        QWidget* line = found->second.line;
        if (column_->indexOf(line) != place) {
            // Takes the line out of the layout but keeps the widget and its parent, so it can be
            // inserted again directly.
            column_->removeWidget(line);
            column_->insertWidget(place, line);
        }
        ++place;
    }
}

// The negated test stops at zero and negative goals and would also stop at NaN, which a plain
// "goal <= 0" lets through.
void SkillGainWidget::refresh_goal() {
    const double goal = goal_total();
    if (!goal_bar_ || !(goal > 0)) return;
    goal_bar_->setValue(skill_goal_value(tally_.sum(), goal));
    goal_bar_->setFormat(feed_qstring(skill_goal_text(tally_.sum(), goal)));
}

// The tally is cleared before the goal bar is refreshed, so that the bar shows the sum after the
// reset.
void SkillGainWidget::reset() {
    tally_.reset();
    // Deleting a line also removes it from the column's layout, so no empty items are left behind.
    for (auto& [name, row] : rows_)
        if (row.line) delete row.line.data();
    rows_.clear();
    // Put back at index 0, the place resort expects it to hold.
    if (placeholder_ && column_) {
        column_->removeWidget(placeholder_);
        column_->insertWidget(0, placeholder_);
        placeholder_->show();
    }
    refresh_goal();
}

// The base call comes first because apply_settings reads settings_, not the argument. Existing
// rows are not removed here; those the tally does not list end up below the listed ones.
void SkillGainWidget::on_config_changed(const Json& settings) {
    GridWidget::on_config_changed(settings);
    apply_settings();
    if (goal_bar_) goal_bar_->setVisible(goal_total() > 0);
    // The sort order may have changed although no total did.
    resort();
    refresh_goal();
}

// Opens a modal dialog over a fresh read of the skill reference. Nothing is applied here: accepted
// settings are returned to the caller, and a cancelled dialog gives nullopt.
std::optional<Json> SkillGainWidget::configure(QWidget* parent, const GridSlotHints& hints) {
    SkillGainDialog dialog(settings_, read_skill_reference_entries(), hints, MAX_COLSPAN, MAX_ROWSPAN, parent);
    // Counts the read made for the dialog, whether or not it is accepted.
    ++reference_reads_;
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.result_settings();
}

// Walks the layout for the visible order and finds each line's labels in rows_, which is ordered
// by skill name instead.
std::vector<std::pair<QString, QString>> SkillGainWidget::shown_rows() const {
    std::vector<std::pair<QString, QString>> out;
    if (!column_) return out;
    for (int i = 0; i < column_->count(); ++i) {
        QWidget* w = column_->itemAt(i)->widget();
        if (!w || w == placeholder_) continue;
        for (const auto& [name, row] : rows_)
            if (row.line == w) out.emplace_back(row.name->text(), row.total->text());
    }
    return out;
}

// Null for a skill without a row, and also when the row's label has been deleted with its frame.
QLabel* SkillGainWidget::name_label(const std::string& skill) const {
    const auto found = rows_.find(skill);
    return found == rows_.end() ? nullptr : found->second.name.data();
}

}  // namespace quillane
