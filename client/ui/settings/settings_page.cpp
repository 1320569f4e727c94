/*
 * Builds the settings page, saves what the user edits and filters the sections by a search text.
 * Sections register their rows and their steps for saving, showing and hiding through the context.
 * An edit restarts the save timer, whose timeout runs save_now(): changed rows go into the
 * configuration in one update, then the start entry and the change event follow. Typing restarts a
 * second timer, which leads to apply_search_filter(). sections_ and section_texts_ share one
 * index, so a section added after the texts are collected would have none.
 */
#include "ui/settings/settings_page.h"

#include <algorithm>
#include <utility>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "gui_base/theme.h"
#include "ui/settings/about_sections.h"
#include "ui/settings/dashboard_ocr_sections.h"
#include "ui/settings/general_sections.h"
#include "ui/settings/overlay_hotkeys_sections.h"
#include "ui/settings/screenshots_section.h"
#include "ui/settings/setting_binding.h"
#include "ui/settings/settings_defaults.h"
#include "ui/settings/settings_search.h"
#include "ui/settings/video_section.h"

namespace quillane {

namespace {

// Dynamic property that keeps a label's text during a search; a valid value tells
// clear_highlights() there is something to restore.
constexpr const char* ORIGINAL_TEXT = "_orig_text";

// A button's text as it reads: "&&" is one "&", a lone "&" marks the shortcut letter.
QString settings_shown_text(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skips the "&" and keeps what follows: "Save && E&xit" gives "Save & Exit". An "&" at the
        // very end has nothing after it and stays.
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

// Wheel turns over a control that has no keyboard focus scroll the page, never the value.
class ScrollBlocker : public QObject {
public:
    ScrollBlocker(QScrollArea* scroll, QObject* parent) : QObject(parent), scroll_(scroll) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel || !watched->isWidgetType()) return false;
        if (static_cast<QWidget*>(watched)->hasFocus()) return false;
        // The scroll bar gets the event directly; returning true then keeps it from the control,
        // whose value it would change.
        QApplication::sendEvent(scroll_->verticalScrollBar(), event);
        return true;
    }

private:
    QScrollArea* scroll_;
};

}  // namespace

// context_ is initialized before workers_, the last member, so no worker may be started through it
// before the constructor body runs.
SettingsPage::SettingsPage(SettingsServices services, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      context_{
          .services = services_,
          .page = this,
          .workers = workers_,
          .bind = [this](SettingRow row, QWidget* owner) { return bind(std::move(row), owner); },
          .schedule_save = [this] { schedule_save(); },
          .add_save_step = [this](std::function<void(AppConfig&)> step) { save_steps_.push_back(std::move(step)); },
          .on_show = [this](std::function<void()> step) { show_steps_.push_back(std::move(step)); },
          .on_hide = [this](std::function<void()> step) { hide_steps_.push_back(std::move(step)); }} {
    fill_settings_defaults(services_);

    save_timer_ = new QTimer(this);
    // Each start() begins the wait anew: edits at 0, 100 and 200 ms lead to one save at 500 ms.
    save_timer_->setSingleShot(true);
    save_timer_->setInterval(SAVE_DELAY_MS);
    connect(save_timer_, &QTimer::timeout, this, &SettingsPage::save_now);
    search_timer_ = new QTimer(this);
    search_timer_->setSingleShot(true);
    search_timer_->setInterval(SEARCH_DELAY_MS);
    connect(search_timer_, &QTimer::timeout, this, &SettingsPage::apply_search_filter);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll_);
    auto* sections = new QVBoxLayout(content);

    add_section(build_startup_section(context_, content));
    account_ = new AccountSection(context_, content);
    add_section(account_->box());
    chat_log_ = new ChatLogSection(context_, content);
    add_section(chat_log_->box());
    add_section(build_dashboard_section(context_, content));
    ocr_ = new OcrSection(context_, content);
    add_section(ocr_->box());
    overlay_ = new OverlaySection(context_, content);
    add_section(overlay_->box());
    hotkeys_ = new HotkeysSection(context_, content);
    add_section(hotkeys_->box());
    screenshots_ = new ScreenshotsSection(context_, content);
    add_section(screenshots_->box());
    video_ = new VideoSection(context_, content);
    add_section(video_->box());
    about_ = new AboutSections(context_, content);
    add_section(about_->about_box());
    add_section(about_->legal_box());
    advanced_ = about_->advanced_box();
    add_section(advanced_);
    advanced_->hide();
    advanced_toggle_ = new QPushButton("Show Advanced Settings", content);
    advanced_toggle_->setFlat(true);
    advanced_toggle_->setCursor(Qt::PointingHandCursor);
    advanced_toggle_->setStyleSheet(QString("QPushButton { border: none; background: transparent; color: %1; "
                                            "font-size: 11px; text-decoration: underline; text-align: left; "
                                            "padding: 2px; min-height: 0px; }")
                                        .arg(theme::TEXT_MUTED));
    connect(advanced_toggle_, &QPushButton::clicked, this, &SettingsPage::toggle_advanced);

    for (QGroupBox* box : sections_) {
        sections->addWidget(box);
        if (box == advanced_) sections->addWidget(advanced_toggle_, 0, Qt::AlignLeft);
    }
    sections->addStretch(1);
    scroll_->setWidget(content);
    // Comes after all sections are built: it looks up the controls that exist now, and one added
    // later would not be covered.
    block_wheel_scrolling(content);

    auto* outer = new QVBoxLayout(this);
    auto* header = new QLabel("Settings", this);
    header->setObjectName("pageHeader");
    outer->addWidget(header);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText("Search settings...");
    search_->setClearButtonEnabled(true);
    search_->setStyleSheet(
        QString("QLineEdit { border: 1px solid %1; border-radius: 4px; font-size: 12px; padding: 4px; }")
            .arg(theme::BORDER));
    outer->addWidget(search_);
    save_error_ = new QLabel(SETTINGS_SAVE_FAILED_TEXT, this);
    save_error_->setStyleSheet(QString("color: %1;").arg(theme::ERROR));
    save_error_->hide();
    outer->addWidget(save_error_);
    outer->addWidget(scroll_, 1);
    connect(search_, &QLineEdit::textChanged, this, [this] { search_timer_->start(); });
    // The record writes its file on its own thread; the label follows what each write did, until
    // the next good one.
    write_listener_ = services_.config.add_write_listener([this](bool written) {
        // Widgets must not be touched from the writing thread. The queued call runs in the page's
        // own thread, and Qt drops it if the page is gone by then.
        QMetaObject::invokeMethod(
            this, [this, written] { save_error_->setVisible(!written); }, Qt::QueuedConnection);
    });

    // Taken while the labels still hold their plain texts; a text changed later is not found by
    // its new wording.
    collect_search_texts();
}

