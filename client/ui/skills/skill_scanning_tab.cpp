/*
 * Lets the user switch skill scanning, follow a scan's readings in a table, and move skill values
 * to and from files. Readings arrive one at a time in on_reading, which updates the table and
 * hands readable values to the manager as live values; on_complete then ends the scan. File work
 * goes through services_.run_job, and its outcome returns as a queued call, so widgets are touched
 * on the GUI thread. An import passes through import_skills, confirm_import and finish_import with
 * import_busy_ held all the way, and nothing is applied before the user says Yes.
 */
#include "ui/skills/skill_scanning_tab.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "core/logging.h"
#include "core/text_format.h"
#include "gui_base/theme.h"
#include "ocr/scanner/scanner_events.h"
#include "skills/skill_data_manager.h"
#include "skills/skill_store.h"
#include "skills/skill_value_file.h"

namespace quillane {

namespace {

// The manual scan is for when automated scanning is off; a greyed button says why.
void set_manual_scan_button(QPushButton* button, bool auto_scan) {
    // The button and its tooltip change together, so each caller that enables it again also
    // replaces the "scan is running" text left by run_manual_scan.
    button->setEnabled(!auto_scan);
    button->setToolTip(auto_scan ? QStringLiteral("Automated scanning is on and scans whenever the SKILLS window is "
                                                  "open. Turn it off above to scan by hand.")
                                 : QStringLiteral("Scan the SKILLS window once; open it in the game first."));
}

const Logger& scanning_tab_log() {
    // The function-local static looks the logger up on first use, not while the program's globals
    // are still being built.
    static const Logger& logger = get_logger("SkillsPage");
    return logger;
}

// The order must match the header labels set in the constructor. SCAN_COLUMN_COUNT stays last: it
// sizes the table and bounds the loop that colours a row.
enum ScanColumn {
    SCAN_NAME_COLUMN = 0,
    SCAN_RANK_COLUMN,
    SCAN_ESTIMATED_COLUMN,
    SCAN_POINTS_COLUMN,
    SCAN_COLUMN_COUNT
};

// Two semicolons separate the filters, and the dialog starts on the first one. For imports that
// first entry covers all three file types at once.
const QString SKILL_EXPORT_FILTERS =
    QStringLiteral("CSV files (*.csv);;TSV files (*.tsv);;JSON files (*.json);;All files (*)");
const QString SKILL_IMPORT_FILTERS = QStringLiteral(
    "Skill files (*.csv *.tsv *.json);;CSV files (*.csv);;TSV files (*.tsv);;JSON files (*.json);;All files (*)");
const QString SKILL_IMPORT_TEXT = QStringLiteral("Import Skills");
const QString SKILL_IMPORTING_TEXT = QStringLiteral("Importing...");
// Only %1 is a placeholder; the last percent sign is plain text, so arg(40) gives "Reading...
// 40%".
const QString SKILL_READING_TEXT = QStringLiteral("Reading... %1%");

QString skill_file_base_name(const QString& path) { return QFileInfo(path).fileName(); }

// Only the empty callbacks are filled in, so an owner can replace one dialog and keep the standard
// ones for the rest.
SkillFileDialogs skill_dialogs_with_defaults(SkillFileDialogs dialogs) {
    if (!dialogs.save_file)
        dialogs.save_file = [](QWidget* parent, const QString& title, const QString& name, const QString& filters) {
            return QFileDialog::getSaveFileName(parent, title, name, filters);
        };
    if (!dialogs.open_file)
        dialogs.open_file = [](QWidget* parent, const QString& title, const QString& filters) {
            return QFileDialog::getOpenFileName(parent, title, QString(), filters);
        };
    if (!dialogs.question)
        dialogs.question = [](QWidget* parent, const QString& title, const QString& text) {
            // Anything but Yes counts as a refusal, and that includes closing the box.
            return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        };
    if (!dialogs.notice)
        dialogs.notice = [](QWidget* parent, const char* kind, const QString& title, const QString& text) {
            // The copy into a std::string makes the comparisons below compare text, not pointers.
            // A kind that matches neither word falls through to the information box.
            const std::string k = kind;
            if (k == "critical") QMessageBox::critical(parent, title, text);
            else if (k == "warning") QMessageBox::warning(parent, title, text);
            else QMessageBox::information(parent, title, text);
        };
    if (!dialogs.timestamp)
        dialogs.timestamp = [](QWidget* parent) -> std::optional<std::string> {
            // The clock is read as the dialog opens, so "current time" means that moment and not
            // the moment OK is pressed.
            ImportTimestampDialog dialog(std::chrono::system_clock::now(), parent);
            // An empty optional means cancelled; confirm_import then drops the whole import.
            if (dialog.exec() != QDialog::Accepted) return std::nullopt;
            return dialog.timestamp();
        };
    return dialogs;
}

}  // namespace

// ---- numeric cell ----

NumericTableWidgetItem::NumericTableWidgetItem(const QString& text, double number)
    : QTableWidgetItem(text), number_(number) {}

// Sorting the table calls this. Comparing numbers puts 900 before 1000, where comparing text would
// put "1000" first.
bool NumericTableWidgetItem::operator<(const QTableWidgetItem& other) const {
    if (const auto* numeric = dynamic_cast<const NumericTableWidgetItem*>(&other)) return number_ < numeric->number_;
    bool ok = false;
    // A plain cell still compares as a number if its text is one once the commas are gone: "1,234"
    // becomes 1234. Other text falls back to the base class's comparison.
    const double other_number = other.text().remove(',').toDouble(&ok);
    if (ok) return number_ < other_number;
    return QTableWidgetItem::operator<(other);
}

// ---- tab ----

SkillScanningTab::SkillScanningTab(ScanningTabServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    // From here on every dialog callback is set, so the methods below call them without a check.
    services_.dialogs = skill_dialogs_with_defaults(std::move(services_.dialogs));
    if (!services_.now) services_.now = [] { return std::chrono::system_clock::now(); };
    // Without a runner the job runs at once inside the call. Its queued hand-back still waits for
    // the event loop, so the order of steps stays the same as with a worker.
    if (!services_.run_job) services_.run_job = [](const char*, std::function<void()> body) { body(); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);

    missing_group_ = new QGroupBox(QStringLiteral("Files the screen readers need are missing"));
    missing_group_->setStyleSheet(
        QStringLiteral("QGroupBox { border: 1px solid %1; } QGroupBox::title { color: %1; }").arg(theme::WARNING));
    auto* missing_column = new QVBoxLayout(missing_group_);
    missing_label_ = new QLabel;
    // File names and folders are shown as they are, and can be copied.
    missing_label_->setTextFormat(Qt::PlainText);
    // Wrapping keeps a long folder path from forcing the whole tab wider.
    missing_label_->setWordWrap(true);
    missing_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    missing_column->addWidget(missing_label_);
    // The group stays hidden until show_missing_reader_data gets a list that isn't empty.
    missing_group_->hide();
    column->addWidget(missing_group_);

    auto* settings = new QGroupBox(QStringLiteral("Scan Settings"));
    auto* settings_column = new QVBoxLayout(settings);
    auto_scan_box_ = new QCheckBox(QStringLiteral("Enable automated scanning"));
    debug_box_ = new QCheckBox(QStringLiteral("Debug overlay (show detected regions)"));
    settings_column->addWidget(auto_scan_box_);
    settings_column->addWidget(debug_box_);
    auto* manual_row = new QHBoxLayout;
    manual_button_ = new QPushButton(QStringLiteral("Run Manual Scan"));
    manual_row->addWidget(manual_button_);
    manual_row->addStretch(1);
    settings_column->addLayout(manual_row);
    column->addWidget(settings);

    auto* files = new QGroupBox(QStringLiteral("Import / Export"));
    auto* files_column = new QVBoxLayout(files);
    auto* files_text = new QLabel(QStringLiteral("Export or import skill values as CSV, TSV, or JSON."));
    files_text->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(theme::TEXT_MUTED));
    files_column->addWidget(files_text);
    auto* files_row = new QHBoxLayout;
    export_button_ = new QPushButton(QStringLiteral("Export Skills"));
    import_button_ = new QPushButton(SKILL_IMPORT_TEXT);
    files_row->addWidget(export_button_);
    files_row->addWidget(import_button_);
    files_row->addStretch(1);
    files_column->addLayout(files_row);
    column->addWidget(files);

