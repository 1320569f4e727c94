/*
 * Shows picker rows in a searchable table and hands back the name of the row chosen.
 * PickerRowModel holds all rows and a list of indexes for those the search keeps, the sort proxy
 * reorders them by a clicked header, and the table shows the proxy. Row numbers in the dialog's
 * methods are therefore proxy rows, not positions in the data. Columns have to be set before rows,
 * because the cells are laid out by the columns of that moment, and new rows have to be followed
 * by a filter run, which rebuilds the indexes and resets the model.
 */
#include "ui/tools/loadout/gear_picker_dialog.h"

#include <algorithm>
#include <utility>

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include "core/json_field.h"
#include "gui_base/fuzzy_score.h"
#include "gui_base/theme.h"

namespace quillane {

// The picker's rows, of which it shows those the search keeps, in the order it gives them.
class PickerRowModel : public QAbstractTableModel {
public:
    // The name is held twice, as a QString for the view and as a std::string for the scorer, so a
    // search does not convert every name at each keystroke.
    struct Row {
        std::vector<QString> cells;
        QString name;
        std::string name_text;
        QColor colour;  // invalid: the table's own
    };

    // Rows already held keep the cells of the former columns until set_rows runs again; data()
    // gives an empty text for a column beyond them.
    void set_columns(const std::vector<PickerColumn>& columns) {
        beginResetModel();
        columns_ = columns;
        endResetModel();
    }

    // Replaces the rows without telling the view, and shown_ still holds indexes into the former
    // ones. filter() must run before the view reads the model again. Anything but an array leaves
    // no rows.
    void set_rows(const Json& rows, const GearPickerDialog::RowClass& row_class) {
        all_.clear();
        if (!rows.is_array()) return;
        all_.reserve(rows.size());
        for (const Json& row : rows) {
            Row made;
            const Json& name = json_member(row, "_name");
            made.name_text = name.is_string() ? name.get<std::string>() : std::string();
            made.name = QString::fromStdString(made.name_text);
            for (const PickerColumn& column : columns_) {
                const Json& text = json_member(row, column.key);
                // A cell is pushed even when the text is missing, so that position i in cells
                // stays column i.
                made.cells.push_back(text.is_string() ? QString::fromStdString(text.get<std::string>()) : QString());
            }
            // Calling an empty std::function throws, and the row class is optional.
            const std::string cls = row_class ? row_class(row) : std::string();
            if (cls == "overamp-warn") made.colour = QColor(theme::WARNING);
            if (cls == "overamp-danger") made.colour = QColor(theme::ERROR);
            all_.push_back(std::move(made));
        }
    }

