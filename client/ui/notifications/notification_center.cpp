/*
 * Builds the notification panel: one tab lists recent notifications, the other edits the rules and
 * delivery settings. The list is recreated from the manager when the panel is shown, on refresh
 * while visible, and after "Mark all read"; pressing a row marks it read in the manager and
 * toggles its full text. The settings controls are filled once, at construction. After that, a
 * change restarts a single-shot timer, whose end copies the controls into the shared configuration
 * and passes the rules and name lists to the manager. Both tabs hold references to the manager and
 * configuration, which must outlive the panel.
 */
#include "ui/notifications/notification_center.h"

#include <chrono>
#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <QDesktopServices>
#include <QUrl>

#include "core/config.h"
#include "gui_base/notification_texts.h"
#include "gui_base/theme.h"
#include "notifications/notification_manager.h"
#include "ui/shell/main_window.h"
#include "ui/widgets/plain_tool_tip.h"

namespace quillane {
namespace {

// Takes the length from the view, so the text need not end in a null character. The bytes are read
// as UTF-8.
QString centre_qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A label for text from outside (titles and bodies of notifications, the user's rule filters):
// shown as written, never as markup.
QLabel* centre_plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // QLabel's default, Qt::AutoText, guesses from the text itself whether to render it as rich
    // text, so the format has to be set explicitly.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Returns bare declarations without a selector, so a caller can append more of them. The
// empty-list label, for instance, gets "font-size: 12px; color: ...; padding: 24px 16px;".
QString centre_muted_style(int px) { return QString("font-size: %1px; color: %2;").arg(px).arg(theme::TEXT_MUTED); }

// Wraps content in a frameless scroll area that scrolls vertically only. The content follows the
// viewport's width, so long labels inside must wrap or be elided. The scroll area takes ownership,
// so content may arrive without a parent, but its layout must already be installed.
QScrollArea* centre_scroll(QWidget* parent, QWidget* content) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    // The style sheet below selects by this name. Without the selector the background would
    // cascade to the widgets inside the content as well.
    content->setObjectName("scrollContent");
    content->setStyleSheet(QString("QWidget#scrollContent { background: %1; }").arg(theme::PRIMARY));
    scroll->setWidget(content);
    return scroll;
}

}  // namespace

// One notification: a fixed 56 px header line, and below it, once expanded, the whole text and
// the row's action button.
class NotificationRow : public QFrame {
public:
    // Builds both forms of the row up front, the elided header and the hidden details, so that
    // expanding it later is just a change of visibility and height. Nothing keeps a reference to
    // n: the id, the read flag, the texts and the link are copied. The class declares no signals,
    // so a press is reported through the callback.
    NotificationRow(const Notification& n, const std::string& base_url, std::function<void(NotificationRow*)> pressed,
                    QWidget* parent)
        : QFrame(parent), id_(n.id), read_(n.read), pressed_(std::move(pressed)) {
        setObjectName("notificationRow");
        // Dynamic properties can be read through QObject::property without knowing this class,
        // which exists only in this source file. "expanded" and the button's "url" are set the
        // same way.
        setProperty("notificationId", centre_qs(n.id));
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);

        auto* header = new QWidget(this);
        header->setFixedHeight(56);
        auto* line = new QHBoxLayout(header);
        line->setContentsMargins(8, 4, 8, 4);
        line->setSpacing(8);
        dot_ = new QLabel(header);
        dot_->setFixedSize(8, 8);
        line->addWidget(dot_, 0, Qt::AlignVCenter);
        const SourceStyle style = source_style(n.source);
        auto* source = new QLabel(centre_qs(style.label), header);
        source->setObjectName("sourceLabel");
        source->setFixedWidth(42);
        source->setStyleSheet(QString("font-size: 10px; font-weight: bold; color: %1;").arg(centre_qs(style.colour)));
        line->addWidget(source);
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        // Created empty here and filled below, once the width for the elision is known.
        short_title_ = centre_plain_label({}, header);
        short_title_->setStyleSheet(QString("font-size: 12px; font-weight: bold; color: %1;").arg(theme::TEXT));
        short_body_ = centre_plain_label({}, header);
        short_body_->setStyleSheet(centre_muted_style(11));
        // 380 - 140 = 240 px for the title and the body; longer text ends in an ellipsis, and the
        // uncut text is in the details below.
        const int cut = NotificationCenter::PANEL_WIDTH - 140;
        short_title_->setText(QFontMetrics(short_title_->font()).elidedText(centre_qs(n.title), Qt::ElideRight, cut));
        short_body_->setText(QFontMetrics(short_body_->font()).elidedText(centre_qs(n.body), Qt::ElideRight, cut));
        column->addWidget(short_title_);
        column->addWidget(short_body_);
        line->addLayout(column, 1);
        // Worked out once, when the row is built. The age does not advance by itself; it changes
        // when the list is rebuilt.
        auto* age = new QLabel(centre_qs(time_ago(n.timestamp, std::chrono::system_clock::now())), header);
        age->setObjectName("ageLabel");
        age->setStyleSheet(centre_muted_style(10));
        line->addWidget(age);
        outer->addWidget(header);