    results_group_ = new QGroupBox(QStringLiteral("Scan Results"));
    auto* results_column = new QVBoxLayout(results_group_);
    info_label_ = new QLabel;
    info_label_->setStyleSheet(QStringLiteral("color: #999; font-size: 10px;"));
    results_column->addWidget(info_label_);
    // The table starts without rows; on_reading adds one for each new skill name.
    table_ = new QTableWidget(0, SCAN_COLUMN_COUNT);
    table_->setHorizontalHeaderLabels({"Name", "Rank", "Est. Points", "Skill Points"});
    table_->horizontalHeader()->setSectionResizeMode(SCAN_NAME_COLUMN, QHeaderView::Stretch);
    table_->verticalHeader()->setVisible(false);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSortingEnabled(true);
    table_->horizontalHeader()->setSortIndicatorShown(true);
    // No column sorts until the user picks one.
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    results_column->addWidget(table_);
    column->addWidget(results_group_, 1);

    // Sets both boxes and the manual button from the config. It must come after the widgets are
    // made, since it uses all three.
    on_config_changed();
    connect(auto_scan_box_, &QCheckBox::toggled, this, &SkillScanningTab::set_auto_scan);
    connect(debug_box_, &QCheckBox::toggled, this, &SkillScanningTab::set_debug_overlay);
    connect(manual_button_, &QPushButton::clicked, this, &SkillScanningTab::run_manual_scan);
    connect(export_button_, &QPushButton::clicked, this, &SkillScanningTab::export_skills);
    connect(import_button_, &QPushButton::clicked, this, &SkillScanningTab::import_skills);