SettingsPage::~SettingsPage() {
    // The listener holds a pointer to the page, so it is taken out before anything of the page is
    // destroyed.
    services_.config.remove_write_listener(write_listener_);
    // The workers go first: what they deliver to is still here while they are joined.
    workers_.join_all();
}

// The binding is created with parent as its owner; bindings_ only refers to it. The row shows its
// stored value before edited is connected, so filling a control cannot schedule a save.
SettingBinding* SettingsPage::bind(SettingRow row, QWidget* parent) {
    auto* binding = new SettingBinding(std::move(row), parent);
    binding->show(services_.config.snapshot());
    connect(binding, &SettingBinding::edited, this, &SettingsPage::schedule_save);
    bindings_.push_back(binding);
    return binding;
}

void SettingsPage::add_section(QGroupBox* box) { sections_.push_back(box); }

SettingBinding* SettingsPage::binding(std::string_view key) const {
    for (SettingBinding* b : bindings_)
        if (b->row().key == key) return b;
    return nullptr;
}

QGroupBox* SettingsPage::section(const QString& title) const {
    for (QGroupBox* box : sections_)
        if (box->title() == title) return box;
    return nullptr;
}

QStringList SettingsPage::search_texts(const QGroupBox* box) const {
    for (std::size_t i = 0; i < sections_.size(); ++i)
        if (sections_[i] == box) return section_texts_[i];
    return {};
}

void SettingsPage::block_wheel_scrolling(QWidget* content) {
    scroll_blocker_ = new ScrollBlocker(scroll_, this);
    for (QWidget* widget : content->findChildren<QWidget*>()) {
        if (!qobject_cast<QSlider*>(widget) && !qobject_cast<QAbstractSpinBox*>(widget) &&
            !qobject_cast<QComboBox*>(widget))
            continue;
        // StrongFocus takes focus by click and Tab but not by wheel. With wheel focus, the default
        // of spin boxes and combo boxes, a turn would focus the control first and the filter would
        // let it through.
        widget->setFocusPolicy(Qt::StrongFocus);
        widget->installEventFilter(scroll_blocker_);
    }
}