        // The part below the header. It repeats the title in full, because set_expanded hides the
        // short title and body while this is visible.
        details_ = new QWidget(this);
        auto* more = new QVBoxLayout(details_);
        more->setContentsMargins(58, 0, 8, 4);
        more->setSpacing(6);
        auto* title = centre_plain_label(centre_qs(n.title), details_);
        title->setWordWrap(true);
        title->setStyleSheet(QString("font-size: 12px; font-weight: bold; color: %1;").arg(theme::TEXT));
        more->addWidget(title);
        if (!n.body.empty()) {
            auto* body = centre_plain_label(centre_qs(n.body), details_);
            body->setWordWrap(true);
            body->setStyleSheet(QString("font-size: 11px; color: %1;").arg(theme::TEXT));
            more->addWidget(body);
        }
        // A notification without an action gets no button, and its details end with the text.
        if (auto action = row_action(n, base_url)) {
            auto* button = new QPushButton(centre_qs(action->label), details_);
            button->setObjectName("rowAction");
            button->setProperty("url", centre_qs(action->url));
            button->setFixedWidth(120);
            button->setStyleSheet(QString("QPushButton { color: %1; background: %2; border: none; border-radius: 3px;"
                                          " padding: 4px; } QPushButton:hover { background: %3; }")
                                      .arg(theme::TEXT, theme::ACCENT, theme::ACCENT_HOVER));
            // Captured by value in the lambda, because action and n are gone by the time the
            // button is clicked.
            const QUrl url(centre_qs(action->url));
            connect(button, &QPushButton::clicked, this, [url] { QDesktopServices::openUrl(url); });
            more->addWidget(button, 0, Qt::AlignLeft);
        }
        outer->addWidget(details_);
        // Both calls use the labels and the details widget created above, so they have to come
        // last. They give the row its first height and colours.
        set_expanded(false);
        show_read_state();
    }

    const std::string& id() const { return id_; }
    bool is_read() const { return read_; }
    bool expanded() const { return expanded_; }

    // Changes just this row's flag and look. Telling the manager is up to the caller, as
    // NotificationsTab::pressed does.
    void mark_read() {
        read_ = true;
        show_read_state();
    }

    // Swaps the short texts for the details and adjusts the height limits to match. The source
    // label, the age and the dot stay visible in both states.
    void set_expanded(bool on) {
        expanded_ = on;
        setProperty("expanded", on);
        details_->setVisible(on);
        short_title_->setVisible(!on);
        short_body_->setVisible(!on);
        if (on) {
            setMinimumHeight(56);
            // setFixedHeight(56) set both the minimum and the maximum to 56, so the maximum must
            // be lifted again or the details would be cut off.
            setMaximumHeight(QWIDGETSIZE_MAX);
        } else {
            setFixedHeight(56);
        }
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Accepting the event keeps the press from travelling on to the parent widgets. A left
        // press on the action button is taken by the button itself and does not toggle the row.
        event->accept();
        pressed_(this);
    }

private:
    // Applies the colours for read_; to be called after each change of it. A read row's dot turns
    // transparent instead of being hidden, so it keeps its 8 px and the texts beside it do not
    // shift.
    void show_read_state() {
        dot_->setStyleSheet(
            QString("background: %1; border-radius: 4px;").arg(read_ ? QString("transparent") : theme::ACCENT));
        // QLabel is itself a QFrame, so without the object name in the selector the border would
        // also be drawn around the labels inside the row.
        setStyleSheet(QString("QFrame#notificationRow { background: %1; border-bottom: 1px solid %2; }"
                              "QFrame#notificationRow:hover { background: %3; }")
                          .arg(read_ ? theme::MAIN_DARK : theme::SECONDARY, theme::BORDER, theme::HOVER));
    }

    std::string id_;
    bool read_;
    bool expanded_ = false;
    std::function<void(NotificationRow*)> pressed_;
    QLabel* dot_;
    QLabel* short_title_;
    QLabel* short_body_;
    QWidget* details_;
};

