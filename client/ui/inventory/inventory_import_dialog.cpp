/*
 * Leads the user through importing an inventory in three stacked pages: input, preview and result.
 * Pasted text and opened files both end up in one editor, which a worker parses and, when online
 * with a known inventory, compares with the current items. The parsed items are kept in two lists,
 * resolved and unresolved, which feed the preview and then either the upload to the service or the
 * save in the local database. The flags parsing_ and uploading_ admit one job of each kind at a
 * time, and the handlers that receive the results clear them. Failures stay on the page where they
 * happened so the user can try again.
 */
#include "ui/inventory/inventory_import_dialog.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <exception>
#include <unordered_map>
#include <utility>

#include "api/quillane_client.h"
#include "core/exchange_records.h"
#include "core/logging.h"
#include "core/store/database.h"
#include "core/text_format.h"
#include "gui_base/gui_job.h"
#include "gui_base/theme.h"

namespace quillane {

namespace {

const Logger& import_dialog_log() {
    static const Logger& log = get_logger("InventoryImport");
    return log;
}

// The longest that closing the dialog may block the interface for an unfinished upload.
constexpr auto UPLOAD_CLOSE_WAIT = std::chrono::milliseconds(2000);

QString import_mode_style(bool selected) {
    if (selected) {
        return QString(
                   "QPushButton { background: %1; color: %2; border: 1px solid %1; font-weight: bold; "
                   "padding: 4px 12px; font-size: 12px; min-height: 18px; border-radius: 4px; }")
            .arg(theme::ACCENT, theme::MAIN_DARK);
    }
    return QString(
               "QPushButton { background: %1; color: %2; border: 1px solid %3; padding: 4px 12px; font-size: 12px; "
               "min-height: 18px; border-radius: 4px; } QPushButton:hover { background: %4; color: %5; }")
        .arg(theme::SECONDARY, theme::TEXT_MUTED, theme::BORDER, theme::HOVER, theme::TEXT);
}

// Plain text is forced because these labels show file paths and error messages, which Qt could
// otherwise detect as rich text and render as markup. The label has no parent yet; the layout it
// is added to gives it one.
QLabel* import_line(const char* color, int size, bool wrap = true) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    label->setStyleSheet(QString("color: %1; font-size: %2px;").arg(color).arg(size));
    return label;
}

// The address fills both the link target and its visible text through the same placeholder, and is
// escaped because it lands inside HTML.
QString help_html() {
    const QString url = QString::fromUtf8(ACCOUNT_INVENTORY_URL);
    return QString(
               "<ol style=\"margin: 0; -qt-list-indent: 1;\">"
               "<li>Go to <a href=\"%1\" style=\"color: %2;\">%1</a> and log in</li>"
               "<li>Uncheck <b>\"Group Items by Container\"</b> so each item appears as its own row</li>"
               "<li>Click the <b>\"Copy to CSV\"</b> button</li>"
               "<li>Paste the copied data into the text box below</li></ol>")
        .arg(url.toHtmlEscaped(), theme::ACCENT);
}

// The quantity a preview row shows: "3 → 5" for a changed item.
QString preview_quantity(const Json& item) {
    const QString quantity = QString::fromStdString(value_text(item.value("quantity", Json())));
    // Only a changed item carries a second number worth showing; a new or unchanged one shows its
    // quantity alone.
    if (item.value("_status", std::string()) != "changed") return quantity;
    return QString::fromStdString(value_text(item.value("_old_qty", Json()))) + QString::fromUtf8(" \u2192 ") +
           quantity;
}

// Takes the first of the two members that is a non-empty string. An item with an empty container
// and a container_path of "Box" shows "Box"; with neither, the cell stays empty.
QString preview_container(const Json& item) {
    for (const char* key : {"container", "container_path"}) {
        const auto found = item.find(key);
        if (found != item.end() && found->is_string() && !found->get_ref<const std::string&>().empty())
            return QString::fromStdString(found->get<std::string>());
    }
    return {};
}

// What the upload thread brings back.
struct UploadResult {
    // Success means an answer together with an empty error; on_import_finished treats every other
    // combination as a failure.
    std::optional<Json> answer;
    std::string error;
};

// A file's text: refused above the import's size cap before it is read, and unless it is UTF-8.
std::optional<QString> read_import_file(const QString& path, QString& error) {
    // A path that does not exist skips the size test and fails at open below, which supplies the
    // system's own error text.
    const QFileInfo info(path);
    if (info.exists() && info.size() > static_cast<qint64>(MAX_IMPORT_TEXT_BYTES)) {
        error = QString("Failed to read file: the file is larger than 50 MB (%1 bytes)")
                    .arg(QString::fromStdString(format_thousands(info.size())));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = "Failed to read file: " + file.errorString();
        return std::nullopt;
    }
    // Reading one byte more than the cap reveals a file that is too large even though the size
    // check passed, for instance because it grew in between, and still bounds the memory used.
    const QByteArray bytes = file.read(static_cast<qint64>(MAX_IMPORT_TEXT_BYTES) + 1);
    if (bytes.size() > static_cast<qint64>(MAX_IMPORT_TEXT_BYTES)) {
        error = "Failed to read file: the file is larger than 50 MB";
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    // Malformed bytes are refused outright, because decoding puts replacement characters in their
    // place and damaged item names would reach the parser.
    if (decoder.hasError()) {
        error = "Failed to read file: the file is not UTF-8 text";
        return std::nullopt;
    }
    return text;
}

}  // namespace

// Collects one pointer per item id, skipping entries without an id. A repeated id keeps its first
// position but points to the last entry: ids 5, 7, 5 give the third entry, then the second. The
// pointers refer into the given list, so it must outlive them and stay unmodified. Anything but an
// array gives an empty result.
std::vector<const Json*> exchange_items_of(const Json& list) {
    std::vector<const Json*> items;
    if (!list.is_array()) return items;
    std::unordered_map<std::int64_t, std::size_t> slot;
    for (const Json& item : list) {
        const std::optional<std::int64_t> id = SlimItem(item).id();
        if (!id) continue;
        const auto [found, added] = slot.try_emplace(*id, items.size());
        if (added) items.push_back(&item);
        else items[found->second] = &item;
    }
    return items;
}

InventoryImportDialog::InventoryImportDialog(ImportDialogSetup setup, QWidget* parent)
    : QDialog(parent), setup_(std::move(setup)) {
    // A missing list is replaced by an empty array before it is dereferenced. setup_ keeps the
    // list alive for as long as exchange_items_ points into it.
    if (!setup_.exchange_list) setup_.exchange_list = std::make_shared<const Json>(Json::array());
    exchange_items_ = exchange_items_of(*setup_.exchange_list);
    setWindowTitle("Import Inventory");
    setMinimumSize(600, 480);
    resize(700, 560);
    setObjectName("inventoryImportDialog");
    // The selector names this one dialog, so that child dialogs, which inherit the style sheet, do
    // not take on its background.
    setStyleSheet(QString("QDialog#inventoryImportDialog { background: %1; }").arg(theme::SECONDARY));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);
    auto* heading = new QLabel("Import Inventory");
    heading->setStyleSheet(QString("color: %1; font-size: 16px; font-weight: bold;").arg(theme::TEXT));
    layout->addWidget(heading);
    // The pages are addressed by number elsewhere: 0 is the input, 1 the preview and 2 the result.
    // Adding them in another order would make go_back, show_preview and show_done open the wrong
    // one.
    pages_ = new QStackedWidget;
    pages_->setObjectName("importPages");
    pages_->setStyleSheet(
        "QStackedWidget#importPages, QStackedWidget#importPages > QWidget { background: transparent; }");
    layout->addWidget(pages_, 1);

