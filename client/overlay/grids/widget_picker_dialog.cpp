/*
 * Lists the registry's widget classes, tracks the current one and offers it to the caller through
 * selected_class(). Typing in the search field or importing a file rebuilds the list through
 * fill_list(), which also drops the selection. A change of the current row goes to
 * on_current_changed(), which keeps the selected class, the description and the Add button in
 * step. Double-click and the Add button both end in accept_selection(). The registry is held by
 * reference and must outlive the dialog.
 */
#include "overlay/grids/widget_picker_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillane {
namespace {

constexpr const char* PICKER_STYLE = R"(
QDialog { background: #1a1a2e; }
QLabel { color: #e0e0e0; }
QListWidget { background: #1e1e30; color: #e0e0e0; border: 1px solid #444; border-radius: 4px; font-size: 11px; }
QListWidget::item { padding: 4px 8px; }
QListWidget::item:selected { background: #333355; }
QListWidget::item:hover { background: #2a2a45; }
QLineEdit { background: #252535; color: #e0e0e0; border: 1px solid #555; border-radius: 4px; padding: 4px 8px;
            font-size: 11px; }
QPushButton { background: #333350; color: #e0e0e0; border: 1px solid #555; border-radius: 4px; padding: 4px 12px;
              font-size: 11px; }
QPushButton:hover { background: #404060; }
QPushButton:disabled { color: #666; background: #2a2a3a; }
QPushButton#addWidgetButton { background: #305090; border: 1px solid #4070b0; }
QPushButton#addWidgetButton:hover { background: #4060b0; }
QPushButton#addWidgetButton:disabled { background: #2a2a3a; color: #666; }
)";

}  // namespace

WidgetPickerDialog::WidgetPickerDialog(WidgetRegistry& registry, QWidget* parent)
    : QDialog(parent), registry_(registry) {
    setWindowTitle("Add Widget");
    setMinimumSize(440, 380);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setStyleSheet(PICKER_STYLE);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(12, 12, 12, 12);

    auto* title = new QLabel("Choose a widget to add:", this);
    title->setStyleSheet("font-size: 12px; font-weight: bold; color: #c0d8ff;");
    layout->addWidget(title);

    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QString::fromUtf8("Search widgets\u2026"));
    layout->addWidget(search_);

    list_ = new QListWidget(this);
    // The stretch factor of 1 gives the list the extra height when the dialog is enlarged.
    layout->addWidget(list_, 1);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet("color: #444; background: #444;");
    line->setFixedHeight(1);
    layout->addWidget(line);

    description_ = new QLabel(this);
    description_->setWordWrap(true);
    // Keeps room for the description while it is empty, as it is after a refill.
    description_->setMinimumHeight(28);
    description_->setStyleSheet("color: #aaa; font-size: 10px;");
    layout->addWidget(description_);

    // The errors are read once, during construction. Without any, warning_ stays null, so users of
    // warning_label() must test it.
    const auto errors = registry_.get_load_errors();
    if (!errors.empty()) {
        warning_ = new QLabel(QString::fromUtf8("\u26a0 %1 widget file(s) failed to load").arg(errors.size()), this);
        warning_->setStyleSheet("color: #ffaa66; font-size: 10px;");
        QStringList lines;
        for (const auto& [file, message] : errors)
            lines << QString::fromStdString(file) + ": " + QString::fromStdString(message);
        // The label shows just the number of files; the tool tip has one "file: message" line per
        // error.
        warning_->setToolTip(lines.join('\n'));
        layout->addWidget(warning_);
    }

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    import_ = new QPushButton(QString::fromUtf8("Import %1\u2026").arg(WidgetRegistry::plugin_extension()), this);
    import_->setToolTip("Load a custom widget file");
    auto* cancel = new QPushButton("Cancel", this);
    add_ = new QPushButton("Add Widget", this);
    // The style sheet selects this button by its object name, so the two must change together.
    add_->setObjectName("addWidgetButton");
    add_->setEnabled(false);
    // As the default button it also reacts to Enter in the search field, but only while a
    // selection has enabled it.
    add_->setDefault(true);
    buttons->addWidget(import_);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(add_);
    layout->addLayout(buttons);

    // The two user interactions are stored as functions so that a caller can replace the blocking
    // dialogs through the setters. They receive the dialog as the parent for their windows.
    choose_file_ = [](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, "Import Widget File", QString(),
                                            QString("Widget plug-ins (*%1)").arg(WidgetRegistry::plugin_extension()));
    };
    notify_failure_ = [](QWidget* owner, const QString& text) { QMessageBox::warning(owner, "Import Failed", text); };

    connect(search_, &QLineEdit::textChanged, this, [this] { fill_list(); });
    connect(list_, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* current, QListWidgetItem*) { on_current_changed(current); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { accept_selection(); });
    connect(add_, &QPushButton::clicked, this, [this] { accept_selection(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(import_, &QPushButton::clicked, this, [this] { import_file(); });

    // The first fill comes last because it uses the search field, the list, the description label
    // and the Add button, which must exist by then.
    fill_list();
}

// Rebuilds the rows and listed_ together. The selection is cleared explicitly at the start, so a
// class picked earlier cannot stay selected after its row has been filtered out.
void WidgetPickerDialog::fill_list() {
    list_->clear();
    listed_.clear();
    on_current_changed(nullptr);
    const QString needle = search_->text().toLower();
    for (const GridWidgetClassPtr& cls : registry_.get_all()) {
        const QString name = QString::fromStdString(cls->display_name);
        // A class is skipped only if neither text contains the needle. Both sides are lower-cased,
        // so "LAB" finds "Label"; an empty needle lists the full registry.
        if (!needle.isEmpty() && !name.toLower().contains(needle) &&
            !QString::fromStdString(cls->description).toLower().contains(needle))
            continue;
        auto* item = new QListWidgetItem(name, list_);
        // The size before push_back() is the index the class is about to get: the first row stores
        // 0, the second 1. This ties the row to its class even though filtering makes positions
        // differ from the registry's.
        item->setData(Qt::UserRole, static_cast<int>(listed_.size()));
        listed_.push_back(cls);
    }
}

// A null item becomes row -1 and takes the same path as an index outside listed_: no selection, no
// description, Add disabled. Any other row sets the three together, so the button is enabled
// exactly when selected_ is set.
void WidgetPickerDialog::on_current_changed(QListWidgetItem* item) {
    const int row = item ? item->data(Qt::UserRole).toInt() : -1;
    if (row < 0 || row >= static_cast<int>(listed_.size())) {
        selected_.reset();
        description_->clear();
        add_->setEnabled(false);
        return;
    }
    selected_ = listed_[static_cast<std::size_t>(row)];
    description_->setText(selected_->description.empty() ? QString("No description.")
                                                         : QString::fromStdString(selected_->description));
    add_->setEnabled(true);
}

// The test is needed because a double-click does not go through the Add button and its disabled
// state.
void WidgetPickerDialog::accept_selection() {
    if (selected_) accept();
}

void WidgetPickerDialog::import_file() {
    // An unset chooser counts as a cancelled one, since calling an empty std::function would
    // throw.
    const QString path = choose_file_ ? choose_file_(this) : QString();
    if (path.isEmpty()) return;
    // A non-empty result counts as success. The refill applies the current search text, so a newly
    // loaded class shows up only if it matches, and it is not selected automatically.
    if (!registry_.load_user_file(path.toStdString()).empty()) {
        fill_list();
        return;
    }
    notify_failure_(this, "No valid GridWidget subclasses found in " + QFileInfo(path).fileName() +
                              ".\n\nMake sure the file contains a class that inherits from GridWidget with a unique "
                              "WIDGET_ID.");
}

}  // namespace quillane