    auto lookup = services_.missing_reader_data;
    if (!lookup) {
        SharedConfig* config = services_.config;
        // The config pointer is captured, not a copy of its values: the snapshot is taken when the
        // job runs. Without a config the lookup works with default settings.
        lookup = [config] { return missing_reader_data(config ? config->snapshot() : AppConfig{}); };
    }
    // A look at a dozen files, off the GUI thread all the same.
    services_.run_job("reader-files", [this, lookup = std::move(lookup)] {
        std::vector<ReaderDataItem> missing = lookup();
        // The result goes back to the GUI thread as a queued call, because the job may be on a
        // worker and the group box may not be touched there.
        QMetaObject::invokeMethod(
            this, [this, missing = std::move(missing)] { show_missing_reader_data(missing); }, Qt::QueuedConnection);
    });
}

// Each call replaces the earlier text, and an empty list hides the group again.
void SkillScanningTab::show_missing_reader_data(const std::vector<ReaderDataItem>& missing) {
    if (missing.empty()) {
        missing_group_->hide();
        return;
    }
    QString text = QStringLiteral(
        "Some files the screen readers need are missing from this copy of Quillane, so skill scans and screen "
        "readings find nothing. A release build of Quillane comes with them; to add them by hand, put them into "
        "the folders below and restart Quillane.");
    for (const std::string& line : reader_data_summary(missing))
        text += QStringLiteral("\n\u2022 ") + QString::fromStdString(line);
    missing_label_->setText(text);
    missing_group_->show();
}

bool SkillScanningTab::auto_scan_on() const {
    // Without a config, automated scanning counts as on, so the manual button stays disabled and
    // run_manual_scan only shows its notice.
    return services_.config ? services_.config->get(&AppConfig::ocr_auto_scan_enabled) : true;
}

void SkillScanningTab::notice(const char* kind, const QString& title, const QString& text) {
    services_.dialogs.notice(this, kind, title, text);
}

// ---- switches ----

void SkillScanningTab::publish_config_changed() {
    // The event carries a record built from the config, so without a config there is nothing to
    // publish.
    if (!services_.config) return;
    if (services_.event_bus)
        services_.event_bus->publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(*services_.config));
}

void SkillScanningTab::set_auto_scan(bool on) {
    // The value is stored before the event goes out, so the published record already holds the new
    // setting.
    if (services_.config) services_.config->set(&AppConfig::ocr_auto_scan_enabled, on);
    set_manual_scan_button(manual_button_, on);
    publish_config_changed();
}

void SkillScanningTab::set_debug_overlay(bool on) {
    if (services_.config) services_.config->set(&AppConfig::scan_overlay_debug, on);
    publish_config_changed();
}