    // Page 1: the input.
    auto* input = new QWidget;
    auto* input_layout = new QVBoxLayout(input);
    input_layout->setContentsMargins(0, 0, 0, 0);
    input_layout->setSpacing(10);
    auto* modes = new QHBoxLayout;
    modes->setSpacing(8);
    paste_button_ = new QPushButton("Paste Text");
    file_button_ = new QPushButton("Open File");
    for (QPushButton* button : {paste_button_, file_button_}) {
        button->setCursor(Qt::PointingHandCursor);
        modes->addWidget(button);
    }
    modes->addStretch();
    connect(paste_button_, &QPushButton::clicked, this, [this] { set_input_mode(false); });
    connect(file_button_, &QPushButton::clicked, this, [this] { set_input_mode(true); });
    input_layout->addLayout(modes);

    help_toggle_ = new QPushButton(QString::fromUtf8("\u25b6 How do I get my items?"));
    help_toggle_->setFlat(true);
    help_toggle_->setCursor(Qt::PointingHandCursor);
    help_toggle_->setStyleSheet(QString("QPushButton { color: %1; font-size: 12px; text-align: left; border: none; "
                                        "background: transparent; padding: 0; } QPushButton:hover { color: %2; }")
                                    .arg(theme::TEXT_MUTED, theme::TEXT));
    input_layout->addWidget(help_toggle_, 0, Qt::AlignLeft);
    help_ = new QLabel(help_html());
    help_->setTextFormat(Qt::RichText);
    help_->setOpenExternalLinks(true);
    help_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    help_->setWordWrap(true);
    help_->setStyleSheet(QString("QLabel { color: %1; font-size: 12px; background: %2; border: 1px solid %3; "
                                 "border-radius: 4px; padding: 8px; }")
                             .arg(theme::TEXT_MUTED, theme::PRIMARY, theme::BORDER));
    help_->hide();
    connect(help_toggle_, &QPushButton::clicked, this, [this] {
        // The visibility is flipped first and read again for the caption, so the arrow matches the
        // new state.
        help_->setVisible(!help_->isVisible());
        help_toggle_->setText(
            QString::fromUtf8(help_->isVisible() ? "\u25bc How do I get my items?" : "\u25b6 How do I get my items?"));
    });
    input_layout->addWidget(help_);