// One global rule: its enabled box, summary, "Edit" and "X".
class RuleSummaryRow : public QFrame {
public:
    // Keeps its own copy of the rule, which is what RulesTab::save reads back. The row reacts to
    // none of its own controls: RulesTab connects to them through the accessors below.
    RuleSummaryRow(GlobalNotificationRule rule, QWidget* parent) : QFrame(parent), rule_(std::move(rule)) {
        setObjectName("ruleRow");
        setStyleSheet(QString("QFrame#ruleRow { background: %1; border: 1px solid %2; border-radius: 4px; }")
                          .arg(theme::MAIN_DARK, theme::BORDER));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 4, 6, 4);
        layout->setSpacing(6);
        enabled_ = new QCheckBox(this);
        enabled_->setObjectName("ruleEnabled");
        enabled_->setFixedWidth(16);
        layout->addWidget(enabled_);
        summary_ = centre_plain_label({}, this);
        summary_->setObjectName("ruleSummary");
        // Elided to at most its width, and narrower still when the scroll bar takes room.
        summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(summary_, 1);
        edit_ = new QPushButton("Edit", this);
        edit_->setObjectName("ruleEdit");
        edit_->setFixedSize(36, 20);
        edit_->setStyleSheet(row_button_style(false));
        layout->addWidget(edit_);
        remove_ = new QPushButton("X", this);
        remove_->setObjectName("ruleRemove");
        remove_->setFixedSize(20, 20);
        remove_->setStyleSheet(row_button_style(true));
        layout->addWidget(remove_);
        show_rule();
    }

    const GlobalNotificationRule& rule() const { return rule_; }
    // Replaces the rule after an edit and redraws the row. The enabled box follows the new rule
    // without emitting toggled.
    void set_rule(GlobalNotificationRule rule) {
        rule_ = std::move(rule);
        show_rule();
    }
    // Called from the box's own toggled signal. It brings the stored rule in line with the box and
    // redraws, since the summary's colour depends on the flag.
    void set_enabled(bool on) {
        rule_.enabled = on;
        show_rule();
    }
    QCheckBox* enabled_box() const { return enabled_; }
    QPushButton* edit_button() const { return edit_; }
    QPushButton* remove_button() const { return remove_; }

private:
    // Brings the controls in line with rule_; to be called after each change of it.
    void show_rule() {
        // RulesTab answers toggled by calling set_enabled, which leads back here, and by starting
        // a save. Blocking the signal keeps a redraw from being taken for a click by the user.
        const QSignalBlocker quiet(enabled_);
        enabled_->setChecked(rule_.enabled);
        const QString text = centre_qs(rule_summary(rule_));
        // The tool tip is built from the whole summary, as the label may show just its beginning.
        summary_->setToolTip(plain_tool_tip(text));
        summary_->setStyleSheet(
            QString("font-size: 11px; color: %1;").arg(rule_.enabled ? theme::TEXT : theme::TEXT_MUTED));
        // 380 - 110 = 270 px at most.
        summary_->setText(
            QFontMetrics(summary_->font()).elidedText(text, Qt::ElideRight, NotificationCenter::PANEL_WIDTH - 110));
    }

    GlobalNotificationRule rule_;
    QCheckBox* enabled_;
    QLabel* summary_;
    QPushButton* edit_;
    QPushButton* remove_;
};

namespace {

// Makes a titled box in the panel's style. The top margin leaves room for the title, which the
// style sheet places in the margin rather than inside the border.
QGroupBox* centre_group(const char* title, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    box->setStyleSheet(QString("QGroupBox { border: 1px solid %1; border-radius: 6px; margin-top: 8px;"
                               " padding-top: 16px; }"
                               "QGroupBox::title { subcontrol-origin: margin; left: 10px; color: %2;"
                               " font-size: 12px; font-weight: bold; }")
                           .arg(theme::BORDER, theme::ACCENT));
    return box;
}

QString centre_text_box_style() {
    return QString(
               "QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 4px; font-size: 12px;"
               " color: %3; }")
        .arg(theme::MAIN_DARK, theme::BORDER, theme::TEXT);
}

// Joins the names with line breaks and puts none at the end: two names "A" and "B" give "A", a
// line break, "B", and an empty list gives empty text. RulesTab::save turns the edited text back
// into a list through name_lines.
QString centre_lines(const std::vector<std::string>& names) {
    QStringList lines;
    for (const std::string& name : names) lines << centre_qs(name);
    return lines.join('\n');
}

}  // namespace