// Brings the switches in line with the config after a change made elsewhere, and gives them their
// first state in the constructor.
void SkillScanningTab::on_config_changed() {
    const bool auto_scan = auto_scan_on();
    const bool debug = services_.config ? services_.config->get(&AppConfig::scan_overlay_debug) : false;
    {
        // setChecked emits toggled when the state changes. Unblocked, that would run set_auto_scan
        // or set_debug_overlay, which write the config and publish the change all over again.
        const QSignalBlocker auto_blocker(auto_scan_box_);
        const QSignalBlocker debug_blocker(debug_box_);
        auto_scan_box_->setChecked(auto_scan);
        debug_box_->setChecked(debug);
    }
    // The blocked signal would have updated the button through set_auto_scan, so it is done here
    // directly.
    set_manual_scan_button(manual_button_, auto_scan);
}

void SkillScanningTab::run_manual_scan() {
    // The config is asked again instead of relying on the button being disabled, since the button
    // only shows the state it was last given.
    if (auto_scan_on()) {
        notice("information", QStringLiteral("Manual Scan"),
               QStringLiteral("Disable automated scanning first to run manual scans."));
        return;
    }
    if (services_.event_bus) services_.event_bus->publish(EVENT_OCR_MANUAL_TRIGGER);
    results_group_->setTitle(QStringLiteral("Scan Results (scanning...)"));
    // Disabled so that a second click can't ask for another scan while this one runs. on_complete
    // enables it again if automated scanning is still off.
    manual_button_->setEnabled(false);
    manual_button_->setToolTip(QStringLiteral("A scan is running: open the SKILLS window in the game."));
}

// ---- the scan table ----

void SkillScanningTab::on_reading(const SkillReading& reading) {
    // A reading after clear_scan_results means there are rows again, so the next completion must
    // count.
    suppress_complete_ = false;
    // Sorting has to be off while the row is filled. With it on, setting a cell in the sorted
    // column can move the row at once, and the cells that follow would land in another skill's
    // row. The column and order are kept to sort again below.
    const bool sorting = table_->isSortingEnabled();
    const int sort_column = table_->horizontalHeader()->sortIndicatorSection();
    const Qt::SortOrder order = table_->horizontalHeader()->sortIndicatorOrder();
    table_->setSortingEnabled(false);

    // For a new name the map makes a null entry, and the reference lets the assignment below fill
    // it. A skill read twice therefore updates its row instead of adding a second one.
    QTableWidgetItem*& name_cell = rows_[reading.skill_name];
    if (!name_cell) {
        const int row = table_->rowCount();
        table_->insertRow(row);
        name_cell = new QTableWidgetItem(QString::fromStdString(reading.skill_name));
        table_->setItem(row, SCAN_NAME_COLUMN, name_cell);
    }
    // The row is asked of the cell each time, because sorting moves rows and a stored number would
    // go stale.
    const int row = name_cell->row();
    // setItem takes ownership and deletes the cell it replaces, so repeated readings don't pile
    // up. The rank is a plain cell and sorts as text.
    table_->setItem(row, SCAN_RANK_COLUMN, new QTableWidgetItem(QString::fromStdString(reading.rank)));
    auto* estimated = new NumericTableWidgetItem(QString::number(reading.rank_threshold), reading.rank_threshold);
    // An unreadable value shows "?", but the cell still carries current_points and sorts by it.
    auto* points = new NumericTableWidgetItem(reading.points_unreadable
                                                  ? QStringLiteral("?")
                                                  : QString::fromStdString(format_fixed(reading.current_points, 2)),
                                              reading.current_points);
    for (QTableWidgetItem* cell : {static_cast<QTableWidgetItem*>(estimated), static_cast<QTableWidgetItem*>(points)})
        cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table_->setItem(row, SCAN_ESTIMATED_COLUMN, estimated);
    table_->setItem(row, SCAN_POINTS_COLUMN, points);

    // Kept by name and counted afresh, so a later reading replaces the earlier verdict: a skill
    // flagged once and then read without a mismatch takes the count from 1 back to 0.
    mismatches_[reading.skill_name] = reading.is_mismatch;
    warning_count_ = 0;
    for (const auto& [name, mismatch] : mismatches_) warning_count_ += mismatch ? 1 : 0;
    // The normal colour is set explicitly too. The name cell is reused, and would otherwise stay
    // amber after a mismatch has gone.
    const QColor color = reading.is_mismatch ? QColor(245, 158, 11) : palette().color(QPalette::Text);
    for (int c = 0; c < SCAN_COLUMN_COUNT; ++c) table_->item(row, c)->setForeground(color);

    // Sorts once, with the row complete. A column of -1 means the user has not picked one, so the
    // rows keep the order in which they were read.
    if (sorting) {
        table_->setSortingEnabled(true);
        if (sort_column >= 0) table_->sortItems(sort_column, order);
    }
    const int count = table_->rowCount();
    results_group_->setTitle(QStringLiteral("Scan Results (%1 skills read)").arg(count));
    info_label_->setText(QStringLiteral("%1 read, %2 warnings").arg(count).arg(warning_count_));
    // Shown until Mark Complete stores the scan; unreadable digits hold no value.
    if (!reading.points_unreadable) services_.manager.set_live_value(reading.skill_name, reading.current_points);
}