    text_ = new QPlainTextEdit;
    text_->setPlaceholderText("Paste your inventory data here (TSV or JSON)...");
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    text_->setFont(mono);
    text_->setStyleSheet(QString("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; "
                                 "border-radius: 4px; padding: 8px; }")
                             .arg(theme::PRIMARY, theme::TEXT, theme::BORDER));
    input_layout->addWidget(text_, 1);

    // This row only chooses the file. Its content goes into the same editor that Paste Text shows,
    // so parse has a single source in both modes.
    file_row_ = new QWidget;
    auto* file_layout = new QHBoxLayout(file_row_);
    file_layout->setContentsMargins(0, 0, 0, 0);
    choose_file_ = new QPushButton("Choose File...");
    file_label_ = import_line(theme::TEXT_MUTED, 12, false);
    file_label_->setText("No file selected");
    file_layout->addWidget(choose_file_);
    file_layout->addWidget(file_label_, 1);
    connect(choose_file_, &QPushButton::clicked, this, [this] { pick_file(); });
    file_row_->hide();
    input_layout->addWidget(file_row_);
    // With the editor visible its stretch of 1 takes the spare height; in file mode the editor is
    // hidden and this spacer takes it instead, keeping the rows at the top.
    input_layout->addStretch(0);

    parse_error_ = import_line(theme::ERROR, 12);
    parse_error_->hide();
    input_layout->addWidget(parse_error_);
    auto* input_buttons = new QHBoxLayout;
    input_buttons->addStretch();
    auto* cancel = new QPushButton("Cancel");
    parse_button_ = new QPushButton("Parse");
    parse_button_->setObjectName("accentButton");
    input_buttons->addWidget(cancel);
    input_buttons->addWidget(parse_button_);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(parse_button_, &QPushButton::clicked, this, [this] { parse(); });
    input_layout->addLayout(input_buttons);
    pages_->addWidget(input);