// The newest notifications, newest first.
class NotificationsTab : public QWidget {
public:
    // Sets up the header and an empty list. The rows are first filled in by the panel's showEvent,
    // so building the panel does not query the manager for notifications.
    NotificationsTab(NotificationManager& manager, SharedConfig& config, std::function<void()> read_changed,
                     QWidget* parent)
        : QWidget(parent), manager_(manager), config_(config), read_changed_(std::move(read_changed)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* header = new QHBoxLayout;
        header->setContentsMargins(10, 8, 10, 8);
        auto* title = new QLabel("Notifications", this);
        title->setStyleSheet(QString("font-size: 14px; font-weight: bold; color: %1;").arg(theme::TEXT));
        header->addWidget(title);
        header->addStretch(1);
        auto* all_read = new QPushButton("Mark all read", this);
        all_read->setObjectName("markAllRead");
        all_read->setFlat(true);
        all_read->setStyleSheet(
            QString("QPushButton { color: %1; font-size: 11px; border: none; background: transparent; }"
                    "QPushButton:hover { color: %2; }")
                .arg(theme::ACCENT, theme::ACCENT_HOVER));
        header->addWidget(all_read);
        layout->addLayout(header);

        // Has no parent yet; centre_scroll hands it to the scroll area, which then owns it.
        auto* content = new QWidget;
        rows_ = new QVBoxLayout(content);
        rows_->setContentsMargins(0, 0, 0, 0);
        rows_->setSpacing(0);
        // Below the rows: what an empty list means, so a first look finds more than a blank.
        empty_ = new QLabel(QString::fromUtf8(NOTIFICATIONS_EMPTY_TEXT), content);
        empty_->setObjectName("notificationsEmpty");
        empty_->setAlignment(Qt::AlignCenter);
        empty_->setWordWrap(true);
        empty_->setStyleSheet(QString("%1 padding: 24px 16px;").arg(centre_muted_style(12)));
        rows_->addWidget(empty_);
        // Keeps a short list at the top. This stretch and the empty-list label must stay the last
        // two items of rows_, because rebuild counts on exactly two trailing items.
        rows_->addStretch(1);
        layout->addWidget(centre_scroll(this, content), 1);

        connect(all_read, &QPushButton::clicked, this, [this] {
            // The manager comes first, since rebuild reads the list back from it. The callback
            // comes last, when both the manager and the rows are up to date.
            manager_.mark_all_read();
            rebuild();
            read_changed_();
        });
    }

    // Throws the rows away and creates new ones from the manager's current list. New rows start
    // collapsed, so a row the user had expanded is closed again afterwards.
    void rebuild() {
        while (rows_->count() > 2) {  // the rows, then the empty-list line and the stretch
            // Takes from the front until the two trailing items remain: with three rows the count
            // is 5, so this runs three times. takeAt hands over the layout item but does not
            // delete its widget, hence the two deletes.
            QLayoutItem* item = rows_->takeAt(0);
            delete item->widget();
            delete item;
        }
        // Read on each rebuild and passed to the rows, so a changed address reaches the action
        // buttons with the next rebuild.
        const std::string base_url = config_.get(&AppConfig::quillane_base_url);
        QWidget* content = rows_->parentWidget();
        int at = 0;
        for (const Notification& n : manager_.get_notifications(50)) {
            auto* row = new NotificationRow(
                n, base_url, [this](NotificationRow* r) { pressed(r); }, content);
            // Inserting at a rising index keeps the manager's order and leaves the empty-list
            // label and the stretch behind the rows.
            rows_->insertWidget(at++, row);
            row->show();  // at once, not on the next turn of the event loop as the layout would
        }
        empty_->setVisible(at == 0);
    }

private:
    // The first press on an unread row marks it read, on screen and in the manager, and announces
    // that; later presses just open or close the row.
    void pressed(NotificationRow* row) {
        if (!row->is_read()) {
            row->mark_read();
            manager_.mark_read(row->id());
            read_changed_();
        }
        row->set_expanded(!row->expanded());
    }

    NotificationManager& manager_;
    SharedConfig& config_;
    std::function<void()> read_changed_;
    QVBoxLayout* rows_;
    QLabel* empty_;
};

