/*
 * Builds the dialogs that edit notification records and turns what the user entered back into
 * those records. A dialog copies the record it is given into widgets, and its to_ or get_ method
 * reads the widgets back, so nothing outside changes until the caller asks for the result. The
 * keyword list keeps one row widget per entry, and each row holds its own copy of the entry.
 * Adding or editing opens the single-keyword editor modally, and its result reaches a row only if
 * that editor was accepted. Rows report clicks by entry id, which the list dialog uses to find the
 * row again.
 */
#include "ui/notifications/notification_editors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include "core/events.h"
#include "gui_base/notification_texts.h"
#include "gui_base/theme.h"
#include "notifications/keyword_regex.h"
#include "ui/widgets/plain_tool_tip.h"

namespace quillane {
namespace {

// The length is passed explicitly because a string_view need not end in a null byte. Both
// std::string values and the string_view labels go through here, and their bytes are read as
// UTF-8.
QString editor_qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The id is a random UUID in the 36-character form with hyphens and without the surrounding
// braces.
std::string editor_uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

void editor_style_dialog(QDialog* dialog) {
    // Changing the window flags of a visible widget hides it, so this belongs in a constructor,
    // before the dialog is first shown. Only the maximize hint is cleared; the other flags stay as
    // they were.
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowMaximizeButtonHint);
    dialog->setStyleSheet(editor_style_sheet());
}

QDialogButtonBox* editor_ok_cancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    // QDialog::accept is virtual, so connecting to the base class pointer still calls an override.
    // That is how OK in the trade keyword editor reaches its own accept() with the pattern checks.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

QFormLayout* editor_form() {
    // The form is created without a parent. The caller has to add it to the dialog's layout with
    // addLayout, which then takes ownership of it.
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setVerticalSpacing(8);
    return form;
}

}  // namespace

QString editor_style_sheet() {
    return QString(
               "QDialog { background: %1; }"
               "QLabel, QCheckBox { color: %2; font-size: 12px; }"
               "QLineEdit, QSpinBox, QDoubleSpinBox, QComboBox { background: %3; color: %2; font-size: 12px;"
               " border: 1px solid %4; border-radius: 3px; padding: 3px 6px; }"
               "QDialogButtonBox QPushButton { background: %5; color: %2; border: 1px solid %4;"
               " border-radius: 4px; padding: 5px 16px; font-size: 12px; }"
               "QDialogButtonBox QPushButton:hover { background: %6; }")
        .arg(theme::PRIMARY, theme::TEXT, theme::MAIN_DARK, theme::BORDER, theme::SECONDARY, theme::HOVER);
}

// ---------------------------------------------------------------------------------------------