    // Keeps the rows whose name scores above 0, best first (in their order on a tie); all of them,
    // in their order, without a query.
    void filter(const std::string& query_text) {
        beginResetModel();
        shown_.clear();
        const SearchQuery query(query_text);
        if (query.empty()) {
            shown_.resize(all_.size());
            for (std::size_t i = 0; i < all_.size(); ++i) shown_[i] = i;
        } else {
            std::vector<std::pair<int, std::size_t>> scored;
            for (std::size_t i = 0; i < all_.size(); ++i)
                if (const int score = score_search(all_[i].name_text, query); score > 0) scored.emplace_back(score, i);
            // With scores of 50, 80 and 50 for rows 0, 1 and 2, shown_ becomes 1, 0, 2.
            std::stable_sort(scored.begin(), scored.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            for (const auto& [score, index] : scored) shown_.push_back(index);
        }
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        // Only the invisible root has rows; a cell has no children, which Qt asks for with a valid
        // parent.
        return parent.isValid() ? 0 : static_cast<int>(shown_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(columns_.size());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
            section >= static_cast<int>(columns_.size()))
            return {};
        return QString::fromStdString(columns_[static_cast<std::size_t>(section)].header);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(shown_.size())) return {};
        // The view's row is a position in shown_, which leads to the row itself in all_.
        const Row& row = all_[shown_[static_cast<std::size_t>(index.row())]];
        const auto column = static_cast<std::size_t>(index.column());
        switch (role) {
            case Qt::DisplayRole: return column < row.cells.size() ? row.cells[column] : QString();
            case Qt::ForegroundRole: return row.colour.isValid() ? QVariant(row.colour) : QVariant();
            case Qt::TextAlignmentRole:
                return column == 0 ? QVariant(int(Qt::AlignLeft | Qt::AlignVCenter))
                                   : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
            // Answers the item's name in whichever column it is asked, so a choice does not depend
            // on the text of a cell.
            case Qt::UserRole: return row.name;
            default: return {};
        }
    }

private:
    std::vector<PickerColumn> columns_;
    std::vector<Row> all_;
    // Indexes into all_ in display order, good until the next set_rows.
    std::vector<std::size_t> shown_;
};

GearPickerDialog::GearPickerDialog(const QString& title, std::vector<PickerColumn> columns, const Json& rows,
                                   QWidget* parent, RowClass row_class, QWidget* header_widget)
    : QDialog(parent),
      columns_(std::move(columns)),
      row_class_(std::move(row_class)),
      model_(std::make_unique<PickerRowModel>()) {
    setWindowTitle(title);
    setMinimumSize(700, 400);
    resize(860, 520);
    setStyleSheet(QString::asprintf(
        "QDialog { background: %s; color: %s; }"
        "QLineEdit { background: %s; color: %s; border: 1px solid %s; border-radius: 4px; padding: 4px 6px; }"
        "QTableView { background: %s; alternate-background-color: %s; color: %s; border: 1px solid %s;"
        " gridline-color: %s; selection-background-color: %s; selection-color: %s; }"
        "QHeaderView::section { background: %s; color: %s; border: none; padding: 4px; }",
        theme::PRIMARY, theme::TEXT, theme::SECONDARY, theme::TEXT, theme::BORDER, theme::MAIN_DARK, theme::PRIMARY,
        theme::TEXT, theme::BORDER, theme::BORDER, theme::ACCENT, theme::TEXT, theme::SECONDARY, theme::TEXT));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    if (header_widget != nullptr) {
        auto* header = new QHBoxLayout();
        header->addStretch(1);
        // As its parent, the dialog now owns the header widget and deletes it with itself.
        header_widget->setParent(this);
        header->addWidget(header_widget);
        layout->addLayout(header);
    }
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QString::fromUtf8("Search\u2026"));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, [this] { apply_filter(); });
    layout->addWidget(search_);

    // Reads the member, as the parameter was moved from in the initialiser list.
    model_->set_columns(columns_);
    model_->set_rows(rows, row_class_);
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_.get());
    proxy_->setSortRole(Qt::DisplayRole);
    table_ = new QTableView(this);
    table_->setModel(proxy_);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setAlternatingRowColors(true);
    // The rows keep their given order until a header is clicked.
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Turning sorting on sorts at once by the header's current section, so the indicator has to be
    // cleared before this call.
    table_->setSortingEnabled(true);
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { choose_row(index.row()); });
    layout->addWidget(table_, 1);
    apply_widths();
    apply_filter();
    search_->setFocus();
}

// The members are destroyed before the QDialog base deletes its child widgets, so without these
// calls the table and the proxy would outlive a model they still point to.
GearPickerDialog::~GearPickerDialog() {
    // The view lets go of the model before the model goes.
    table_->setModel(nullptr);
    proxy_->setSourceModel(nullptr);
}

void GearPickerDialog::apply_widths() {
    QHeaderView* header = table_->horizontalHeader();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const int section = static_cast<int>(i);
        // Of the columns without a width only the first stretches; another one keeps the header's
        // default size.
        if (columns_[i].width) {
            header->setSectionResizeMode(section, QHeaderView::Interactive);
            header->resizeSection(section, *columns_[i].width);
        } else if (i == 0) {
            header->setSectionResizeMode(section, QHeaderView::Stretch);
        }
    }
}

void GearPickerDialog::apply_filter() { model_->filter(search_->text().trimmed().toStdString()); }

void GearPickerDialog::refresh_rows(const Json& rows) {
    model_->set_rows(rows, row_class_);
    apply_filter();
}

void GearPickerDialog::update_columns(std::vector<PickerColumn> columns) {
    columns_ = std::move(columns);
    model_->set_columns(columns_);
    // The new columns may differ in number and width, so the sections are sized again.
    apply_widths();
}

// Reads through the proxy, so the names follow a header sort as well as the search.
std::vector<std::string> GearPickerDialog::shown_names() const {
    std::vector<std::string> names;
    for (int row = 0; row < proxy_->rowCount(); ++row)
        names.push_back(proxy_->index(row, 0).data(Qt::UserRole).toString().toStdString());
    return names;
}

QString GearPickerDialog::cell_text(int row, int column) const { return proxy_->index(row, column).data().toString(); }

QColor GearPickerDialog::cell_colour(int row, int column) const {
    const QVariant colour = proxy_->index(row, column).data(Qt::ForegroundRole);
    return colour.isValid() ? colour.value<QColor>() : QColor();
}

void GearPickerDialog::choose_row(int row) {
    // The row number can come from outside as well as from a double-click, so it is checked
    // against the rows shown now.
    if (row < 0 || row >= proxy_->rowCount()) return;
    const QString name = proxy_->index(row, 0).data(Qt::UserRole).toString();
    // A row without a name cannot be chosen, and the dialog stays open.
    if (name.isEmpty()) return;
    // The signal goes out before accept(), so a directly connected slot has the name before the
    // dialog closes.
    emit item_selected(name);
    accept();
}

}  // namespace quillane
