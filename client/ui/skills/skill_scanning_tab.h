#pragma once
// The skills page's Scanning tab: the scanner's two switches and its manual trigger, the export
// and import of skill value files, and the live table of the current scan's readings.
//
// GUI thread only. The export's store read and file write, the import's reading of the file and
// its apply step (store and service push) run on the page's workers and report back through a
// queued call, so the page stays responsive; while an import runs its button shows the busy
// state, with how much of the file has been read.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QTableWidgetItem>
#include <QWidget>

#include "ocr/data_files/reader_data_files.h"
#include "ocr/scanner/skill_records.h"
#include "skills/skill_value_file.h"

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace quillane {

class Database;
class EventBus;
class SharedConfig;
class SkillDataManager;

// A cell with a number: compares by number with another numeric cell, else by the other cell's
// text read as a number, else by text.
class NumericTableWidgetItem : public QTableWidgetItem {
public:
    NumericTableWidgetItem(const QString& text, double number);
    bool operator<(const QTableWidgetItem& other) const override;
    double number() const { return number_; }

private:
    double number_;
};

// The dialogs of the tab; tests answer them without showing anything. An empty member uses the real one.
struct SkillFileDialogs {
    // (parent, title, proposed name, filters ";;"-separated) -> path; empty cancels.
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)> save_file;
    // (parent, title, filters) -> path; empty cancels.
    std::function<QString(QWidget*, const QString&, const QString&)> open_file;
    // A Yes/No question: true for Yes.
    std::function<bool(QWidget*, const QString& title, const QString& text)> question;
    // A message box: "critical", "warning" or "information".
    std::function<void(QWidget*, const char* kind, const QString& title, const QString& text)> notice;
    // The import time of a file without one (the "Import Timestamp" question); absent on Cancel.
    std::function<std::optional<std::string>(QWidget*)> timestamp;
};

struct ScanningTabServices {
    SkillDataManager& manager;
    SharedConfig* config = nullptr;  // without one the switches change nothing
    EventBus* event_bus = nullptr;   // without one nothing is published
    Database* database = nullptr;    // the export's last scan time
    SkillFileDialogs dialogs;
    std::function<std::chrono::system_clock::time_point()> now;  // by default the system clock
    // Runs a named worker that the page joins before it goes.
    std::function<void(const char* name, std::function<void()> body)> run_job;
    // An import was applied: the page empties its live gains and refreshes its displays.
    std::function<void()> imported;
    // The screen readers' data that is missing, looked up on a worker; empty: the readers' own
    // look over the configuration.
    std::function<std::vector<ReaderDataItem>()> missing_reader_data;
};

class SkillScanningTab : public QWidget {
    Q_OBJECT

public:
    explicit SkillScanningTab(ScanningTabServices services, QWidget* parent = nullptr);

    // The page's handlers of the bus events.
    void on_reading(const SkillReading& reading);
    // True when the result counted (no clear came before it) and the table has rows, so the page
    // refreshes its displays.
    bool on_complete(const SkillScanResult& result);
    void on_config_changed();

    void clear_scan_results();
    void run_manual_scan();
    void export_skills();
    void import_skills();

    bool import_busy() const { return import_busy_; }
    int warning_count() const { return warning_count_; }

    QCheckBox* auto_scan_box() const { return auto_scan_box_; }
    QCheckBox* debug_box() const { return debug_box_; }
    QPushButton* manual_button() const { return manual_button_; }
    QPushButton* export_button() const { return export_button_; }
    QPushButton* import_button() const { return import_button_; }
    QGroupBox* results_group() const { return results_group_; }
    // The missing-files notice: hidden while nothing is missing.
    QGroupBox* missing_group() const { return missing_group_; }
    QLabel* missing_label() const { return missing_label_; }
    QLabel* info_label() const { return info_label_; }
    QTableWidget* table() const { return table_; }

signals:
    // An export or import ended (its message has been shown).
    void file_done();

private:
    bool auto_scan_on() const;
    void set_auto_scan(bool on);
    void set_debug_overlay(bool on);
    void publish_config_changed();
    void notice(const char* kind, const QString& title, const QString& text);
    // The read file's values (or the message of why not): the questions, then the apply step.
    void confirm_import(SkillImport imported, const QString& error, const QString& file_name);
    void finish_import(int count, const QString& file_name, bool pushed);
    void show_missing_reader_data(const std::vector<ReaderDataItem>& missing);
    void set_import_busy(bool busy, const QString& text = {});

    ScanningTabServices services_;
    std::map<std::string, QTableWidgetItem*> rows_;  // skill name -> its Name cell
    std::map<std::string, bool> mismatches_;
    int warning_count_ = 0;
    bool suppress_complete_ = false;
    bool import_busy_ = false;

    QCheckBox* auto_scan_box_ = nullptr;
    QCheckBox* debug_box_ = nullptr;
    QPushButton* manual_button_ = nullptr;
    QPushButton* export_button_ = nullptr;
    QPushButton* import_button_ = nullptr;
    QGroupBox* results_group_ = nullptr;
    QGroupBox* missing_group_ = nullptr;
    QLabel* missing_label_ = nullptr;
    QLabel* info_label_ = nullptr;
    QTableWidget* table_ = nullptr;
};

// "Import Timestamp": the current time or a chosen date at midnight UTC.
class ImportTimestampDialog : public QDialog {
    Q_OBJECT

public:
    ImportTimestampDialog(std::chrono::system_clock::time_point now, QWidget* parent = nullptr);
    // The answer once accepted.
    std::string timestamp() const;

    QRadioButton* now_choice() const { return now_choice_; }
    QRadioButton* date_choice() const { return date_choice_; }
    QDateEdit* date_edit() const { return date_edit_; }

private:
    std::chrono::system_clock::time_point now_;
    QRadioButton* now_choice_ = nullptr;
    QRadioButton* date_choice_ = nullptr;
    QDateEdit* date_edit_ = nullptr;
};

}  // namespace quillane