    // Page 2: the preview.
    auto* preview_page = new QWidget;
    auto* preview_layout = new QVBoxLayout(preview_page);
    preview_layout->setContentsMargins(0, 0, 0, 0);
    preview_layout->setSpacing(10);
    summary_ = import_line(theme::TEXT, 13, false);
    preview_layout->addWidget(summary_);
    auto* badge_row = new QHBoxLayout;
    badge_row->setSpacing(6);
    auto badge = [](const char* color) {
        auto* label = new QLabel;
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(
            QString("color: %1; font-size: 12px; font-weight: 600; background: transparent; padding: 2px 6px;")
                .arg(color));
        return label;
    };
    added_ = badge(theme::DIFF_ADDED);
    changed_ = badge(theme::DIFF_CHANGED);
    removed_ = badge(theme::DIFF_REMOVED);
    unchanged_ = badge(theme::TEXT_MUTED);
    for (QLabel* label : {added_, changed_, removed_, unchanged_}) badge_row->addWidget(label);
    badge_row->addStretch();
    preview_layout->addLayout(badge_row);
    preview_ = new QTreeWidget;
    preview_->setRootIsDecorated(false);
    preview_->setAlternatingRowColors(true);
    // Equal row heights let the tree measure one row instead of all of them, which matters for
    // large imports.
    preview_->setUniformRowHeights(true);
    // The order of these columns is the one show_preview fills by index.
    preview_->setHeaderLabels({"Status", "Name", "Qty", "Container"});
    preview_->header()->setStretchLastSection(false);
    preview_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call that sets the mode of all sections, which would otherwise undo it. The
    // name column then absorbs the spare width.
    preview_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    preview_->setStyleSheet(
        QString("QTreeWidget { background: %1; alternate-background-color: %2; border: 1px solid "
                "%3; border-radius: 4px; } QTreeWidget::item { padding: 1px 4px; min-height: 22px; }")
            .arg(theme::PRIMARY, theme::TABLE_ROW_ALT, theme::BORDER));
    preview_layout->addWidget(preview_, 1);
    offline_notice_ = new QLabel(QString::fromUtf8("Offline import \u2014 will sync when you log in."));
    offline_notice_->setStyleSheet(QString("QLabel { color: %1; font-size: 12px; font-style: italic; background: %2; "
                                           "border: 1px solid %3; border-radius: 4px; padding: 6px; }")
                                       .arg(theme::TEXT_MUTED, theme::SECONDARY, theme::BORDER));
    offline_notice_->hide();
    preview_layout->addWidget(offline_notice_);
    unresolved_ = import_line(theme::TEXT_MUTED, 12, false);
    unresolved_->hide();
    preview_layout->addWidget(unresolved_);
    import_error_ = import_line(theme::ERROR, 12);
    import_error_->hide();
    preview_layout->addWidget(import_error_);
    auto* preview_buttons = new QHBoxLayout;
    auto* back = new QPushButton("Back");
    auto* cancel_preview = new QPushButton("Cancel");
    import_button_ = new QPushButton(setup_.online ? "Import" : "Save Locally");
    import_button_->setObjectName("accentButton");
    preview_buttons->addWidget(back);
    preview_buttons->addStretch();
    preview_buttons->addWidget(cancel_preview);
    preview_buttons->addWidget(import_button_);
    connect(back, &QPushButton::clicked, this, [this] { go_back(); });
    connect(cancel_preview, &QPushButton::clicked, this, &QDialog::reject);
    connect(import_button_, &QPushButton::clicked, this, [this] { start_import(); });
    preview_layout->addLayout(preview_buttons);
    pages_->addWidget(preview_page);

    // Page 3: done.
    auto* done_page = new QWidget;
    auto* done_layout = new QVBoxLayout(done_page);
    done_layout->setContentsMargins(0, 0, 0, 0);
    done_text_ = import_line(theme::TEXT, 14);
    done_text_->setAlignment(Qt::AlignCenter);
    done_layout->addWidget(done_text_, 1);
    auto* done_buttons = new QHBoxLayout;
    done_buttons->addStretch();
    auto* close = new QPushButton("Close");
    close->setObjectName("accentButton");
    done_buttons->addWidget(close);
    // Close is the button that accepts the dialog; the Cancel buttons reject it.
    // run_inventory_import_dialog reports this difference to its caller.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    done_layout->addLayout(done_buttons);
    pages_->addWidget(done_page);

