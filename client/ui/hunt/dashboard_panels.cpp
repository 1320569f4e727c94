#include "ui/hunt/dashboard_panels.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/hunt/dashboard_format.h"

namespace quillane {

ToolsUsedTable::ToolsUsedTable(QWidget* parent) : QTableWidget(0, 5, parent) {
    setHorizontalHeaderLabels({"Tool", "Shots", "Cost", "In LO", "Flags"});
    horizontalHeader()->setSectionResizeMode(COL_NAME, QHeaderView::Stretch);
    verticalHeader()->setVisible(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTableWidget::cellClicked, this, [this](int row, int) {
        const QTableWidgetItem* name = item(row, COL_NAME);
        if (!name) return;
        const QString tool = name->data(Qt::UserRole).toString();
        if (!tool.isEmpty()) emit row_clicked(tool);
    });
}

void ToolsUsedTable::populate(const std::vector<ToolsTableRow>& rows) {
    setUpdatesEnabled(false);
    clearSpans();
    clearContents();
    setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < rowCount(); ++row) {
        const ToolsTableRow& r = rows[static_cast<std::size_t>(row)];
        if (r.is_header) {
            auto* title = new QTableWidgetItem(QString::fromStdString(r.title));
            QFont bold = title->font();
            bold.setBold(true);
            title->setFont(bold);
            title->setBackground(QColor(HEADER_BACKGROUND));
            setItem(row, COL_NAME, title);
            setSpan(row, COL_NAME, 1, 5);
            continue;
        }
        auto* name = new QTableWidgetItem(QString::fromStdString(r.name));
        name->setData(Qt::UserRole, QString::fromStdString(r.name));
        setItem(row, COL_NAME, name);
        setItem(row, COL_SHOTS, new QTableWidgetItem(QString::number(r.shots)));
        auto* cost = new QTableWidgetItem(QString::fromStdString(DashboardFormat::ped(r.cost)));
        cost->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setItem(row, COL_COST, cost);
        setItem(row, COL_LOADOUT, new QTableWidgetItem(r.in_loadout ? "*" : ""));
        setItem(row, COL_FLAGS, new QTableWidgetItem(QString::fromStdString(r.flags)));
    }
    setUpdatesEnabled(true);
}

DetailPanel::DetailPanel(QWidget* parent) : QFrame(parent) {
    setObjectName("huntDetailPanel");
    setFrameShape(QFrame::StyledPanel);
    setMinimumWidth(340);
    setMaximumWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    auto* header = new QHBoxLayout();
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    header->addWidget(title_, 1);
    close_ = new QToolButton(this);
    close_->setText(QString::fromUtf8("✕"));
    close_->setAutoRaise(true);
    header->addWidget(close_);
    layout->addLayout(header);
    stack_ = new QStackedWidget(this);
    auto* placeholder = new QLabel("Select a tool or kill for details.", stack_);
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setWordWrap(true);
    stack_->addWidget(placeholder);
    layout->addWidget(stack_, 1);
    connect(close_, &QToolButton::clicked, this, &DetailPanel::closed);
}

void DetailPanel::show_view(const QString& title, QWidget* view) {
    title_->setText(title);
    while (stack_->count() > 1) {
        QWidget* old = stack_->widget(1);
        stack_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    stack_->addWidget(view);
    stack_->setCurrentWidget(view);
}

void DetailPanel::clear() {
    title_->clear();
    stack_->setCurrentIndex(0);
}

}  // namespace quillane