// Check box texts, button texts and tooltips are searched too, though only labels get marked, so a
// section can match without a visible mark.
void SettingsPage::collect_search_texts() {
    section_texts_.clear();
    for (QGroupBox* box : sections_) {
        QStringList texts{box->title()};
        const auto add = [&texts](const QString& text) {
            if (!text.isEmpty()) texts << text;
        };
        for (QLabel* label : box->findChildren<QLabel*>()) add(label->text());
        for (QCheckBox* check : box->findChildren<QCheckBox*>()) {
            add(settings_shown_text(check->text()));
            add(check->toolTip());
        }
        for (QPushButton* button : box->findChildren<QPushButton*>()) {
            add(settings_shown_text(button->text()));
            add(button->toolTip());
        }
        section_texts_.push_back(std::move(texts));
    }
}

void SettingsPage::set_search(const QString& text) {
    search_->setText(text);
    // setText() signals only a changed text, so the timer is started here as well and the filter
    // runs even for the same text.
    search_timer_->start();
}

void SettingsPage::apply_search_filter() {
    const QString query = settings_query(search_->text());
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        QGroupBox* box = sections_[i];
        // Undone for every section first, or one that no longer matches would keep its old marks.
        clear_highlights(box);
        if (query.isEmpty()) {
            // Without a query everything is shown except the advanced box, which folds again even
            // if it was open before the search.
            box->setVisible(box != advanced_);
            continue;
        }
        const bool match = settings_texts_match(section_texts_[i], query);
        box->setVisible(match);
        if (match) highlight_section(box, query);
    }
    advanced_toggle_->setVisible(query.isEmpty());
    if (query.isEmpty()) advanced_toggle_->setText("Show Advanced Settings");
    // The first match may lie above a page scrolled far down before the query changed.
    scroll_->verticalScrollBar()->setValue(0);
}

void SettingsPage::highlight_section(QGroupBox* box, const QString& query) {
    for (QLabel* label : box->findChildren<QLabel*>()) {
        // Set only when absent: a second pass would otherwise store the marked-up text as the
        // original.
        if (!label->property(ORIGINAL_TEXT).isValid()) label->setProperty(ORIGINAL_TEXT, label->text());
        const QString original = label->property(ORIGINAL_TEXT).toString();
        if (!original.contains(query, Qt::CaseInsensitive)) continue;
        label->setTextFormat(Qt::RichText);
        label->setText(settings_highlight_html(original, query));
    }
}

void SettingsPage::clear_highlights(QGroupBox* box) {
    for (QLabel* label : box->findChildren<QLabel*>()) {
        const QVariant original = label->property(ORIGINAL_TEXT);
        if (!original.isValid()) continue;
        label->setTextFormat(Qt::PlainText);
        label->setText(original.toString());
        // An invalid value removes the property, so the next search stores whatever the label
        // shows by then.
        label->setProperty(ORIGINAL_TEXT, QVariant());
    }
}

void SettingsPage::toggle_advanced() {
    // isHidden() tells whether the box itself was hidden; isVisible() would also be false while
    // the page is not on screen.
    const bool show = advanced_->isHidden();
    advanced_->setVisible(show);
    advanced_toggle_->setText(show ? "Hide Advanced Settings" : "Show Advanced Settings");
}

void SettingsPage::schedule_save() { save_timer_->start(); }

void SettingsPage::save_now() {
    // A direct call also cancels a pending timeout, which would save a second time.
    save_timer_->stop();
    const AppConfig before = services_.config.snapshot();
    // The row's value if the user changed it, otherwise the stored one, also when no such row
    // exists. Needs the changed marks, so it runs before they are cleared.
    const auto chosen = [this](std::string_view key, bool stored) {
        const SettingBinding* b = binding(key);
        return b && b->changed() ? b->value().toBool() : stored;
    };
    // With start on boot off, ticking only start minimized leaves the start entry alone; with it
    // on, the same tick sets the entry again with (true, true).
    const bool on_boot = chosen("start_on_boot", before.start_on_boot);
    const bool minimized = chosen("start_minimized", before.start_minimized);
    // Rows first, then the sections' steps, so a step finds the new row values. The steps run on
    // every save, changed rows or not.
    services_.config.update([this](AppConfig& c) {
        for (SettingBinding* b : bindings_)
            if (b->changed()) b->write(c);
        for (const auto& step : save_steps_) step(c);
    });
    // Only after the update, which picks the rows by this mark.
    for (SettingBinding* b : bindings_) b->clear_changed();
    // The system's start entry follows a change of either box, but start minimized alone only
    // matters while the program starts with the system.
    if (on_boot != before.start_on_boot || (minimized != before.start_minimized && on_boot))
        services_.platform.set_autostart(on_boot, minimized);
    services_.event_bus.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(services_.config));
    emit saved();
}

// The steps run in the order they were registered and at each show, so a step has to bear being
// repeated.
void SettingsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    for (const auto& step : show_steps_) step();
}

void SettingsPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    for (const auto& step : hide_steps_) step();
}

}  // namespace quillane