// Every notification setting; a change saves after the delay.
class RulesTab : public QScrollArea {
public:
    // Fills each control from one snapshot of the configuration and connects its change signal
    // only afterwards, so loading the stored values does not start a save. A new setting has to
    // follow the same order here and also be written in save.
    RulesTab(NotificationManager& manager, SharedConfig& config, std::string path, ExchangeItems items,
             int save_delay_ms, std::function<void()> saved, QWidget* parent)
        : QScrollArea(parent),
          manager_(manager),
          config_(config),
          path_(std::move(path)),
          items_(std::move(items)),
          saved_(std::move(saved)) {
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
        auto* content = new QWidget;
        content->setObjectName("scrollContent");
        content->setStyleSheet(QString("QWidget#scrollContent { background: %1; }").arg(theme::PRIMARY));
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(10, 8, 10, 8);
        layout->setSpacing(10);

        save_timer_ = new QTimer(this);
        // Single-shot, and restarted by changed(), so a burst of edits ends in one save.
        save_timer_->setSingleShot(true);
        save_timer_->setInterval(save_delay_ms);
        connect(save_timer_, &QTimer::timeout, this, [this] { save(); });

        const AppConfig stored = config_.snapshot();
        // Creates a check box whose state is set before toggled is connected. The inner lambda
        // captures just this, so it stays valid after the constructor's locals are gone.
        const auto check = [&](const char* name, const char* text, bool on, QWidget* parent_widget) {
            auto* box = new QCheckBox(text, parent_widget);
            box->setObjectName(name);
            box->setChecked(on);
            connect(box, &QCheckBox::toggled, this, [this] { changed(); });
            return box;
        };

        filter_self_ =
            check("filterSelf", "Filter own notifications (requires login)", stored.notification_filter_self, content);
        filter_self_->setToolTip("When enabled, notifications for your own globals and trade messages are suppressed.");
        layout->addWidget(filter_self_);

        // Global rules.
        auto* rules_group = centre_group("Global Notifications", content);
        auto* rules_layout = new QVBoxLayout(rules_group);
        auto* add_rule = new QPushButton("+ Add Rule", rules_group);
        add_rule->setObjectName("addRule");
        rules_layout->addWidget(add_rule, 0, Qt::AlignLeft);
        rule_rows_ = new QVBoxLayout;
        rule_rows_->setSpacing(4);
        rules_layout->addLayout(rule_rows_);
        layout->addWidget(rules_group);
        // The entries belong to a temporary that lives until the loop ends, so each rule can be
        // moved out of it instead of copied.
        for (GlobalNotificationRule& rule : read_notification_rules(stored.notification_rules).entries)
            add_rule_row(std::move(rule));
        connect(add_rule, &QPushButton::clicked, this, [this] {
            GlobalNotificationRule rule;
            // The new rule gets its id before the editor opens; if the dialog is cancelled, the
            // rule and its id are dropped and nothing is saved.
            rule.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
            RuleEditDialog editor(rule, this);
            // exec runs its own event loop, so a save that was already pending can fire while the
            // dialog is open. It then stores the rows as they are, without the rule being edited.
            if (editor.exec() != QDialog::Accepted) return;
            add_rule_row(editor.to_rule());
            changed();
        });

        // Trade chat.
        auto* trade_group = centre_group("Trade Chat Notifications", content);
        auto* trade_layout = new QVBoxLayout(trade_group);
        trade_enabled_ = check("tradeEnabled", "Enable trade chat notifications",
                               stored.trade_chat_notifications_enabled, trade_group);
        trade_layout->addWidget(trade_enabled_);
        auto* cooldown_row = new QHBoxLayout;
        cooldown_row->addWidget(new QLabel("Cooldown (minutes):", trade_group));
        cooldown_ = new QSpinBox(trade_group);
        cooldown_->setObjectName("cooldown");
        cooldown_->setRange(1, 1440);
        cooldown_->setSuffix(" min");
        cooldown_->setFixedWidth(90);
        // Clamped as a 64-bit value before the cast, so a huge stored number cannot wrap around: 0
        // shows as 1, and 2000 as 1440. The clamped value reaches the configuration with the next
        // save, not now.
        cooldown_->setValue(static_cast<int>(std::clamp<std::int64_t>(stored.trade_chat_cooldown_minutes, 1, 1440)));
        cooldown_row->addWidget(cooldown_);
        cooldown_row->addStretch(1);
        trade_layout->addLayout(cooldown_row);
        auto* keywords_row = new QHBoxLayout;
        auto* configure = new QPushButton("Configure Keywords...", trade_group);
        configure->setObjectName("configureKeywords");
        keywords_row->addWidget(configure);
        keyword_count_ = new QLabel(trade_group);
        keyword_count_->setObjectName("keywordCount");
        keyword_count_->setStyleSheet(centre_muted_style(10));
        // Wrapped beside the button: the 380 px panel has no room for it on one line.
        keyword_count_->setWordWrap(true);
        keywords_row->addWidget(keyword_count_, 1);
        trade_layout->addLayout(keywords_row);
        layout->addWidget(trade_group);
        // The keywords have no control of their own on this tab. They are kept in this member,
        // which the dialog edits and save writes out.
        keywords_ = read_trade_keywords(stored.trade_chat_keywords).entries;
        show_keyword_count();
        connect(cooldown_, qOverload<int>(&QSpinBox::valueChanged), this, [this] { changed(); });
        connect(configure, &QPushButton::clicked, this, [this] {
            // Built anew for each click, with the current keywords and items. Accepting replaces
            // the whole list; cancelling leaves keywords_ untouched.
            TradeKeywordsDialog dialog(keywords_, items_, this);
            if (dialog.exec() != QDialog::Accepted) return;
            keywords_ = dialog.get_entries();
            show_keyword_count();
            changed();
        });

        // Ignore list.
        auto* ignore_group = centre_group("Trade Chat Ignore List", content);
        auto* ignore_layout = new QVBoxLayout(ignore_group);
        auto* ignore_hint =
            new QLabel("One player name per line. Messages from these players are hidden.", ignore_group);
        ignore_hint->setWordWrap(true);
        ignore_hint->setStyleSheet(centre_muted_style(10));
        ignore_layout->addWidget(ignore_hint);
        ignore_ = new QPlainTextEdit(centre_lines(stored.trade_chat_ignore_list), ignore_group);
        ignore_->setObjectName("ignoreList");
        ignore_->setFixedHeight(80);
        ignore_->setStyleSheet(centre_text_box_style());
        ignore_layout->addWidget(ignore_);
        layout->addWidget(ignore_group);
        connect(ignore_, &QPlainTextEdit::textChanged, this, [this] { changed(); });

        // Streams.
        auto* stream_group = centre_group("Stream Notifications", content);
        auto* stream_layout = new QVBoxLayout(stream_group);
        stream_enabled_ = check("streamEnabled", "Notify when Quillane streamers go live",
                                stored.stream_notifications_enabled, stream_group);
        stream_layout->addWidget(stream_enabled_);
        auto* exclude_hint = new QLabel(
            "Exclude streamers (one name per line). These streamers won't trigger notifications.", stream_group);
        exclude_hint->setWordWrap(true);
        exclude_hint->setStyleSheet(centre_muted_style(10));
        stream_layout->addWidget(exclude_hint);
        exclude_ = new QPlainTextEdit(centre_lines(stored.stream_exclude_list), stream_group);
        exclude_->setObjectName("excludeList");
        exclude_->setFixedHeight(60);
        exclude_->setStyleSheet(centre_text_box_style());
        stream_layout->addWidget(exclude_);
        layout->addWidget(stream_group);
        connect(exclude_, &QPlainTextEdit::textChanged, this, [this] { changed(); });

        // Delivery.
        auto* delivery_group = centre_group("Delivery", content);
        auto* delivery_layout = new QVBoxLayout(delivery_group);
        toast_ = check("toastEnabled", "Toast notifications", stored.notification_toast_enabled, delivery_group);
        delivery_layout->addWidget(toast_);
        auto* corner_row = new QHBoxLayout;
        corner_row->setContentsMargins(20, 0, 0, 0);
        corner_row->addWidget(new QLabel("In-game toast position:", delivery_group));
        corner_ = new QComboBox(delivery_group);
        corner_->setObjectName("toastCorner");
        // 120 px at least, and as wide as the longest corner's name, which is never cut.
        corner_->setMinimumWidth(120);
        corner_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // The visible label and the stored key are kept apart: save writes the item's data, not
        // its text, so a label can be reworded without touching the stored setting. The items
        // follow the array's order, and the index set below is a position in that order.
        for (const ToastCorner& corner : TOAST_CORNERS)
            corner_->addItem(centre_qs(corner.label), centre_qs(corner.key));
        corner_->setCurrentIndex(toast_corner_index(stored.notification_toast_corner));
        corner_row->addWidget(corner_);
        corner_row->addStretch(1);
        delivery_layout->addLayout(corner_row);
        sound_ = check("soundEnabled", "Notification sound", stored.notification_sound_enabled, delivery_group);
        delivery_layout->addWidget(sound_);
        layout->addWidget(delivery_group);
        connect(corner_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { changed(); });

        layout->addStretch(1);
        // Done last, when the content's layout is complete, because QScrollArea needs the layout
        // in place before it takes the widget. It also makes the scroll area the owner of the
        // content.
        setWidget(content);
    }