    // Comes last because it styles and shows or hides widgets that must exist by now.
    set_input_mode(false);
}

InventoryImportDialog::~InventoryImportDialog() = default;

// Accepting, rejecting and closing the window all pass through here, so the wait for a running
// upload covers each way out. It blocks the interface for at most UPLOAD_CLOSE_WAIT and costs
// nothing when no upload is running.
void InventoryImportDialog::done(int result) {
    // The upload runs on: it holds its own copy of the items, and its result is dropped.
    if (uploads_.running() > 0) uploads_.wait_for(UPLOAD_CLOSE_WAIT);
    QDialog::done(result);
}

// Swaps the editor and the file row without touching the text, so the content of an opened file
// can be seen and edited after switching to Paste Text.
void InventoryImportDialog::set_input_mode(bool file_mode) {
    text_->setVisible(!file_mode);
    file_row_->setVisible(file_mode);
    paste_button_->setStyleSheet(import_mode_style(!file_mode));
    file_button_->setStyleSheet(import_mode_style(file_mode));
}

void InventoryImportDialog::pick_file() {
    QString path;
    // A picker supplied in the setup replaces the system file dialog; both report a cancelled
    // choice as an empty path, which changes nothing here.
    if (setup_.pick_file) {
        path = setup_.pick_file(this);
    } else {
        path = QFileDialog::getOpenFileName(this, "Open Inventory File", QString(),
                                            "Inventory Files (*.tsv *.json *.txt);;All Files (*)");
    }
    if (path.isEmpty()) return;
    file_label_->setText(path);
    QString error;
    // The text is replaced only after the whole file was read and decoded; on an error the editor
    // keeps what it held.
    if (const std::optional<QString> text = read_import_file(path, error)) {
        text_->setPlainText(*text);
        parse_error_->hide();
    } else {
        parse_error_->setText(error);
        parse_error_->show();
    }
}

void InventoryImportDialog::parse() {
    // One parse at a time: the flag and the disabled button hold until on_parsed resets both.
    if (parsing_) return;
    parse_error_->hide();
    parsing_ = true;
    parse_button_->setEnabled(false);
    // A Parse of the largest imports takes longer than a frame: it runs on a worker over its own
    // copies and the shared exchange list.
    const bool compare = setup_.online && setup_.current_items && !setup_.current_items->empty();
    // The list is captured along with the item pointers because they point into it; the shared
    // ownership keeps them valid even if the dialog is gone before the parse ends.
    run_gui_job<ImportParse>(
        WorkKind::Compute, "inv-import-parse", this,
        [text = text_->toPlainText().toStdString(), list = setup_.exchange_list, items = exchange_items_,
         current = setup_.current_items, compare] {
            // The current records are fetched inside the job, and only when a comparison is
            // wanted, so that this work does not hold up the interface.
            const std::vector<Json> records = current && compare ? current->records() : std::vector<Json>();
            return parse_inventory_import(text, items, records, compare);
        },
        [this](ImportParse result) { on_parsed(std::move(result)); });
}

// Takes over the outcome of a parse. An error leaves the input page open and the lists of any
// earlier parse untouched; otherwise both lists and the counts are replaced together before the
// preview reads them.
void InventoryImportDialog::on_parsed(ImportParse result) {
    parsing_ = false;
    parse_button_->setEnabled(true);
    if (result.error) {
        parse_error_->setText(QString::fromStdString(*result.error));
        parse_error_->show();
        return;
    }
    resolved_ = std::move(result.resolved);
    unresolved_items_ = std::move(result.unresolved);
    diff_ = result.diff;
    show_preview();
}

