/*
 * Lets the user record an enhancer count for a slot at a chosen point of the session, and lists
 * what was recorded before. The constructor builds the form and starts a load that fills the
 * encounter and event lists when it ends. Saving checks the input, copies it into a background job
 * that stores the event and then runs the replay callback, and closes the dialog once the event is
 * stored. An encounter's id travels as hidden data on its list item, from the load to the save.
 */
#include "ui/hunt/enhancer_timeline_dialog.h"

#include <chrono>
#include <memory>
#include <utility>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/json_field.h"
#include "core/json_parse.h"
#include "core/logging.h"
#include "core/store/database.h"
#include "hunt/hunt_tables.h"
#include "ui/hunt/hunt_view_texts.h"

namespace quillane {

namespace {

const Logger& enhancer_timeline_log() {
    static const Logger& logger = get_logger("EnhancerTimelineDialog");
    return logger;
}

struct AnchorChoice {
    const char* kind;
    const char* label;
};
// The label is what the combo box shows; the kind is kept as the item's data and is what gets
// stored with the event, so rewording a label leaves stored events unaffected.
constexpr AnchorChoice ENHANCER_ANCHORS[] = {
    {ANCHOR_SESSION_START, "Session start"},
    {ANCHOR_HUNT_START, "Current hunt start"},
    {ANCHOR_ENCOUNTER, "Specific encounter"},
};

QString enhancer_clock_text(const std::optional<std::string>& iso) {
    const auto time = parse_iso_text(iso);
    if (!time) return "-";
    // Taking off the start of the day leaves the time of day, and flooring to seconds drops the
    // fraction: 18:04:09.7 becomes "18:04:09". Absent or unreadable times have already returned
    // "-".
    const auto day = std::chrono::floor<std::chrono::days>(*time);
    const std::chrono::hh_mm_ss clock(std::chrono::floor<std::chrono::seconds>(*time - day));
    return QString("%1:%2:%3")
        .arg(clock.hours().count(), 2, 10, QChar('0'))
        .arg(clock.minutes().count(), 2, 10, QChar('0'))
        .arg(clock.seconds().count(), 2, 10, QChar('0'));
}

QTreeWidget* enhancer_tree(const QStringList& headers, int max_height, QWidget* parent) {
    auto* tree = new QTreeWidget(parent);
    tree->setHeaderLabels(headers);
    tree->setRootIsDecorated(false);
    tree->setMaximumHeight(max_height);
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree->header()->setStretchLastSection(false);
    return tree;
}

}  // namespace

// The delta is stored as JSON text inside a string field, so it is parsed a second time here.
// {"a":2,"b":"x"} reads "a:2, b:x". A value that is not a string gives an empty text, and a string
// that is not a JSON object is shown as it stands, so an odd entry still appears in the list.
QString enhancer_delta_text(const Json& stored_delta) {
    if (!stored_delta.is_string()) return {};
    const std::string& text = stored_delta.get_ref<const std::string&>();
    const Json parsed = parse_json(text);
    if (parsed.is_discarded() || !parsed.is_object()) return QString::fromStdString(text);
    QStringList parts;
    // String values are taken out directly because dump would put quotes around them.
    for (const auto& [name, value] : parsed.items())
        parts << QString::fromStdString(name + ":" + (value.is_string() ? value.get<std::string>() : value.dump()));
    return parts.join(", ");
}

QString enhancer_anchor_text(const std::string& anchor_kind, const std::optional<std::string>& encounter_id) {
    QString text = QString::fromStdString(anchor_kind);
    // Eight characters of the id are enough to tell entries apart at a glance; substr accepts a
    // shorter id and returns it whole.
    if (encounter_id && !encounter_id->empty()) text += " (" + QString::fromStdString(encounter_id->substr(0, 8)) + ")";
    return text;
}

// An empty clock or prompter is replaced by the default one, so both can be called without a
// check. The replay callback has no default: when it is empty, save refuses. The database is held
// by reference and used by the background jobs, so it must outlive them.
EnhancerTimelineDialog::EnhancerTimelineDialog(std::optional<std::string> session_id, EnhancerReplay replay,
                                               Database& db, HuntClock utc_now, MessagePrompter tell, QWidget* parent)
    : SavingDialog(parent),
      session_id_(std::move(session_id)),
      replay_(std::move(replay)),
      db_(db),
      utc_now_(utc_now ? std::move(utc_now) : system_hunt_clock()),
      tell_(tell ? std::move(tell) : MessagePrompter(&show_message)) {
    setWindowTitle("Enhancer timeline");
    setMinimumSize(520, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    auto* intro = new QLabel(
        "Record an enhancer change at a chosen anchor. Existing anchored events appear below; new events scope to "
        "the current session.",
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* anchor_row = new QHBoxLayout();
    anchor_row->addWidget(new QLabel("Anchor:", this));
    anchor_ = new QComboBox(this);
    for (const auto& choice : ENHANCER_ANCHORS) anchor_->addItem(choice.label, QString(choice.kind));
    anchor_row->addWidget(anchor_, 1);
    layout->addLayout(anchor_row);

    encounters_ = enhancer_tree({"Encounter", "Start", "Cost"}, 180, this);
    // Hidden at first because the combo box starts on its first entry, the session start; the
    // handler connected further down shows the list only while the encounter anchor is chosen.
    encounters_->hide();
    layout->addWidget(encounters_);

    auto* form = new QFormLayout();
    slot_ = new QComboBox(this);
    for (const char* slot : ENHANCER_SLOTS) slot_->addItem(slot);
    count_ = new QSpinBox(this);
    // Zero is a valid entry and is written to the delta like any other count.
    count_->setRange(0, 10);
    count_->setValue(1);
    note_ = new QLineEdit(this);
    note_->setPlaceholderText("Optional note");
    form->addRow("Slot:", slot_);
    form->addRow("Count:", count_);
    form->addRow("Note:", note_);
    layout->addLayout(form);

    layout->addWidget(new QLabel("Existing anchored events:", this));
    events_ = enhancer_tree({"Anchor", "Slot/Delta", "Note"}, 140, this);
    layout->addWidget(events_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Close, this);
    save_ = buttons->button(QDialogButtonBox::Save);
    // Save is wired to the button itself and the box's accepted signal is left unconnected, so a
    // click does not close the dialog; accept is called only after the job reports success.
    connect(save_, &QPushButton::clicked, this, &EnhancerTimelineDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addStretch(1);
    layout->addWidget(status_label());
    layout->addWidget(buttons);

    connect(anchor_, &QComboBox::currentIndexChanged, this,
            [this] { encounters_->setVisible(anchor_->currentData().toString() == ANCHOR_ENCOUNTER); });
    load_lists();
}

void EnhancerTimelineDialog::load_lists() {
    // Without a session there is nothing to read: both lists stay empty, and save answers with a
    // warning.
    if (!session_id_) return;
    // The store holds every ended encounter of the session; memory keeps only the recent ones.
    struct Stored {
        std::vector<RowRecord> encounters;
        std::vector<RowRecord> events;
    };
    // The job fills this and the completion handler reads it. Both closures share ownership, so
    // the rows live until the last of them is gone, and the widgets are touched only in the
    // handler.
    auto stored = std::make_shared<Stored>();
    run_load(
        [&db = db_, session = *session_id_, stored] {
            HuntTables tables(db);
            stored->encounters = tables.get_session_encounters(session);
            stored->events = tables.get_anchored_loadout_events(session);
        },
        [this, stored](const std::optional<std::string>& error) {
            if (error) {
                // An event anchored to the session's or the hunt's start needs neither list: Save stays on.
                enhancer_timeline_log().warning("Failed to load the session's encounters and events: {}", *error);
                show_load_failure("The stored encounters and anchored events could not be read (" +
                                  QString::fromStdString(*error) + ").");
                return;
            }
            show_encounters(stored->encounters);
            show_events(stored->events);
        });
}

void EnhancerTimelineDialog::show_encounters(const std::vector<RowRecord>& rows) {
    for (const RowRecord& row : rows) {
        if (!json_field<std::string>(row, "end_time")) continue;  // still in progress
        const std::string mob = json_field<std::string>(row, "mob_name").value_or("");
        auto* item = new QTreeWidgetItem(encounters_);
        item->setText(0, mob.empty() ? QString("?") : QString::fromStdString(mob));
        item->setText(1, enhancer_clock_text(json_field<std::string>(row, "start_time")));
        item->setText(2, QString::fromStdString(hunt_view::fixed(json_field<double>(row, "cost").value_or(0.0), 2)));
        // save reads this id back from the selected item, so the column and role here must match
        // the ones used there.
        item->setData(0, Qt::UserRole, QString::fromStdString(json_field<std::string>(row, "id").value_or("")));
    }
}

void EnhancerTimelineDialog::show_events(const std::vector<RowRecord>& rows) {
    for (const RowRecord& row : rows) {
        auto* item = new QTreeWidgetItem(events_);
        item->setText(0, enhancer_anchor_text(json_field<std::string>(row, "anchor_kind").value_or(""),
                                              json_field<std::string>(row, "anchor_encounter_id")));
        // A row without the field leaves the cell blank, while its anchor and note are still
        // listed.
        const auto delta = row.find("enhancer_delta");
        item->setText(1, delta == row.end() ? QString() : enhancer_delta_text(*delta));
        item->setText(2, QString::fromStdString(json_field<std::string>(row, "description").value_or("")));
    }
}

// Checks run before anything is started, and each failed one leaves the dialog open with its input
// intact. The encounter id is set only for the encounter anchor; for the other two it stays empty,
// and the replay receives it that way too.
void EnhancerTimelineDialog::save() {
    if (!session_id_ || !replay_) {
        tell_(this, MessageKind::WARNING, "No session", "No active session to record against.");
        return;
    }
    const std::string anchor = anchor_->currentData().toString().toStdString();
    std::optional<std::string> encounter_id;
    if (anchor == ANCHOR_ENCOUNTER) {
        const QTreeWidgetItem* current = encounters_->currentItem();
        if (!current) {
            tell_(this, MessageKind::WARNING, "Pick encounter", "Select an encounter to anchor to.");
            return;
        }
        encounter_id = current->data(0, Qt::UserRole).toString().toStdString();
    }
    // A note of spaces only counts as no note and is passed as an absent value, not as an empty
    // text.
    const QString typed_note = note_->text().trimmed();
    std::optional<std::string> note;
    if (!typed_note.isEmpty()) note = typed_note.toStdString();
    // The double braces make a one-key object from slot and count: slot "a" with 2 becomes
    // {"a":2}, the form enhancer_delta_text reads back.
    const std::string delta = Json{{slot_->currentText().toStdString(), count_->value()}}.dump();
    // What is recorded goes by value: the dialog's fields are not touched off the GUI thread.
    run_save(
        "Saving...",
        [&db = db_, replay = replay_, session = *session_id_, at = to_iso(utc_now_()), anchor, encounter_id, note,
         delta] {
            // The event has to be stored before the replay runs. An exception from the insert
            // skips the replay and leaves the job as its error; one from the replay is caught
            // below, so it is not reported as a failed save, which could lead the user to record
            // the same change twice.
            HuntTables(db).insert_anchored_loadout_event(session, at, "enhancer_adjust", anchor, encounter_id, note,
                                                         delta);
            try {
                replay(encounter_id);
            } catch (const std::exception& error) {
                // The event is stored; the next recalculation takes it up.
                enhancer_timeline_log().warning("replay_enhancer_timeline failed: {}", error.what());
            }
        },
        [this](const std::optional<std::string>& error) {
            // On an error the dialog stays open with the fields as they were, so the user can try
            // again.
            if (error) {
                enhancer_timeline_log().error("Failed to insert anchored loadout event: {}", *error);
                tell_(this, MessageKind::CRITICAL, "Save failed", QString::fromStdString(*error));
                return;
            }
            accept();
        });
}

}  // namespace quillane