// Returns whether the finished scan left rows to act on; a completion that follows a clear gives
// false.
bool SkillScanningTab::on_complete(const SkillScanResult& result) {
    // Done before the check below, so that even a swallowed completion gives the button back.
    set_manual_scan_button(manual_button_, auto_scan_on());
    if (suppress_complete_) {
        // The flag swallows a single completion; the next one counts even if no reading came in
        // between.
        suppress_complete_ = false;
        return false;
    }
    // The totals come from the scan's result and not from the table: 40 found of 50 expected reads
    // "Scan Results (40/50 skills)". The warnings are the tab's own count.
    results_group_->setTitle(
        QStringLiteral("Scan Results (%1/%2 skills)").arg(result.total_found).arg(result.total_expected));
    info_label_->setText(QStringLiteral("%1/%2 read, %3 warnings")
                             .arg(result.total_found)
                             .arg(result.total_expected)
                             .arg(warning_count_));
    return table_->rowCount() > 0;
}

void SkillScanningTab::clear_scan_results() {
    // This deletes the cells, so rows_ must be emptied with it; its pointers would otherwise lead
    // on_reading to cells that no longer exist.
    table_->setRowCount(0);
    rows_.clear();
    mismatches_.clear();
    warning_count_ = 0;
    // A scan may still be under way when the table is cleared. Its completion must not bring back
    // a result line for rows that are gone, unless a new reading comes first.
    suppress_complete_ = true;
    results_group_->setTitle(QStringLiteral("Scan Results"));
    info_label_->clear();
}

// ---- export ----

void SkillScanningTab::export_skills() {
    // The values are copied before the dialog opens. The file gets them as they were then, even if
    // a scan changes some while the user picks a name.
    std::map<std::string, double> values = services_.manager.get_all_values();
    if (values.empty()) {
        notice("information", QStringLiteral("Export Skills"), QStringLiteral("No skill data to export."));
        return;
    }
    const QString path = services_.dialogs.save_file(this, QStringLiteral("Export Skills"), QStringLiteral("skills"),
                                                     SKILL_EXPORT_FILTERS);
    // An empty path means the user cancelled. Nothing has been disabled yet, so there is nothing
    // to undo.
    if (path.isEmpty()) return;
    export_button_->setEnabled(false);
    // The job gets its own values, path and time, so the worker reads no widget.
    services_.run_job("skills-export", [this, path, values = std::move(values), database = services_.database,
                                        now = services_.now()] {
        QString error;
        try {
            std::optional<std::int64_t> last_scan;
            // Without a database the last scan stays empty, and skill_export_time has only the
            // present time to go by.
            if (database) last_scan = SkillStore(*database).get_last_scan_timestamp();
            const std::string text =
                skill_export_text(values, skill_export_format(path.toStdString()), skill_export_time(last_scan, now));
            // Written in place: the user chose this very file.
            std::ofstream out(std::filesystem::path(path.toStdU16String()), std::ios::binary | std::ios::trunc);
            // Binary mode writes the text's line ends unchanged on every platform.
            out << text;
            // Closing flushes what is still buffered, so the check below also sees a disk that
            // fills up at the end. A file that could not be opened fails the same check.
            out.close();
            if (!out) error = QStringLiteral("Could not write %1").arg(path);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, error, path, count = values.size()] {
                // Back on the GUI thread. Success and failure both free the button first, then
                // show their message, and emit file_done once that is closed.
                export_button_->setEnabled(true);
                if (error.isEmpty()) {
                    notice("information", QStringLiteral("Export Skills"),
                           QStringLiteral("Exported %1 skills to %2").arg(count).arg(skill_file_base_name(path)));
                } else {
                    scanning_tab_log().error("Skill export failed: {}", error.toStdString());
                    notice("critical", QStringLiteral("Export Failed"), error);
                }
                emit file_done();
            },
            Qt::QueuedConnection);
    });
}