RuleEditDialog::RuleEditDialog(const GlobalNotificationRule& rule, QWidget* parent) : QDialog(parent), id_(rule.id) {
    setWindowTitle("Edit Rule");
    setFixedWidth(320);
    editor_style_dialog(this);
    // rule_form flattens the rule into plain widget values, and to_rule() takes the opposite way
    // through rule_from_form. A field added to one side needs its counterpart on the other.
    const RuleForm form = rule_form(rule);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    enabled_ = new QCheckBox("Enabled", this);
    enabled_->setObjectName("ruleEnabled");
    enabled_->setChecked(form.enabled);
    layout->addWidget(enabled_);

    auto* fields = editor_form();
    action_ = new QComboBox(this);
    action_->setObjectName("ruleAction");
    // The order of the two entries is part of the logic: index 0 means notify and index 1 means
    // suppress, both in the line that selects the entry and in to_rule().
    action_->addItems({"Notify", "Suppress"});
    action_->setCurrentIndex(form.notify ? 0 : 1);
    fields->addRow("Action:", action_);

    priority_ = new QSpinBox(this);
    priority_->setObjectName("rulePriority");
    // The range has to be set before the value. A new QSpinBox stops at 99, so a stored priority
    // of 500 would be cut to 99 if setValue came first. Priorities outside 0 to 999 are clamped
    // when the dialog opens, and to_rule() then returns the clamped number.
    priority_->setRange(0, 999);
    priority_->setToolTip("Higher priority rules are checked first");
    priority_->setValue(static_cast<int>(form.priority));
    fields->addRow("Priority:", priority_);

    // The three text fields differ only in name, value and placeholder. An empty field shows its
    // "Any ..." placeholder, but text() still returns an empty string, so the placeholder never
    // ends up in the rule.
    const auto text_field = [&](const char* name, const std::string& value, const char* placeholder) {
        auto* edit = new QLineEdit(editor_qs(value), this);
        edit->setObjectName(name);
        edit->setPlaceholderText(placeholder);
        return edit;
    };
    player_ = text_field("rulePlayer", form.player, "Any player");
    mob_ = text_field("ruleMob", form.mob, "Any mob");
    item_ = text_field("ruleItem", form.item, "Any item");
    fields->addRow("Player:", player_);
    fields->addRow("Mob:", mob_);
    fields->addRow("Item:", item_);

    min_value_ = new QDoubleSpinBox(this);
    min_value_->setObjectName("ruleMinValue");
    min_value_->setRange(0, 999999);
    // With no decimals the spin box rounds what it is given: a stored 12.6 becomes 13, and
    // to_rule() reads back 13. Like the range, this is set before the value.
    min_value_->setDecimals(0);
    min_value_->setSuffix(" PED");
    // The special text replaces the number whenever the box is at its minimum. The minimum is 0
    // here, so 0 reads "Any" while value() still returns 0.
    min_value_->setSpecialValueText("Any");
    min_value_->setToolTip("Minimum PED value (0 = any)");
    min_value_->setValue(form.min_value);
    fields->addRow("Min value:", min_value_);
    layout->addLayout(fields);

    auto* kinds_title = new QLabel("Event types:", this);
    kinds_title->setStyleSheet("font-weight: bold;");
    layout->addWidget(kinds_title);
    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    // One box is made per entry of GLOBAL_TYPE_OPTIONS, in the same order as form.ticked, which
    // must hold at least as many flags because it is indexed without a check.
    for (std::size_t i = 0; i < GLOBAL_TYPE_OPTIONS.size(); ++i) {
        auto* box = new QCheckBox(editor_qs(GLOBAL_TYPE_OPTIONS[i].label), this);
        box->setObjectName(QString("kind_") + editor_qs(GLOBAL_TYPE_OPTIONS[i].key));
        box->setStyleSheet(QString("font-size: 11px; color: %1;").arg(theme::TEXT_MUTED));
        box->setChecked(form.ticked[i]);
        // Three boxes fit in a row, filled from left to right: i = 4 gives row 1, column 1, the
        // middle box of the second row.
        grid->addWidget(box, static_cast<int>(i / 3), static_cast<int>(i % 3));
        kinds_.push_back(box);
    }
    layout->addLayout(grid);
    layout->addWidget(editor_ok_cancel(this));
}

// Reads the widgets as they stand, whether the dialog was accepted or cancelled, so the caller has
// to look at the dialog result first. The id comes from the original rule, which lets the caller
// match the edited rule to the stored one.
GlobalNotificationRule RuleEditDialog::to_rule() const {
    RuleForm form;
    form.enabled = enabled_->isChecked();
    form.notify = action_->currentIndex() == 0;
    form.priority = priority_->value();
    form.player = player_->text().toStdString();
    form.mob = mob_->text().toStdString();
    form.item = item_->text().toStdString();
    form.min_value = min_value_->value();
    // kinds_ was filled in GLOBAL_TYPE_OPTIONS order, so position i in ticked again refers to
    // option i. Reordering the boxes in kinds_ would attach the ticks to other event types.
    for (const QCheckBox* box : kinds_) form.ticked.push_back(box->isChecked());
    return rule_from_form(id_, form);
}

// ---------------------------------------------------------------------------------------------

