/*
 * Builds the window that lists the entries of custom_grids and the small dialog that asks for a
 * new grid's name and preset. Each row is made from one entry by refresh_rows, and what the user
 * does in it leaves as a signal with the grid's id, which the manager passes on as its own. Only
 * create_grid writes to the configuration here; opening, closing, deleting and renaming are left
 * to whoever is connected. The constructor makes no rows, and a row takes the open state and the
 * confirmation when it is built, so both callbacks have to be set before refresh_rows.
 */
#include "overlay/grids/custom_grid_manager_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

#include "core/config.h"
#include "overlay/grids/custom_grid_layout.h"
#include "overlay/grids/grid_icons.h"

namespace quillane {
namespace {

// The #rowWidget rule finds a row by the object name that GridManagerRow sets, so the two have to
// change together.
constexpr const char* MANAGER_STYLE =
    "QDialog { background: #1a1a2e; }"
    "QScrollArea { background: transparent; border: none; }"
    "#rowWidget { background: #1e1e30; border-radius: 4px; }"
    "QLabel { color: #cccccc; font-size: 12px; background: transparent; }"
    "QLineEdit, QComboBox { background: #252535; color: #e0e0e0; border: 1px solid #555; border-radius: 4px;"
    " padding: 3px 6px; font-size: 12px; }"
    "QComboBox QAbstractItemView { background: #252535; color: #e0e0e0; }"
    "QPushButton { background: #333350; color: #e0e0e0; border: 1px solid #555; border-radius: 4px;"
    " padding: 4px 10px; font-size: 12px; }"
    "QPushButton:hover { background: #404060; } QPushButton:pressed { background: #252540; }";
// Set on a button itself, this wins over the dialog's sheet for the colours it names; font,
// padding and corner radius still come from MANAGER_STYLE.
constexpr const char* PRIMARY_STYLE =
    "QPushButton { background: #305090; border-color: #4070b0; } QPushButton:hover { background: #3a60a8; }";
constexpr const char* ROW_ICON_COLOUR = "#e0e0e0";
constexpr const char* CLOSE_STYLE =
    "QPushButton { background: #3a3a60; border: 1px solid #6060a0; } QPushButton:hover { background: #4a4a70; }";

}  // namespace

// ---- row ----

GridManagerRow::GridManagerRow(QString grid_id, const QString& name, bool is_open, QWidget* parent)
    : QWidget(parent), grid_id_(std::move(grid_id)) {
    setObjectName("rowWidget");
    // A plain QWidget subclass paints no style-sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(36);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(6);
    name_ = new QLabel(name, this);
    edit_ = new QLineEdit(this);
    edit_->hide();
    toggle_ = new QPushButton(this);
    toggle_->setFixedSize(60, 24);
    // Drawn icons: the pencil and waste-bin characters are missing from many desktops' fonts, and
    // the buttons' padding leaves no room for a glyph anyway.
    rename_ = new QPushButton(grid_icons::icon(grid_icons::PENCIL, ROW_ICON_COLOUR, 14), QString(), this);
    rename_->setFixedSize(26, 24);
    rename_->setToolTip("Rename");
    delete_ = new QPushButton(grid_icons::icon(grid_icons::TRASH, ROW_ICON_COLOUR, 14), QString(), this);
    delete_->setFixedSize(26, 24);
    delete_->setToolTip("Delete");
    for (QPushButton* b : {rename_, delete_}) {
        b->setIconSize(QSize(14, 14));
        b->setStyleSheet("QPushButton { padding: 0px; }");
    }
    // Label and field share the same stretch, and only one of them is shown at a time, so the
    // buttons keep their places during a rename.
    layout->addWidget(name_, 1);
    layout->addWidget(edit_, 1);
    layout->addWidget(toggle_);
    layout->addWidget(rename_);
    layout->addWidget(delete_);
    set_open(is_open);
    // The click only asks: open_ and the label stay as they are until set_open is called or the
    // row is rebuilt.
    connect(toggle_, &QPushButton::clicked, this, [this] {
        if (open_) emit close_clicked(grid_id_);
        else emit open_clicked(grid_id_);
    });
    connect(rename_, &QPushButton::clicked, this, &GridManagerRow::start_rename);
    connect(edit_, &QLineEdit::editingFinished, this, &GridManagerRow::commit_rename);
    connect(delete_, &QPushButton::clicked, this, &GridManagerRow::ask_delete);
}

void GridManagerRow::set_open(bool is_open) {
    open_ = is_open;
    toggle_->setText(is_open ? "Close" : "Open");
    toggle_->setStyleSheet(is_open ? CLOSE_STYLE : PRIMARY_STYLE);
}

// The hidden label keeps the old name during the edit, and commit_rename compares the typed text
// with it.
void GridManagerRow::start_rename() {
    name_->hide();
    edit_->setText(name_->text());
    edit_->show();
    edit_->setFocus();
    edit_->selectAll();
}

// Hiding the field takes its focus, which can finish the edit a second time; the field is already
// hidden by then, so that call returns at the first test. An empty or unchanged name brings the
// old label back and emits nothing: " Loot " typed on a grid named "Loot" is no rename.
void GridManagerRow::commit_rename() {
    // Return and the loss of focus both finish an edit: only a visible edit commits.
    if (edit_->isHidden()) return;
    const QString name = edit_->text().trimmed();
    edit_->hide();
    name_->show();
    if (name.isEmpty() || name == name_->text()) return;
    name_->setText(name);
    // Emitted last, since a receiver may rebuild the list. refresh_rows deletes its rows with
    // deleteLater, so this row outlives the call.
    emit rename_committed(grid_id_, name);
}

void GridManagerRow::ask_delete() {
    const QString title = "Delete Grid";
    const QString text = "Delete \"" + name_->text() + "\"? This cannot be undone.";
    const bool yes =
        confirm_ ? confirm_(this, title, text)
                 : QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    if (yes) emit delete_clicked(grid_id_);
}

// ---- new-grid dialog ----

NewGridDialog::NewGridDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("New Custom Grid");
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setMinimumWidth(320);
    setStyleSheet(MANAGER_STYLE);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(14, 14, 14, 14);
    auto* name_row = new QHBoxLayout;
    name_row->addWidget(new QLabel("Name:", this));
    name_ = new QLineEdit(this);
    name_->setPlaceholderText("e.g. Hunting Tracker");
    name_row->addWidget(name_, 1);
    layout->addLayout(name_row);
    auto* preset_row = new QHBoxLayout;
    preset_row->addWidget(new QLabel("Preset:", this));
    preset_ = new QComboBox(this);
    // Only the names go into the box. The chosen text is the key that create_grid hands to
    // new_grid_entry.
    for (const auto& [preset, preset_tiles] : grid_presets()) preset_->addItem(QString::fromStdString(preset));
    preset_->setCurrentIndex(0);
    preset_row->addWidget(preset_, 1);
    layout->addLayout(preset_row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel", this);
    create_ = new QPushButton("Create", this);
    create_->setStyleSheet(PRIMARY_STYLE);
    // Return in the name field presses the default button, so it goes through try_create as well.
    create_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(create_);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(create_, &QPushButton::clicked, this, &NewGridDialog::try_create);
}

// Create is connected here and not to accept, so a name of blanks keeps the dialog open.
void NewGridDialog::try_create() {
    if (name_->text().trimmed().isEmpty()) {
        name_->setStyleSheet(
            "background: #252535; color: #e0e0e0; border: 1px solid #aa4444; border-radius: 4px;"
            " padding: 3px 6px; font-size: 12px;");
        return;
    }
    accept();
}

std::pair<QString, QString> NewGridDialog::result_data() const {
    return {name_->text().trimmed(), preset_->currentText()};
}

// ---- manager ----

CustomGridManagerDialog::CustomGridManagerDialog(SharedConfig& config, QWidget* parent)
    : QDialog(parent), config_(config) {
    setWindowTitle("Custom Grids");
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint);
    setMinimumWidth(380);
    setStyleSheet(MANAGER_STYLE);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel("Custom Grids", this), 1);
    new_button_ = new QPushButton("+ New Grid", this);
    new_button_->setStyleSheet(QString(PRIMARY_STYLE) + "QPushButton { padding: 4px 12px; }");
    header->addWidget(new_button_);
    layout->addLayout(header);
    empty_ = new QLabel("No grids yet. Click \"+ New Grid\" to create one.", this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setStyleSheet("color: #666688; font-size: 12px; padding: 20px;");
    layout->addWidget(empty_);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    rows_widget_ = new QWidget(scroll_);
    rows_widget_->setStyleSheet("background: transparent;");
    rows_ = new QVBoxLayout(rows_widget_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(4);
    // This stretch stays the last item for good and pushes the rows to the top; refresh_rows
    // inserts in front of it.
    rows_->addStretch(1);
    scroll_->setWidget(rows_widget_);
    layout->addWidget(scroll_, 1);
    connect(new_button_, &QPushButton::clicked, this, [this] { create_grid(); });
}

// The stretch has no widget, and qobject_cast turns that null into null, so it drops out of the
// list.
std::vector<GridManagerRow*> CustomGridManagerDialog::rows() const {
    std::vector<GridManagerRow*> out;
    for (int i = 0; i < rows_->count(); ++i)
        if (auto* row = qobject_cast<GridManagerRow*>(rows_->itemAt(i)->widget())) out.push_back(row);
    return out;
}

// Runs from last to first, so that taking an item out doesn't shift those still to be visited.
// Deleting the layout item leaves its widget alive; the widget is hidden at once and deleted
// later, because the rebuild may have been started by a signal of that very row.
void CustomGridManagerDialog::refresh_rows() {
    // Every row goes; the trailing stretch stays.
    for (int i = rows_->count() - 1; i >= 0; --i) {
        if (QWidget* w = rows_->itemAt(i)->widget()) {
            delete rows_->takeAt(i);
            w->hide();
            w->deleteLater();
        }
    }
    // Works on a copy of the record, so the callbacks and the new rows run outside the
    // configuration's access.
    const Json grids = config_.get(&AppConfig::custom_grids);
    std::vector<Json> entries;
    if (grids.is_array())
        for (const Json& e : grids)
            if (e.is_object()) entries.push_back(e);
    empty_->setVisible(entries.empty());
    scroll_->setVisible(!entries.empty());
    for (const Json& entry : entries) {
        // The type is checked before the value is read as text: an id that is a number, or is
        // missing, becomes an empty one, and such an entry still gets its row.
        const std::string id = entry.value("id", Json("")).is_string() ? entry.value("id", std::string()) : "";
        const std::string name =
            entry.value("name", Json("")).is_string() ? entry.value("name", std::string("Custom Grid")) : "Custom Grid";
        // Without a query every grid counts as closed.
        const bool open = open_state_ && open_state_(id);
        auto* row = new GridManagerRow(QString::fromStdString(id), QString::fromStdString(name), open, rows_widget_);
        if (confirm_) row->set_confirm(confirm_);
        connect(row, &GridManagerRow::open_clicked, this, &CustomGridManagerDialog::open_grid);
        connect(row, &GridManagerRow::close_clicked, this, &CustomGridManagerDialog::close_grid);
        connect(row, &GridManagerRow::delete_clicked, this, &CustomGridManagerDialog::grid_deleted);
        connect(row, &GridManagerRow::rename_committed, this, &CustomGridManagerDialog::grid_renamed);
        // Inserting just before the stretch keeps the rows in the order of the entries.
        rows_->insertWidget(rows_->count() - 1, row);
    }
}

std::string CustomGridManagerDialog::create_grid() {
    std::pair<QString, QString> answer;
    if (new_grid_) {
        answer = new_grid_(this);
    } else {
        NewGridDialog dialog(this);
        if (dialog.exec() != QDialog::Accepted) return {};
        answer = dialog.result_data();
    }
    // Trimmed here too, since the answer may come from a runner and not from NewGridDialog.
    const QString name = answer.first.trimmed();
    if (name.isEmpty()) return {};
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    // The entry is complete before the update starts, so the update only has to append it.
    const Json entry = entry_to_json(new_grid_entry(id, name.toStdString(), answer.second.toStdString()));
    config_.update([&](AppConfig& c) {
        if (!c.custom_grids.is_array()) c.custom_grids = Json::array();
        c.custom_grids.push_back(entry);
    });
    refresh_rows();
    // The entry has to be recorded by now: a CustomGridOverlay made for an id without an entry
    // records one with the defaults, and the name and preset would not reach it.
    emit open_grid(QString::fromStdString(id));
    return id;
}

}  // namespace quillane