// ---- import ----

namespace {

// What reading a chosen file gave: its values, or the message box that says why not.
struct SkillFileRead {
    SkillImport imported;
    QString error;  // empty: read
};

// Failures come back as text in error instead of an exception, so the job in import_skills still
// reaches its hand-back and the button doesn't stay busy.
SkillFileRead read_skill_file(const QString& path, const QString& file_name, const SkillFileProgress& progress) {
    SkillFileRead read;
    try {
        // The path goes through UTF-16, so names with characters outside the system's code page
        // still open on Windows.
        std::ifstream in(std::filesystem::path(path.toStdU16String()), std::ios::binary);
        if (!in) throw std::runtime_error("Could not read " + path.toStdString());
        std::ostringstream text;
        text << in.rdbuf();
        // bad() reports a real read error; reaching the end is not one. An empty file sets the
        // fail state on text, not on in, so it goes to the parser as empty text.
        if (in.bad()) throw std::runtime_error("Could not read " + path.toStdString());
        // view() lends the stream's own buffer, which spares a second copy of a large file.
        read.imported = parse_skill_file(file_name.toStdString(), text.view(), progress);
    } catch (const SkillFileError& e) {
        const QString message = QString::fromUtf8(e.what());
        // A format error gets a heading line; other errors from the parser are shown as they are.
        read.error = e.format_error() ? QStringLiteral("Invalid file format:\n") + message : message;
    } catch (const std::exception& e) {
        read.error = QString::fromUtf8(e.what());
    }
    return read;
}

}  // namespace

void SkillScanningTab::import_skills() {
    // The flag holds from the chosen file to the final message, including the time the questions
    // are open, so two imports can't overlap.
    if (import_busy_) return;
    const QString path = services_.dialogs.open_file(this, SKILL_IMPORT_TEXT, SKILL_IMPORT_FILTERS);
    if (path.isEmpty()) return;
    const QString file_name = skill_file_base_name(path);
    // A file of a million rows takes seconds to read: it is read on a worker while the button
    // shows how far it has come.
    set_import_busy(true, SKILL_READING_TEXT.arg(0));
    services_.run_job("skills-import-read", [this, path, file_name] {
        // Starts at 0 to match the text just set, so a first report of 0% posts nothing.
        int shown = 0;
        auto read = std::make_shared<SkillFileRead>(
            read_skill_file(path, file_name, [this, &shown](std::size_t done, std::size_t total) {
                // 250,000 of 1,000,000 rows gives 25. Only a changed number is posted, which keeps
                // a large file from flooding the event loop. A total of zero counts as done and
                // avoids dividing by it.
                const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
                if (percent == shown) return;
                shown = percent;
                QMetaObject::invokeMethod(
                    this, [this, percent] { import_button_->setText(SKILL_READING_TEXT.arg(percent)); },
                    Qt::QueuedConnection);
            }));
        // Queued calls from one thread to one object run in order, so the last percentage is shown
        // before confirm_import sets the button's text. The shared pointer spares copying the
        // values along with the call.
        QMetaObject::invokeMethod(
            this, [this, read, file_name] { confirm_import(std::move(read->imported), read->error, file_name); },
            Qt::QueuedConnection);
    });
}