TradeKeywordEditDialog::TradeKeywordEditDialog(const TradeKeywordEntry& entry, ExchangeItems items, QWidget* parent)
    : QDialog(parent), edited_(entry), items_(std::move(items)), item_flag_(entry.is_item), item_id_(entry.item_id) {
    // The whole entry is kept in edited_ as the base for to_entry(). item_flag_ and item_id_ have
    // no widget of their own: they start from the entry and change when a search result is picked.
    setWindowTitle("Edit Trade Keyword");
    setFixedWidth(360);
    editor_style_dialog(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    auto* top = editor_form();
    pattern_ = new QLineEdit(editor_qs(entry.pattern), this);
    pattern_->setObjectName("keywordPattern");
    pattern_->setPlaceholderText("Keyword or regex pattern");
    top->addRow("Pattern:", pattern_);
    layout->addLayout(top);

    regex_ = new QCheckBox("Regular expression", this);
    regex_->setObjectName("keywordRegex");
    regex_->setChecked(entry.is_regex);
    layout->addWidget(regex_);

    error_ = new QLabel(this);
    error_->setTextFormat(Qt::PlainText);  // the matcher's message quotes the pattern
    error_->setObjectName("keywordError");
    error_->setWordWrap(true);
    error_->setStyleSheet(QString("font-size: 10px; color: %1;").arg(theme::ERROR));
    error_->hide();
    layout->addWidget(error_);

    auto* hint = new QLabel("Or search for an item:", this);
    hint->setStyleSheet(QString("font-size: 11px; color: %1;").arg(theme::TEXT_MUTED));
    layout->addWidget(hint);

    search_ = new QLineEdit(this);
    search_->setObjectName("keywordSearch");
    search_->setPlaceholderText("Type to search items...");
    layout->addWidget(search_);

    results_ = new QListWidget(this);
    results_->setObjectName("keywordResults");
    results_->setFixedHeight(120);
    results_->setStyleSheet(QString("QListWidget { background: %1; font-size: 12px; color: %2; }"
                                    "QListWidget::item { padding: 3px 6px; }"
                                    "QListWidget::item:hover { background: %3; }"
                                    "QListWidget::item:selected { background: %4; color: %5; }")
                                .arg(theme::MAIN_DARK, theme::TEXT, theme::HOVER, theme::ACCENT, theme::PRIMARY));
    layout->addWidget(results_);

    auto* bottom = editor_form();
    planet_ = new QComboBox(this);
    planet_->setObjectName("keywordPlanet");
    // "All Planets" carries an empty string as its data, and to_entry() saves the data rather than
    // the label. This entry takes index 0, so the first name in PLANETS sits at index 1, and
    // planet_index has to count the same way.
    planet_->addItem("All Planets", QString());
    for (std::string_view planet : PLANETS) planet_->addItem(editor_qs(planet), editor_qs(planet));
    planet_->setCurrentIndex(planet_index(entry.planet));
    bottom->addRow("Planet:", planet_);
    layout->addLayout(bottom);
    layout->addWidget(editor_ok_cancel(this));

    search_timer_ = new QTimer(this);
    // Every change of the search text restarts this single-shot timer, so the search runs once
    // typing has paused. With keys 100 ms apart, three letters cause one search, 200 ms after the
    // third.
    search_timer_->setSingleShot(true);
    search_timer_->setInterval(SEARCH_DELAY_MS);
    // QTimer::start is overloaded, and qOverload<> selects the version without arguments, which
    // uses the interval set above. The text from the signal is dropped; run_search() reads the
    // field itself when the timer fires.
    connect(search_, &QLineEdit::textChanged, search_timer_, qOverload<>(&QTimer::start));
    connect(search_timer_, &QTimer::timeout, this, &TradeKeywordEditDialog::run_search);
    connect(results_, &QListWidget::itemClicked, this, &TradeKeywordEditDialog::pick);
}

void TradeKeywordEditDialog::run_search() {
    // The list is cleared before the item check, so rows from an earlier search never stay beside
    // a new search text. Without a loaded item list the result is simply an empty list.
    results_->clear();
    if (!items_) return;
    for (const ItemHit& hit : search_items(*items_, search_->text().toStdString())) {
        // Passing results_ as the parent adds the row to the list and gives the list ownership of
        // it.
        auto* row = new QListWidgetItem(editor_qs(hit.name), results_);
        // A hit without an id stores an invalid QVariant instead of a number such as 0. pick()
        // relies on that difference to tell "no id" from a real id.
        row->setData(Qt::UserRole, hit.id ? QVariant(static_cast<qlonglong>(*hit.id)) : QVariant());
    }
}

// Turns the clicked search result into the keyword: its name becomes the pattern, and its id, if
// there is one, is remembered for to_entry(). The dialog stays open, so the planet can still be
// chosen before OK.
void TradeKeywordEditDialog::pick(QListWidgetItem* row) {
    if (!row) return;
    pattern_->setText(row->text());
    item_flag_ = true;
    const QVariant id = row->data(Qt::UserRole);
    // An invalid variant becomes nullopt, which also clears an id left over from an earlier pick.
    item_id_ = id.isValid() ? std::optional<std::int64_t>(id.toLongLong()) : std::nullopt;
    // An item name is literal text. Leaving the box ticked would make accept() compile the name as
    // a regular expression, where characters such as brackets have a meaning of their own.
    regex_->setChecked(false);
}

// Overrides the slot behind the OK button. Each early return skips QDialog::accept(), and that
// alone keeps the dialog open and the exec() of the caller waiting.
void TradeKeywordEditDialog::accept() {
    const std::string pattern = pattern_->text().trimmed().toStdString();
    // A pattern of spaces only counts as empty here, because the text was trimmed first. The
    // dialog then stays open without a message.
    if (pattern.empty()) return;
    if (regex_->isChecked()) {
        // compile_error returns an empty string for a pattern that compiles, so any text it
        // returns is the message to show. Plain keywords skip this test, so "a(b" is accepted with
        // the regex box unticked.
        if (const std::string error = KeywordRegex::compile_error(pattern); !error.empty()) {
            error_->setText(editor_qs("Invalid regex: " + error));
            error_->show();
            return;
        }
    }
    // Removes a message left by an earlier failed attempt before the dialog closes.
    error_->hide();
    QDialog::accept();
}

TradeKeywordEntry TradeKeywordEditDialog::to_entry() const {
    // The fields shown here are laid over the original entry by entry_from_form. Nothing is
    // validated at this point; the checks are in accept(), so callers use the result only after
    // Accepted.
    return entry_from_form(edited_, pattern_->text().toStdString(), regex_->isChecked(), item_flag_, item_id_,
                           planet_->currentData().toString().toStdString());
}

// ---------------------------------------------------------------------------------------------

QString row_button_style(bool remove) {
    if (remove)
        return QString(
                   "QPushButton { color: %1; font-size: 10px; font-weight: bold; border: 1px solid %2;"
                   " border-radius: 2px; background: transparent; padding: 0px; }"
                   "QPushButton:hover { background: %3; }")
            .arg(theme::ERROR, theme::BORDER, theme::ERROR_BG);
    return QString(
               "QPushButton { color: %1; font-size: 10px; border: 1px solid %2; border-radius: 2px;"
               " background: transparent; padding: 0px; }")
        .arg(theme::ACCENT, theme::BORDER);
}

TradeKeywordRow::TradeKeywordRow(const TradeKeywordEntry& entry, QWidget* parent) : QFrame(parent), entry_(entry) {
    setObjectName("keywordRow");
    // The selector names the object because QLabel derives from QFrame: a plain QFrame rule would
    // also draw the border around the pattern and planet labels inside the row.
    setStyleSheet(QString("QFrame#keywordRow { background: %1; border: 1px solid %2; border-radius: 4px; }")
                      .arg(theme::MAIN_DARK, theme::BORDER));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(6);
    enabled_ = new QCheckBox(this);
    enabled_->setFixedWidth(16);
    layout->addWidget(enabled_);
    pattern_ = new QLabel(this);
    pattern_->setTextFormat(Qt::PlainText);  // the user's pattern as typed, "<" and all
    // The stretch factor gives the pattern the spare width, which pushes the planet and the two
    // buttons to the right edge.
    layout->addWidget(pattern_, 1);
    planet_ = new QLabel(this);
    planet_->setTextFormat(Qt::PlainText);
    planet_->setStyleSheet(QString("font-size: 9px; color: %1;").arg(theme::ACCENT));
    layout->addWidget(planet_);
    auto* edit = new QPushButton("Edit", this);
    edit->setFixedSize(36, 20);
    edit->setStyleSheet(row_button_style(false));
    layout->addWidget(edit);
    auto* remove = new QPushButton("X", this);
    remove->setFixedSize(20, 20);
    remove->setStyleSheet(row_button_style(true));
    layout->addWidget(remove);
    // The first fill comes after all three widgets that show_entry() touches have been created.
    show_entry();

    // The tick goes straight into the row's own entry, so to_entry() reports it without a separate
    // save step. The redraw then switches the pattern between normal and muted colour.
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) {
        entry_.enabled = on;
        show_entry();
    });
    // The id is read from entry_ at the time of the click, so it remains right after
    // update_entry() has replaced the entry. The row only announces the request; the list dialog
    // opens the editor or drops the row.
    connect(edit, &QPushButton::clicked, this, [this] { emit edited(editor_qs(entry_.id)); });
    connect(remove, &QPushButton::clicked, this, [this] { emit removed(editor_qs(entry_.id)); });
}

