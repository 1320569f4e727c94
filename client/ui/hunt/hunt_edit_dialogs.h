#pragma once
// The hunt views' modal editing dialogs over the store: a tool's gear overrides (decay, ammunition,
// markup, note), one loot item's markup within one session, and the read-only archive of stored
// sessions. The first two read their stored values on the dialog's load thread as they open, saying
// "Loading..." with their fields off meanwhile, and say so when the read fails (the fields stay
// blank). Values are checked on the GUI thread; a save then writes through the store and
// publishes its event on the dialog's save thread (the hunt tracker recalculates the session on
// that event, under its lock), the dialog saying "Saving..." meanwhile, and closes accepted when it
// is done; a failed write is logged, shown in a "Save failed" (or "Clear failed") box through the
// prompter, publishes nothing and keeps the dialog open.
#include <functional>
#include <optional>
#include <string>

#include <QDialog>

#include "core/json.h"
#include "ui/hunt/hunt_prompts.h"
#include "ui/hunt/saving_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTreeWidget;

namespace quillane {

class Database;
class EventBus;
class MarkupTables;

// The shortest text that reads back as the same number, with one decimal at least: 10.0, 0.85.
QString number_field_text(double value);
// A trimmed text as a finite number: an optional sign, digits with at most one point and an
// optional exponent ("1e2", "-0.5", ".5"); nothing otherwise ("0,125", "1,5", "inf", "").
std::optional<double> parse_number_field(const QString& text);
// Why a markup cannot be stored, naming the field; empty when it can. A percentage must be above
// 0 (100 is TT), an amount in PED 0 or more.
QString markup_refusal(const QString& field, double value, const QString& type);

class GearOverrideDialog : public SavingDialog {
    Q_OBJECT

public:
    GearOverrideDialog(std::string tool_name, Database& db, EventBus& event_bus, MessagePrompter prompter = {},
                       QWidget* parent = nullptr);

    QLabel* header() const { return header_; }
    QLineEdit* decay_field() const { return decay_; }
    QLineEdit* ammo_field() const { return ammo_; }
    QLineEdit* markup_field() const { return markup_; }
    QComboBox* markup_type() const { return markup_type_; }
    QPlainTextEdit* note_field() const { return note_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* clear_button() const { return clear_; }

    // Both run on the save thread; the dialog closes accepted when the store has it.
    void save();
    void clear_override();

private:
    // Reads the tool's stored override on the load thread, then shows it.
    void load();
    void show_row(const Json& row);
    // Writes the change and announces it on the save thread; failure titles the box of an error.
    void store(const QString& failure, std::function<void(MarkupTables&)> change);
    void tell(MessageKind kind, const QString& title, const QString& text);

    std::string tool_name_;
    Database& db_;
    EventBus& bus_;
    MessagePrompter prompter_;
    QLabel* header_ = nullptr;
    QLineEdit* decay_ = nullptr;
    QLineEdit* ammo_ = nullptr;
    QLineEdit* markup_ = nullptr;
    QComboBox* markup_type_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* clear_ = nullptr;
};

class SessionMarkupDialog : public SavingDialog {
    Q_OBJECT

public:
    SessionMarkupDialog(std::string item_name, std::string session_id, Database& db, EventBus& event_bus,
                        MessagePrompter prompter = {}, QWidget* parent = nullptr);

    QLabel* header() const { return header_; }
    QLineEdit* value_field() const { return value_; }
    QComboBox* markup_type() const { return markup_type_; }
    QPushButton* save_button() const { return save_; }

    void save();

private:
    // Reads the session's stored markups on the load thread, then shows the item's.
    void load();
    void show_markups(const Json& markups);
    void tell(MessageKind kind, const QString& title, const QString& text);

    std::string item_name_;
    std::string session_id_;
    Database& db_;
    EventBus& bus_;
    MessagePrompter prompter_;
    QLabel* header_ = nullptr;
    QLineEdit* value_ = nullptr;
    QComboBox* markup_type_ = nullptr;
    QPushButton* save_ = nullptr;
};

// "2025-03-14 18:05" for an ISO date and time, "-" for none, anything else unchanged.
QString archive_time_text(const std::string& text);

class ArchiveDialog : public QDialog {
    Q_OBJECT

public:
    explicit ArchiveDialog(Database& db, QWidget* parent = nullptr);

    QTreeWidget* sessions() const { return sessions_; }
    QTableWidget* encounters() const { return encounters_; }

private:
    void show_session_encounters();

    Database& db_;
    QTreeWidget* sessions_ = nullptr;
    QTableWidget* encounters_ = nullptr;
};

}  // namespace quillane