void InventoryImportDialog::show_preview() {
    const auto total = static_cast<std::int64_t>(resolved_.size() + unresolved_items_.size());
    summary_->setText(QString::fromStdString(format_thousands(total) + " items parsed"));
    // This is the same condition parse uses to request a comparison, and the two must stay in
    // step. Without a comparison the four counts mean nothing, so the badges are hidden.
    const bool compared = setup_.online && setup_.current_items && !setup_.current_items->empty();
    added_->setText(QString("+%1 added").arg(diff_.added));
    changed_->setText(QString("~%1 updated").arg(diff_.changed));
    removed_->setText(QString("-%1 removed").arg(diff_.removed));
    unchanged_->setText(QString("%1 unchanged").arg(diff_.unchanged));
    for (QLabel* label : {added_, changed_, removed_, unchanged_}) label->setVisible(compared);
    offline_notice_->setVisible(!setup_.online);
    // Back stays usable during an upload, so a new preview can be built while one runs. The button
    // then keeps "Importing..." until on_import_finished resets it.
    if (!uploading_) import_button_->setText(setup_.online ? "Import" : "Save Locally");

    // Repainting is paused, and the rows are gathered and added in one call, so a large import
    // does not update the view row by row.
    preview_->setUpdatesEnabled(false);
    preview_->clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(total));
    const QColor added(theme::DIFF_ADDED);
    const QColor changed(theme::DIFF_CHANGED);
    const QColor muted(theme::TEXT_MUTED);
    for (const Json* list : {&resolved_, &unresolved_items_}) {
        for (const Json& item : *list) {
            auto* row = new QTreeWidgetItem;
            // Items without a status count as new, and so does any status other than "changed" or
            // "same".
            const std::string status = item.value("_status", std::string("new"));
            row->setText(0, status == "changed" ? "Changed" : status == "same" ? "Same" : "New");
            row->setForeground(0, status == "changed" ? changed : status == "same" ? muted : added);
            row->setText(1, QString::fromStdString(item.value("item_name", std::string())));
            // A missing item_id is read as 0, the mark of an item that was not matched to the
            // database.
            if (item.value("item_id", Json(0)) == 0) {
                row->setForeground(1, changed);
                row->setToolTip(1, QString::fromUtf8("Unresolved \u2014 item not found in database"));
            }
            row->setText(2, preview_quantity(item));
            row->setText(3, preview_container(item));
            rows.push_back(row);
        }
    }
    preview_->addTopLevelItems(rows);
    preview_->setUpdatesEnabled(true);

    unresolved_->setText(QString("%1 unresolved items (not found in database)").arg(unresolved_items_.size()));
    unresolved_->setVisible(!unresolved_items_.empty());
    import_error_->hide();
    pages_->setCurrentIndex(1);
}

// Only turns the page: the editor text and the parsed lists remain, and a running upload is not
// cancelled.
void InventoryImportDialog::go_back() { pages_->setCurrentIndex(0); }

// Sends the parsed items to the service on a worker, or stores them locally at once when offline.
// The button is disabled first on both paths; on_import_finished or a failed save enables it
// again.
void InventoryImportDialog::start_import() {
    if (uploading_) return;
    import_button_->setEnabled(false);
    import_error_->hide();
    if (!setup_.online) {
        import_button_->setText("Saving...");
        save_offline();
        return;
    }
    import_button_->setText("Importing...");
    uploading_ = true;
    // The service is sent its own members only: the comparison's marks stay here.
    Json items = Json::array();
    // Works on the underlying array so that room for both lists can be reserved up front.
    auto& list = items.get_ref<Json::array_t&>();
    list.reserve(resolved_.size() + unresolved_items_.size());
    for (const Json* part : {&resolved_, &unresolved_items_}) {
        for (const Json& item : *part) list.push_back(without_client_members(item));
    }
    // The worker gets the bare client pointer rather than the dialog, which may be closed before
    // the upload ends. The client itself must therefore outlive the upload.
    QuillaneClient* client = setup_.client;
    // The items are moved into the job, so a later parse can replace the dialog's lists without
    // affecting them. The token taken from uploads_ travels along, and done asks the same counter
    // whether an upload is still running.
    run_gui_job<UploadResult>(
        WorkKind::Service, "inv-import-upload", this,
        [client, items = std::move(items), token = uploads_.hold()] {
            UploadResult result;
            try {
                // A null client and an empty reply end the same way, as a missing answer with an
                // error text.
                result.answer = client ? client->import_inventory(items, true) : std::nullopt;
                if (!result.answer) result.error = "Import failed \u2014 server returned no data.";
            } catch (const std::exception& error) {
                // The exception is turned into text here, so the failure reaches
                // on_import_finished like any other result.
                import_dialog_log().error("Import worker error: {}", error.what());
                result.error = error.what();
            }
            return result;
        },
        [this](UploadResult result) { on_import_finished(std::move(result.answer), std::move(result.error)); },
        uploads_.posting());
}