void TradeKeywordRow::update_entry(const TradeKeywordEntry& entry) {
    entry_ = entry;
    show_entry();
}

void TradeKeywordRow::show_entry() {
    // setChecked emits toggled when the state changes, and the handler of that signal calls
    // show_entry() again. Blocking the checkbox's signals keeps a redraw from starting a second
    // one inside itself; the block ends when the function returns.
    const QSignalBlocker quiet(enabled_);
    enabled_->setChecked(entry_.enabled);
    const QString text = editor_qs(keyword_pattern_text(entry_));
    pattern_->setText(text);
    // Qt shows tool tip text that looks like HTML as rich text, so the pattern goes through
    // plain_tool_tip, just as the label is set to plain text.
    pattern_->setToolTip(plain_tool_tip(text));
    pattern_->setStyleSheet(
        QString("font-size: 11px; color: %1;").arg(entry_.enabled ? theme::TEXT : theme::TEXT_MUTED));
    // An empty planet stands for all planets, matching the empty data of "All Planets" in the
    // editor.
    planet_->setText(entry_.planet.empty() ? QString("All") : editor_qs(entry_.planet));
}

// ---------------------------------------------------------------------------------------------

TradeKeywordsDialog::TradeKeywordsDialog(std::vector<TradeKeywordEntry> entries, ExchangeItems items, QWidget* parent)
    : QDialog(parent), items_(std::move(items)) {
    setWindowTitle("Trade Chat Keywords");
    setFixedWidth(420);
    setMinimumHeight(300);
    editor_style_dialog(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto* hint = new QLabel(
        "Messages matching any enabled entry will trigger a notification. Entries support plain "
        "keywords, regex patterns, or item names.",
        this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QString("font-size: 10px; color: %1;").arg(theme::TEXT_MUTED));
    layout->addWidget(hint);

    auto* add = new QPushButton("+ Add Keyword", this);
    add->setObjectName("addKeyword");
    add->setStyleSheet(QString("QPushButton { color: %1; font-size: 11px; border: 1px solid %2; border-radius: 4px;"
                               " padding: 4px 12px; background: transparent; }")
                           .arg(theme::ACCENT, theme::BORDER));
    layout->addWidget(add, 0, Qt::AlignLeft);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget(scroll);
    holder->setObjectName("keywordRows");
    // As in the rows, the selector carries the object name, so the background applies to the
    // holder and not to each widget inside it.
    holder->setStyleSheet(QString("QWidget#keywordRows { background: %1; }").arg(theme::PRIMARY));
    rows_layout_ = new QVBoxLayout(holder);
    rows_layout_->setContentsMargins(0, 0, 0, 0);
    rows_layout_->setSpacing(4);
    // The stretch keeps a short list at the top of the scroll area. It has to remain the last item
    // of the layout, because add_row() inserts at the position just before it.
    rows_layout_->addStretch(1);
    scroll->setWidget(holder);
    layout->addWidget(scroll, 1);
    layout->addWidget(editor_ok_cancel(this));

    // Rows can be added only now, since add_row() needs rows_layout_ and its stretch to exist.
    for (const TradeKeywordEntry& entry : entries) add_row(entry);
    connect(add, &QPushButton::clicked, this, &TradeKeywordsDialog::add_keyword);
}

void TradeKeywordsDialog::add_row(const TradeKeywordEntry& entry) {
    auto* row = new TradeKeywordRow(entry, rows_layout_->parentWidget());
    // With two rows and the stretch, count() is 3, so the new row goes to index 2 and the stretch
    // moves to 3. In an empty list count() is 1 and the row goes to index 0.
    rows_layout_->insertWidget(rows_layout_->count() - 1, row);  // before the stretch
    // rows_ mirrors the order on screen and does not own the rows; their parent, the holder
    // widget, does. A row that is deleted must therefore leave rows_ as well, as remove_keyword()
    // does.
    rows_.push_back(row);
    connect(row, &TradeKeywordRow::edited, this, &TradeKeywordsDialog::edit_keyword);
    connect(row, &TradeKeywordRow::removed, this, &TradeKeywordsDialog::remove_keyword);
}

void TradeKeywordsDialog::add_keyword() {
    TradeKeywordEntry entry;
    // A new entry needs its id before it becomes a row, because edit_keyword() and
    // remove_keyword() find rows by id alone.
    entry.id = editor_uuid();
    TradeKeywordEditDialog editor(entry, items_, this);
    // exec() blocks until the editor closes. On Cancel the new entry and its id are dropped and no
    // row is created.
    if (editor.exec() == QDialog::Accepted) add_row(editor.to_entry());
}

void TradeKeywordsDialog::edit_keyword(const QString& id) {
    for (TradeKeywordRow* row : rows_) {
        if (editor_qs(row->to_entry().id) != id) continue;
        // The editor works on a copy of the row's entry, so Cancel leaves the row as it was. After
        // OK the row is updated in place and keeps its position in the list.
        TradeKeywordEditDialog editor(row->to_entry(), items_, this);
        if (editor.exec() == QDialog::Accepted) row->update_entry(editor.to_entry());
        return;
    }
}

// Drops the first row with this id from both the list and the screen. An id that matches no row
// changes nothing.
void TradeKeywordsDialog::remove_keyword(const QString& id) {
    for (auto it = rows_.begin(); it != rows_.end(); ++it) {
        if (editor_qs((*it)->to_entry().id) != id) continue;
        TradeKeywordRow* row = *it;
        // erase() invalidates the iterator, which is why the row pointer is copied first and the
        // loop is left by the return below.
        rows_.erase(it);
        // Deletion waits for the event loop, and hiding the row lets the layout close the gap at
        // once.
        row->hide();
        row->deleteLater();  // the click that asked is still being delivered to it
        return;
    }
}

// Collects the entries in screen order, including ticks changed directly in the rows. Cancel does
// not undo changes to the rows, so a caller has to check the dialog result before using this list.
std::vector<TradeKeywordEntry> TradeKeywordsDialog::get_entries() const {
    std::vector<TradeKeywordEntry> entries;
    for (const TradeKeywordRow* row : rows_) entries.push_back(row->to_entry());
    return entries;
}

}  // namespace quillane
