/*
 * Lets the user edit one tool's gear override or one item's markup within a session, and browse
 * past hunt sessions without changing them. The two editing dialogs load the stored values through
 * run_load, check the typed ones on the GUI thread, then write them and publish the matching event
 * in one run_save job. Only the completion handler of that job accepts the dialog, so a failed
 * write leaves it open with the input still in its fields. Numbers pass through number_field_text
 * on the way into a field and through parse_number_field on the way out, and both editors share
 * markup_refusal. The archive reads its session list in the constructor and a session's encounters
 * when the selection changes.
 */
#include "ui/hunt/hunt_edit_dialogs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/event_bus.h"
#include "core/logging.h"
#include "core/store/database.h"
#include "core/text_format.h"
#include "hunt/hunt_clock.h"
#include "hunt/hunt_events.h"
#include "hunt/hunt_records.h"
#include "hunt/hunt_tables.h"
#include "hunt/markup_tables.h"
#include "ui/hunt/hunt_view_texts.h"

namespace quillane {

namespace {

// The logger is looked up at the first message and the reference is kept, so nothing here depends
// on the order in which static objects are set up. The two getters below work the same way.
const Logger& gear_log() {
    static const Logger& logger = get_logger("GearOverrideDialog");
    return logger;
}
const Logger& session_markup_log() {
    static const Logger& logger = get_logger("SessionMarkupDialog");
    return logger;
}
const Logger& archive_log() {
    static const Logger& logger = get_logger("ArchiveDialog");
    return logger;
}

// These words are the combo box texts and also the stored values: the save methods write
// currentText() and the load methods look the stored word up with findText(). Changing one would
// leave rows already stored with the old word unmatched. The first entry is what a new box shows.
constexpr const char* MARKUP_TYPES[] = {"percentage", "absolute"};

QComboBox* markup_type_box(QWidget* parent) {
    auto* box = new QComboBox(parent);
    for (const char* type : MARKUP_TYPES) box->addItem(type);
    return box;
}

// A missing column, a null and a value of another type all give nullopt, so callers can treat them
// alike as "not set". Text that looks like a number, such as "12", counts as another type.
std::optional<double> number_in(const Json& row, const char* column) {
    const auto it = row.find(column);
    if (it == row.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// Only the name is escaped, since the labels read their text as HTML: an item called "A<b>" shows
// just so. The texts before and after go in as they are and must be valid markup themselves.
QString rich_header(const QString& before, const std::string& name, const QString& after) {
    return before + "<b>" + QString::fromStdString(name).toHtmlEscaped() + "</b>" + after;
}

QLabel* header_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    return label;
}

// For totals, where an absent figure shows as 0.00. The editing fields use number_in instead,
// because there 0 and "not set" differ.
double number_or_zero(const Json& row, const char* column) { return number_in(row, column).value_or(0.0); }

QString text_or_empty(const Json& row, const char* column) {
    const auto it = row.find(column);
    return it != row.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QString money(double value) { return QString::fromStdString(hunt_view::fixed(value, 2)); }

}  // namespace

// What this writes must stay readable to parse_number_field, because a field that the user leaves
// alone is parsed again on saving.
QString number_field_text(double value) { return QString::fromStdString(format_real(value)); }

std::optional<double> parse_number_field(const QString& text) {
    // Only a plain decimal number reads: an optional sign, digits with at most one point, and an
    // optional exponent. A comma is neither a decimal point nor a thousands separator here ("0,125"
    // is not 125), and the words that a locale-aware reader takes ("inf", "nan") are text.
    const std::string s = text.trimmed().toStdString();
    // The bounds test is part of the check, so the scan below may ask about the position just past
    // the end and gets false.
    const auto digit = [&](std::size_t at) { return at < s.size() && s[at] >= '0' && s[at] <= '9'; };
    std::size_t at = 0;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
    std::size_t digits = 0;
    bool point = false;
    // The scan stops at the first character that cannot belong to the number, a second point
    // included. "1.2.3" stops at its second point, index 3, and is refused further down because
    // the text is 5 characters long.
    for (; at < s.size(); ++at) {
        if (digit(at)) ++digits;
        else if (s[at] == '.' && !point) point = true;
        else break;
    }
    // Counting digits rather than characters accepts ".5" and "5." but refuses "", "+" and ".".
    // From here on the text has at least one character, which the reading of s[0] below relies on.
    if (digits == 0) return std::nullopt;
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
        ++at;
        if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
        // An exponent needs a digit of its own: "1e" and "1e+" are refused, "1e3" and "1e+3" go
        // on.
        if (!digit(at)) return std::nullopt;
        while (digit(at)) ++at;
    }
    // Everything must have been consumed, so "12 PED" and "0,125" are refused whole instead of
    // being read as 12 and 0.
    if (at != s.size()) return std::nullopt;
    // from_chars reads without the process locale, but takes no leading '+'.
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, s.data() + s.size(), value);
    // The grammar is already checked, so what is left to catch here is mainly range: "1e999" has
    // the right form but does not fit a double, and from_chars reports it as an error.
    if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// An empty result means the value is accepted. Any type other than "absolute" is judged as a
// percentage. So 0 passes as an absolute markup, adding nothing, but is refused as a percentage,
// and -5 is refused for both.
QString markup_refusal(const QString& field, double value, const QString& type) {
    if (type == "absolute" && value < 0.0) return field + " must be 0 PED or more for an absolute markup.";
    if (type != "absolute" && value <= 0.0) return field + " must be above 0 for a percentage markup (100 is TT).";
    return {};
}

// ---- Gear override ---------------------------------------------------------------------------------

GearOverrideDialog::GearOverrideDialog(std::string tool_name, Database& db, EventBus& event_bus,
                                       MessagePrompter prompter, QWidget* parent)
    : SavingDialog(parent),
      tool_name_(std::move(tool_name)),
      db_(db),
      bus_(event_bus),
      prompter_(prompter ? std::move(prompter) : MessagePrompter(&show_message)) {
    // An empty prompter was replaced by show_message in the initializer list, so tell() can call
    // prompter_ without a test.
    setWindowTitle("Overrides - " + QString::fromStdString(tool_name_));
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    header_ = header_label(rich_header("Overrides for ", tool_name_,
                                       ". Leave a field blank to clear that override and fall back to the "
                                       "loadout calculator."),
                           this);
    layout->addWidget(header_);

    auto* form = new QFormLayout();
    decay_ = new QLineEdit(this);
    decay_->setPlaceholderText("e.g. 10.5 (PEC per use)");
    ammo_ = new QLineEdit(this);
    ammo_->setPlaceholderText("e.g. 5.2 (PEC per shot)");
    markup_ = new QLineEdit(this);
    markup_->setPlaceholderText("e.g. 120");
    markup_type_ = markup_type_box(this);
    auto* markup_row = new QHBoxLayout();
    markup_row->addWidget(markup_, 1);
    markup_row->addWidget(markup_type_);
    note_ = new QPlainTextEdit(this);
    note_->setPlaceholderText("Optional note");
    note_->setMaximumHeight(60);
    note_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // it wraps at its width
    form->addRow("Decay (PEC / use):", decay_);
    form->addRow("Ammo (PEC / shot):", ammo_);
    form->addRow("Custom markup:", markup_row);
    form->addRow("Note:", note_);
    layout->addLayout(form);
    layout->addWidget(status_label());

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    save_ = buttons->button(QDialogButtonBox::Save);
    // A button with the destructive role makes the box emit neither accepted nor rejected, so its
    // own clicked signal is connected below. Save is connected the same way, and neither button
    // closes the dialog by itself: store() does when its job has succeeded.
    clear_ = buttons->addButton("Clear Override", QDialogButtonBox::DestructiveRole);
    connect(save_, &QPushButton::clicked, this, &GearOverrideDialog::save);
    connect(clear_, &QPushButton::clicked, this, &GearOverrideDialog::clear_override);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Comes last because the loaded row is written into the fields and a failure is shown to the
    // user, so the widgets must exist first.
    load();
}

void GearOverrideDialog::tell(MessageKind kind, const QString& title, const QString& text) {
    prompter_(this, kind, title, text);
}

void GearOverrideDialog::load() {
    // The store's lock can be held for long by the chat log watcher's pass: read on the load thread.
    auto row = std::make_shared<std::optional<RowRecord>>();
    // The job takes the tool name by value and the database by reference and touches no widget.
    // The result travels in the shared row, which both lambdas own, so it lives until the handler
    // has read it.
    run_load([&db = db_, tool = tool_name_, row] { *row = MarkupTables(db).get_gear_override(tool); },
             [this, row](const std::optional<std::string>& error) {
                 if (error) {
                     gear_log().warning("Failed to load gear override for {}: {}", tool_name_, *error);
                     show_load_failure("The stored override could not be read (" + QString::fromStdString(*error) +
                                       "); the fields are blank.");
                     return;
                 }
                 // An empty optional means that no override is stored for the tool; the fields
                 // then keep their placeholders.
                 if (*row) show_row(**row);
             });
}

void GearOverrideDialog::show_row(const Json& row) {
    // A column without a number leaves its field blank, which is also how the user says "no
    // override", so a partly filled row comes back from a save with the same gaps.
    if (const auto v = number_in(row, "decay_pec_per_use")) decay_->setText(number_field_text(*v));
    if (const auto v = number_in(row, "ammo_use_per_shot")) ammo_->setText(number_field_text(*v));
    if (const auto v = number_in(row, "custom_markup")) markup_->setText(number_field_text(*v));
    const int type = markup_type_->findText(text_or_empty(row, "custom_markup_type"));
    // findText gives -1 for a type the box does not offer; the box then stays on its first entry
    // rather than going blank.
    if (type >= 0) markup_type_->setCurrentIndex(type);
    note_->setPlainText(text_or_empty(row, "note"));
}

// Collects the fields into a GearOverride whose unset members mean "no override for this one",
// checks the set ones and hands the copy to store(). The checks run on the GUI thread, so a
// refused value never starts a job.
void GearOverrideDialog::save() {
    GearOverride values;
    values.decay_pec_per_use = parse_number_field(decay_->text());
    values.ammo_use_per_shot = parse_number_field(ammo_->text());
    values.custom_markup = parse_number_field(markup_->text());
    // The box always shows some type, so it is stored only beside a markup. Otherwise a row with
    // just a decay would carry a type that belongs to nothing.
    if (values.custom_markup) values.custom_markup_type = markup_type_->currentText().toStdString();
    const QString note = note_->toPlainText().trimmed();
    if (!note.isEmpty()) values.note = note.toStdString();
    // With nothing set the stored override is deleted instead of being replaced by an empty one,
    // so blanking all fields and saving does the same as the Clear button.
    if (!values.decay_pec_per_use && !values.ammo_use_per_shot && !values.custom_markup && !values.note) {
        clear_override();
        return;
    }
    QString refusal;
    // The chain stops at the first bad value, so the user gets one message at a time: a decay of
    // -1 with an ammo of -2 reports the decay only. Zero is allowed for both.
    if (values.decay_pec_per_use && *values.decay_pec_per_use < 0.0) refusal = "Decay must be 0 PEC or more.";
    else if (values.ammo_use_per_shot && *values.ammo_use_per_shot < 0.0) refusal = "Ammo must be 0 PEC or more.";
    else if (values.custom_markup)
        refusal = markup_refusal("Custom markup", *values.custom_markup, markup_type_->currentText());
    if (!refusal.isEmpty()) {
        tell(MessageKind::WARNING, "Invalid value", refusal);
        return;
    }
    // The values are captured by copy, since the job runs on another thread and must not read the
    // fields.
    store("Save failed", [tool = tool_name_, values](MarkupTables& tables) { tables.set_gear_override(tool, values); });
}

void GearOverrideDialog::clear_override() {
    // Goes through store() like a save, so listeners get the same event for a removed override as
    // for a changed one.
    store("Clear failed", [tool = tool_name_](MarkupTables& tables) { tables.delete_gear_override(tool); });
}

// Shared by saving and clearing: change does the one write, failure is both the title of the error
// box and the start of the log line.
void GearOverrideDialog::store(const QString& failure, std::function<void(MarkupTables&)> change) {
    // The tracker recalculates the session on the event, under its lock: on the save thread.
    run_save(
        "Saving...",
        [&db = db_, &bus = bus_, tool = tool_name_, change = std::move(change)] {
            MarkupTables tables(db);
            // The write comes before the event, because listeners that read the store on it must
            // find the new row. If the write throws, the publish is skipped and nobody
            // recalculates for a change that did not happen.
            change(tables);
            bus.publish(EVENT_GEAR_OVERRIDE_CHANGED, GearOverrideChanged{tool});
        },
        [this, failure](const std::optional<std::string>& error) {
            // Only success closes the dialog. After a failure the user still has the typed values
            // and can try again.
            if (!error) {
                accept();
                return;
            }
            gear_log().error("{} (gear override of {}): {}", failure.toStdString(), tool_name_, *error);
            tell(MessageKind::CRITICAL, failure, QString::fromStdString(*error));
        });
}

// ---- Session markup --------------------------------------------------------------------------------

SessionMarkupDialog::SessionMarkupDialog(std::string item_name, std::string session_id, Database& db,
                                         EventBus& event_bus, MessagePrompter prompter, QWidget* parent)
    : SavingDialog(parent),
      item_name_(std::move(item_name)),
      session_id_(std::move(session_id)),
      db_(db),
      bus_(event_bus),
      prompter_(prompter ? std::move(prompter) : MessagePrompter(&show_message)) {
    setWindowTitle("Session markup - " + QString::fromStdString(item_name_));
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    header_ = header_label(rich_header("Set markup for ", item_name_,
                                       " within this session only. Leave the value blank to clear and use the "
                                       "global markup chain."),
                           this);
    layout->addWidget(header_);
    auto* form = new QFormLayout();
    value_ = new QLineEdit(this);
    value_->setPlaceholderText("e.g. 120 or 5.5");
    markup_type_ = markup_type_box(this);
    auto* row = new QHBoxLayout();
    row->addWidget(value_, 1);
    row->addWidget(markup_type_);
    form->addRow("Markup:", row);
    layout->addLayout(form);
    layout->addWidget(status_label());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    save_ = buttons->button(QDialogButtonBox::Save);
    connect(save_, &QPushButton::clicked, this, &SessionMarkupDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Last for the same reason as in the gear dialog: the result goes into the widgets made above.
    load();
}

void SessionMarkupDialog::tell(MessageKind kind, const QString& title, const QString& text) {
    prompter_(this, kind, title, text);
}

void SessionMarkupDialog::load() {
    // The store's lock can be held for long by the chat log watcher's pass: read on the load thread.
    auto markups = std::make_shared<Json>();
    // This reads the markups of all items in the session; show_markups then picks the one for this
    // item.
    run_load(
        [&db = db_, session = session_id_, markups] { *markups = MarkupTables(db).get_session_item_markups(session); },
        [this, markups](const std::optional<std::string>& error) {
            if (error) {
                session_markup_log().warning("Failed to load the markups of session {}: {}", session_id_, *error);
                show_load_failure("The stored markup could not be read (" + QString::fromStdString(*error) +
                                  "); the field is blank.");
                return;
            }
            show_markups(*markups);
        });
}

void SessionMarkupDialog::show_markups(const Json& markups) {
    if (!markups.is_object()) return;
    // The entries are looked up by lower-case item name, so "Iron Stone" is sought as "iron
    // stone". The lowering goes through QString because it also covers letters outside ASCII.
    const auto entry = markups.find(QString::fromStdString(item_name_).toLower().toStdString());
    if (entry == markups.end() || !entry->is_object()) return;
    // Value and type are read independently: an entry without a usable value leaves the field
    // blank but can still set the type.
    if (const auto v = number_in(*entry, "value")) value_->setText(number_field_text(*v));
    const int type = markup_type_->findText(text_or_empty(*entry, "type"));
    if (type >= 0) markup_type_->setCurrentIndex(type);
}

void SessionMarkupDialog::save() {
    const QString text = value_->text().trimmed();
    // Stays unset when the field is blank, and that is the request to clear the markup. Text that
    // is no number must not end up the same way, hence the separate refusal below.
    std::optional<double> value;
    if (!text.isEmpty()) {
        value = parse_number_field(text);
        if (!value) {
            tell(MessageKind::WARNING, "Invalid value", "Enter a numeric markup.");
            return;
        }
        const QString refusal = markup_refusal("Markup", *value, markup_type_->currentText());
        if (!refusal.isEmpty()) {
            tell(MessageKind::WARNING, "Invalid value", refusal);
            return;
        }
    }
    // The tracker publishes the session again on the event, under its lock: on the save thread.
    run_save(
        "Saving...",
        [&db = db_, &bus = bus_, session = session_id_, item = item_name_, value,
         type = markup_type_->currentText().toStdString()] {
            MarkupTables(db).set_session_item_markup(session, item, value, type);
            bus.publish(EVENT_SESSION_MARKUP_CHANGED, SessionMarkupChanged{session, item});
        },
        [this](const std::optional<std::string>& error) {
            if (!error) {
                accept();
                return;
            }
            session_markup_log().error("Failed to save session markup: {}", *error);
            tell(MessageKind::CRITICAL, "Save failed", QString::fromStdString(*error));
        });
}

// ---- Archive ---------------------------------------------------------------------------------------

QString archive_time_text(const std::string& text) {
    // No time shows as "-", and text that parse_iso cannot read is shown as it stands, so an odd
    // value in the store stays visible instead of leaving the cell empty.
    if (text.empty()) return "-";
    const auto time = parse_iso(text);
    if (!time) return QString::fromStdString(text);
    // Splitting at the day's start gives the calendar date and leaves the time of day as the
    // remainder. That is floored to minutes, not rounded: 07:09:58 shows as 07:09.
    const auto day = std::chrono::floor<std::chrono::days>(*time);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss clock(std::chrono::floor<std::chrono::minutes>(*time - day));
    // Each number is padded with zeros to a fixed width, so month 3 and hour 7 give "03" and "07"
    // and the times line up in the column.
    return QString("%1-%2-%3 %4:%5")
        .arg(static_cast<int>(date.year()), 4, 10, QChar('0'))
        .arg(static_cast<unsigned>(date.month()), 2, 10, QChar('0'))
        .arg(static_cast<unsigned>(date.day()), 2, 10, QChar('0'))
        .arg(clock.hours().count(), 2, 10, QChar('0'))
        .arg(clock.minutes().count(), 2, 10, QChar('0'));
}

ArchiveDialog::ArchiveDialog(Database& db, QWidget* parent) : QDialog(parent), db_(db) {
    setWindowTitle("Hunt session archive");
    setMinimumSize(760, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    auto* intro = new QLabel(
        "Read-only archive of past hunt sessions. Select a row to view its kills. Editing is not available in "
        "Phase 3.",
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    sessions_ = new QTreeWidget(splitter);
    sessions_->setRootIsDecorated(false);
    sessions_->setHeaderLabels({"Start", "Mob", "Kills", "Cost", "Loot"});
    encounters_ = new QTableWidget(0, 5, splitter);
    encounters_->setHorizontalHeaderLabels({"Time", "Mob", "Cost", "Multiplier", "Loot TT"});
    // Time and figures take the width their texts need; the mob column gets whatever is left, as
    // its names vary most in length.
    for (int column : {0, 2, 3, 4})
        encounters_->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    encounters_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    encounters_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    encounters_->verticalHeader()->setVisible(false);
    splitter->addWidget(sessions_);
    splitter->addWidget(encounters_);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    std::vector<Json> rows;
    // A failed read is logged and leaves the list empty; the dialog still opens.
    try {
        rows = HuntTables(db_).list_hunt_sessions(100);
    } catch (const std::exception& error) {
        archive_log().warning("Failed to list hunt sessions: {}", error.what());
    }
    for (const Json& row : rows) {
        const QString mob = text_or_empty(row, "primary_mob");
        // Costs are stored in PEC and loot in PED, 100 PEC to the PED, so a cost_total of 1250
        // shows as 12.50 beside a loot_total shown undivided. The kill count passes through a
        // double and is cast back, so it prints as a whole number.
        auto* item = new QTreeWidgetItem(
            sessions_, {archive_time_text(text_or_empty(row, "start_time").toStdString()), mob.isEmpty() ? "-" : mob,
                        QString::number(static_cast<long long>(number_or_zero(row, "kill_count"))),
                        money(number_or_zero(row, "cost_total") / 100.0), money(number_or_zero(row, "loot_total"))});
        // The session's id rides on the first column without being shown; show_session_encounters
        // reads it from the same column and role.
        item->setData(0, Qt::UserRole, text_or_empty(row, "id"));
    }
    // The list opens as wide as its columns and the encounters get room for their five, so neither
    // hides its totals at the right however wide the window's style draws the headers.
    int width = 2 * sessions_->frameWidth() + sessions_->verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < 5; ++column) {
        sessions_->resizeColumnToContents(column);
        width += sessions_->columnWidth(column);
    }
    constexpr int ENCOUNTERS_WIDTH = 600;
    // With columns, frame and scroll bar at 438 the window opens 438 + 600 + 40 = 1078 wide; the
    // 40 leaves room for margins and the splitter handle. A narrow list falls back to 760, the
    // minimum width set above.
    resize(std::max(760, width + ENCOUNTERS_WIDTH + 40), 520);
    splitter->setSizes({width, ENCOUNTERS_WIDTH});
    connect(sessions_, &QTreeWidget::itemSelectionChanged, this, &ArchiveDialog::show_session_encounters);
}

// Refills the encounter table from the store at each change of selection. The tree keeps Qt's
// default of one selected row, so the first selected item is the only one.
void ArchiveDialog::show_session_encounters() {
    const auto selected = sessions_->selectedItems();
    if (selected.isEmpty()) {
        encounters_->setRowCount(0);
        return;
    }
    const QString id = selected.front()->data(0, Qt::UserRole).toString();
    if (id.isEmpty()) return;
    std::vector<RowRecord> rows;
    try {
        rows = HuntTables(db_).get_session_encounters(id.toStdString());
    } catch (const std::exception& error) {
        archive_log().warning("Failed to load encounters: {}", error.what());
        // The rows of the session selected before are removed, so they cannot be taken for those
        // of the new one.
        encounters_->setRowCount(0);
        return;
    }
    // The rows must exist before setItem() puts cells into them. Shrinking the table also deletes
    // the cells of the rows dropped.
    encounters_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const Json& row = rows[static_cast<std::size_t>(r)];
        // The time shown is the end of the encounter; one without an end shows its start instead.
        const QString end = text_or_empty(row, "end_time");
        const QString mob = text_or_empty(row, "mob_name");
        // Converted to PED first, so that the multiplier divides like by like: a cost of 250 PEC
        // is 2.50, and loot of 5.00 gives "2.00x". Without a cost there is nothing to divide by
        // and the cell shows "-".
        const double cost = number_or_zero(row, "cost") / 100.0;
        const double loot = number_or_zero(row, "loot_total_ped");
        const QStringList cells{
            archive_time_text((end.isEmpty() ? text_or_empty(row, "start_time") : end).toStdString()),
            mob.isEmpty() ? "Unknown" : mob, money(cost), cost > 0.0 ? money(loot / cost) + "x" : QString("-"),
            money(loot)};
        // The table takes ownership of each new item and deletes the one it replaces, so refilling
        // the same cells leaks nothing.
        for (int c = 0; c < cells.size(); ++c) encounters_->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
}

}  // namespace quillane