    // The items are handed to the keywords dialog when it is opened, so a new list counts from the
    // next opening. It is not a setting, and no save is started.
    void set_items(ExchangeItems items) { items_ = std::move(items); }

private:
    // Starting a running timer begins the delay anew. With 300 ms, changes at 0 ms and 200 ms give
    // a single save at 500 ms.
    void changed() { save_timer_->start(); }

    // To be called after each replacement of keywords_, since the label does not follow the list
    // by itself.
    void show_keyword_count() { keyword_count_->setText(centre_qs(keyword_count_text(keywords_))); }

    // Adds a row to the layout and to rows_, whose order is the order in which the rules are
    // saved. It starts no save, because the constructor also uses it for the stored rules; callers
    // that add a new rule call changed() themselves.
    void add_rule_row(GlobalNotificationRule rule) {
        // rule_rows_ is a nested layout and has a parent widget only once it has been added to the
        // group's layout, so that must happen before the first row.
        auto* row = new RuleSummaryRow(std::move(rule), rule_rows_->parentWidget());
        rule_rows_->addWidget(row);
        rows_.push_back(row);
        // The handlers capture the bare row pointer. That works because the senders are the row's
        // own children: when the row is deleted, its connections go with it.
        connect(row->enabled_box(), &QCheckBox::toggled, this, [this, row](bool on) {
            row->set_enabled(on);
            changed();
        });
        connect(row->edit_button(), &QPushButton::clicked, this, [this, row] {
            RuleEditDialog editor(row->rule(), this);
            if (editor.exec() != QDialog::Accepted) return;
            row->set_rule(editor.to_rule());
            changed();
        });
        connect(row->remove_button(), &QPushButton::clicked, this, [this, row] {
            // Leaves rows_ at once, though the widget is deleted later, so that save never meets a
            // row that is on its way out. A hidden row takes no further clicks, so it is always
            // found here.
            rows_.erase(std::find(rows_.begin(), rows_.end(), row));
            row->hide();
            row->deleteLater();  // its own click is still being delivered
            changed();
        });
    }