// Ends an upload. The flag and the button are reset before the outcome is looked at, so a failed
// import can be repeated from the preview at once.
void InventoryImportDialog::on_import_finished(std::optional<Json> answer, std::string error) {
    uploading_ = false;
    import_button_->setEnabled(true);
    import_button_->setText("Import");
    if (!error.empty() || !answer) {
        // The general message covers a failure that brought no text, such as an exception whose
        // description is empty.
        import_error_->setText(error.empty() ? QStringLiteral("Import failed.") : QString::fromStdString(error));
        import_error_->show();
        return;
    }
    // Reads one count from the answer and gives 0 when the member is absent or not a usable
    // number. NaN and infinity are excluded before the cast, since converting them to an integer
    // is undefined; a fraction is cut off, so 4.9 counts as 4.
    auto count = [&answer](const char* key) -> std::int64_t {
        if (!answer->is_object()) return 0;
        const auto found = answer->find(key);
        if (found == answer->end()) return 0;
        const std::optional<double> number = json_number(*found);
        return number && std::isfinite(*number) ? static_cast<std::int64_t>(*number) : 0;
    };
    show_done(QString::fromStdString("Import complete!\n\n" + format_thousands(count("total")) + " items total\n+" +
                                     std::to_string(count("added")) + " added   ~" + std::to_string(count("updated")) +
                                     " updated   -" + std::to_string(count("removed")) + " removed"));
}

// Stores both lists in the local database for a later sync. It runs directly on the calling
// thread, so unlike the upload it needs neither a flag nor a result handler.
void InventoryImportDialog::save_offline() {
    // Both failures go through here: the message appears on the preview page and the button that
    // start_import disabled becomes usable again.
    auto restore = [this](const QString& message) {
        import_error_->setText(message);
        import_error_->show();
        import_button_->setEnabled(true);
        import_button_->setText("Save Locally");
    };
    if (setup_.db == nullptr) {
        restore("No local database available.");
        return;
    }
    const auto total = static_cast<std::int64_t>(resolved_.size() + unresolved_items_.size());
    try {
        // The total covers resolved and unresolved items alike, the same figure the preview showed
        // as parsed.
        setup_.db->save_pending_inventory_import(resolved_, unresolved_items_, total, setup_.user_id);
    } catch (const std::exception& error) {
        import_dialog_log().error("Offline save error: {}", error.what());
        restore(QString("Failed to save locally: ") + QString::fromUtf8(error.what()));
        return;
    }
    show_done(QString::fromStdString("Saved locally!\n\n" + format_thousands(total) +
                                     " items stored.\nWill sync when you log in."));
}

void InventoryImportDialog::show_done(const QString& text) {
    done_text_->setText(text);
    pages_->setCurrentIndex(2);
}

// Blocks until the dialog closes. True means that Close was pressed on the result page, which
// show_done opens only after a completed import or local save; Cancel gives false.
bool run_inventory_import_dialog(ImportDialogSetup setup, QWidget* parent) {
    InventoryImportDialog dialog(std::move(setup), parent);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace quillane