void SkillScanningTab::confirm_import(SkillImport imported, const QString& error, const QString& file_name) {
    // Nothing is changed before the question is answered with Yes. The button is itself again
    // before a message shows.
    const auto give_up = [this](const char* kind = nullptr, const QString& title = {}, const QString& text = {}) {
        // Each early end comes through here, because import_skills left the button busy. Without a
        // kind, as after a cancel, no message appears, but file_done is still emitted.
        set_import_busy(false);
        if (kind) notice(kind, title, text);
        emit file_done();
    };
    if (!error.isEmpty()) {
        give_up("critical", QStringLiteral("Import Failed"), error);
        return;
    }
    if (imported.values.empty()) {
        give_up("warning", SKILL_IMPORT_TEXT, QStringLiteral("No valid skills found in file."));
        return;
    }
    // The file is read; while the questions wait for their answers the button stays disabled.
    import_button_->setText(SKILL_IMPORT_TEXT);
    // A time in the file wins. An empty one counts as missing, and the user is then asked;
    // cancelling that question ends the import.
    std::optional<std::string> imported_at = imported.timestamp;
    if (!imported_at || imported_at->empty()) {
        imported_at = services_.dialogs.timestamp(this);
        if (!imported_at) {
            give_up();
            return;
        }
    }
    // Counted now, because the values are moved into the job below and the closing message still
    // needs the number.
    const int count = static_cast<int>(imported.values.size());
    const QString question =
        QStringLiteral("Import %1 skills from %2?\n\nThis will overwrite current values for matching skills.")
            .arg(count)
            .arg(file_name);
    if (!services_.dialogs.question(this, SKILL_IMPORT_TEXT, question)) {
        give_up();
        return;
    }

    // The import was busy already; this only changes the button's text for the second job.
    set_import_busy(true, SKILL_IMPORTING_TEXT);
    services_.run_job("skills-import", [this, values = std::move(imported.values), imported_at, count, file_name] {
        bool pushed = false;
        try {
            pushed = services_.manager.apply_imported_values(json_object_of_distinct(values), imported_at);
        } catch (const std::exception& e) {
            scanning_tab_log().error("Skill import failed: {}", e.what());
        }
        QMetaObject::invokeMethod(
            this, [this, count, file_name, pushed] { finish_import(count, file_name, pushed); }, Qt::QueuedConnection);
    });
}

// The text matters only while busy. Going idle puts the usual caption back, whatever was passed.
void SkillScanningTab::set_import_busy(bool busy, const QString& text) {
    import_busy_ = busy;
    import_button_->setEnabled(!busy);
    import_button_->setText(busy ? text : SKILL_IMPORT_TEXT);
}

void SkillScanningTab::finish_import(int count, const QString& file_name, bool pushed) {
    set_import_busy(false);
    // The owner's callback runs before the message box, which would otherwise hold it up until the
    // user closes it.
    if (services_.imported) services_.imported();
    const QString text = QStringLiteral("Imported %1 skills from %2").arg(count).arg(file_name);
    if (services_.manager.has_service_client() && !pushed) {
        notice("warning", SKILL_IMPORT_TEXT, text + QStringLiteral(".\n\nSaved locally, but remote sync failed."));
    } else {
        notice("information", SKILL_IMPORT_TEXT, text);
    }
    emit file_done();
}

// ---- timestamp question ----

ImportTimestampDialog::ImportTimestampDialog(std::chrono::system_clock::time_point now, QWidget* parent)
    : QDialog(parent), now_(now) {
    setWindowTitle(QStringLiteral("Import Timestamp"));
    setMinimumWidth(340);
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(QStringLiteral("This file has no timestamp.\nWhen were these skills recorded?")));
    now_choice_ = new QRadioButton(QStringLiteral("Use current time (this is a fresh scan)"));
    now_choice_->setChecked(true);
    column->addWidget(now_choice_);
    auto* date_row = new QHBoxLayout;
    date_choice_ = new QRadioButton(QStringLiteral("Enter date:"));
    // Rounding down to whole days gives the day in UTC. At 23:30 UTC the field still offers that
    // day, even where the local clock has passed midnight.
    const auto today = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(now));
    date_edit_ = new QDateEdit(QDate(static_cast<int>(today.year()), static_cast<int>(unsigned(today.month())),
                                     static_cast<int>(unsigned(today.day()))));
    date_edit_->setCalendarPopup(true);
    // Disabled to match the first choice being ticked; the toggled signal below enables it with
    // the second.
    date_edit_->setEnabled(false);
    date_row->addWidget(date_choice_);
    date_row->addWidget(date_edit_, 1);
    column->addLayout(date_row);
    // The group keeps exactly one choice ticked, so timestamp() needs to look at only one of the
    // buttons.
    auto* group = new QButtonGroup(this);
    group->addButton(now_choice_);
    group->addButton(date_choice_);
    connect(date_choice_, &QRadioButton::toggled, date_edit_, &QDateEdit::setEnabled);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

// Meant to be read after OK. The first choice uses the time given to the constructor, with no last
// scan to prefer; the second passes on only a year, month and day.
std::string ImportTimestampDialog::timestamp() const {
    if (now_choice_->isChecked()) return skill_export_time(std::nullopt, now_);
    const QDate date = date_edit_->date();
    return skill_date_time(date.year(), date.month(), date.day());
}

}  // namespace quillane