    // Runs when the timer ends and writes the tab's whole state, not just the control that
    // changed. It works in three steps: the shared configuration, then the manager, then the
    // callback, so whoever hears the callback finds both updated.
    void save() {
        // The rules are needed in two forms: as objects for the manager and as JSON for the
        // configuration. Building both in one loop keeps their order the same.
        std::vector<GlobalNotificationRule> rules;
        Json stored_rules = Json::array();
        for (const RuleSummaryRow* row : rows_) {
            rules.push_back(row->rule());
            stored_rules.push_back(row->rule().to_dict());
        }
        Json stored_keywords = Json::array();
        for (const TradeKeywordEntry& entry : keywords_) stored_keywords.push_back(entry.to_dict());
        // The name lists are parsed once, so the configuration and the manager receive the same
        // result.
        std::vector<std::string> ignore = name_lines(ignore_->toPlainText().toStdString());
        std::vector<std::string> exclude = name_lines(exclude_->toPlainText().toStdString());

        // The lists are assigned by copy, because ignore and exclude are used again for the
        // manager below.
        config_.update([&](AppConfig& c) {
            c.notification_filter_self = filter_self_->isChecked();
            c.notification_rules = stored_rules;
            c.trade_chat_notifications_enabled = trade_enabled_->isChecked();
            c.trade_chat_cooldown_minutes = cooldown_->value();
            c.trade_chat_keywords = stored_keywords;
            c.trade_chat_ignore_list = ignore;
            c.stream_notifications_enabled = stream_enabled_->isChecked();
            c.stream_exclude_list = exclude;
            c.notification_toast_enabled = toast_->isChecked();
            // The key of the chosen corner, as stored with the item, not the label shown in the
            // box.
            c.notification_toast_corner = corner_->currentData().toString().toStdString();
            c.notification_sound_enabled = sound_->isChecked();
        });
        manager_.update_rules(std::move(rules));
        manager_.update_trade_ignore(ignore);
        manager_.update_stream_exclude(exclude);
        saved_();
    }

    NotificationManager& manager_;
    SharedConfig& config_;
    std::string path_;
    ExchangeItems items_;
    std::function<void()> saved_;
    QTimer* save_timer_;
    QCheckBox* filter_self_;
    QVBoxLayout* rule_rows_;
    std::vector<RuleSummaryRow*> rows_;
    QCheckBox* trade_enabled_;
    QSpinBox* cooldown_;
    QLabel* keyword_count_;
    std::vector<TradeKeywordEntry> keywords_;
    QPlainTextEdit* ignore_;
    QCheckBox* stream_enabled_;
    QPlainTextEdit* exclude_;
    QCheckBox* toast_;
    QComboBox* corner_;
    QCheckBox* sound_;
};

// Options{} is written here, outside the class, because a nested struct's default member
// initialisers cannot be used in a default argument inside the class that encloses it.
NotificationCenter::NotificationCenter(NotificationManager& manager, SharedConfig& config, std::string config_path,
                                       ExchangeItems exchange_items, QWidget* parent)
    : NotificationCenter(manager, config, std::move(config_path), std::move(exchange_items), parent, Options{}) {}

NotificationCenter::NotificationCenter(NotificationManager& manager, SharedConfig& config, std::string config_path,
                                       ExchangeItems exchange_items, QWidget* parent, Options options)
    : NotificationPanel(parent) {
    setObjectName("notificationCenter");
    setFixedSize(PANEL_WIDTH, PANEL_HEIGHT);
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 1, 1, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setStyleSheet(QString("QTabBar { background: %1; }"
                                 "QTabBar::tab { padding: 6px 16px; font-size: 12px; color: %2; background: %1;"
                                 " border-bottom: 2px solid transparent; }"
                                 "QTabBar::tab:selected { color: %3; border-bottom: 2px solid %4; }"
                                 "QTabBar::tab:hover { background: %5; }"
                                 "QTabWidget::pane { background: %6; border-top: 1px solid %7;"
                                 " border-right: 1px solid %7; }")
                             .arg(theme::SECONDARY, theme::TEXT_MUTED, theme::TEXT, theme::ACCENT, theme::HOVER,
                                  theme::PRIMARY, theme::BORDER));
    notifications_ = new NotificationsTab(
        manager, config, [this] { emit read_state_changed(); }, tabs_);
    // Has to come before the path is moved into the Rules tab below.
    if (config_path.empty()) config_path = config.path();
    rules_ = new RulesTab(
        manager, config, std::move(config_path), std::move(exchange_items), options.save_delay_ms,
        [this] { emit saved(); }, tabs_);
    // The order of these two calls must match NOTIFICATIONS_TAB (0) and RULES_TAB (1), which the
    // code below uses as indexes.
    tabs_->addTab(notifications_, "Notifications");
    tabs_->addTab(rules_, "Rules");
    layout->addWidget(tabs_);

    grace_ = new QTimer(this);
    grace_->setSingleShot(true);
    grace_->setInterval(options.rules_grace_ms);
    // The switch happens at the end of the period even if the panel is open on the Rules tab at
    // that moment.
    connect(grace_, &QTimer::timeout, this, [this] { tabs_->setCurrentIndex(NOTIFICATIONS_TAB); });
    // An explicit hide keeps the panel closed when its parent window is shown; otherwise a child
    // widget would appear together with its parent.
    hide();
}

// Nothing is released by hand: the tabs and the timer are children of this widget, and Qt deletes
// them with it.
NotificationCenter::~NotificationCenter() = default;

void NotificationCenter::refresh() {
    // A hidden panel can skip the work, because showEvent rebuilds the list anyway. With the Rules
    // tab in front the list is still rebuilt, so it is up to date when the user switches tabs.
    if (isVisible()) notifications_->rebuild();
}

// Works whether or not the panel is open, and does not open it. Called before the panel is shown,
// the running timer tells showEvent to leave the Rules tab in front. Calling it again starts the
// period anew.
void NotificationCenter::show_rules_tab() {
    tabs_->setCurrentIndex(RULES_TAB);
    grace_->start();
}

void NotificationCenter::set_exchange_items(ExchangeItems items) { rules_->set_items(std::move(items)); }

void NotificationCenter::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Catches up on what arrived while the panel was hidden, when refresh did nothing.
    notifications_->rebuild();
    // The panel normally opens on the Notifications tab, whichever tab was in front when it was
    // closed. An active timer means that show_rules_tab asked for the Rules tab a short while ago.
    if (!grace_->isActive()) tabs_->setCurrentIndex(NOTIFICATIONS_TAB);
}

// Stops a press on an empty part of the panel from reaching the main window behind it.
void NotificationCenter::mousePressEvent(QMouseEvent* event) { event->accept(); }

// The window becomes the parent and thereby the owner of the panel. The item list starts empty;
// set_exchange_items supplies it later.
NotificationPanel* make_notification_center(MainWindow& window, NotificationManager& manager) {
    const MainWindowServices& services = window.services();
    return new NotificationCenter(manager, services.config, services.config_path, {}, &window);
}

}  // namespace quillane
