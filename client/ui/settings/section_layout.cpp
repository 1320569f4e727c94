/*
 * Places the controls of a settings section in a group box. Each row goes through the context's
 * bind function, which returns a binding whose control is then put in a shared three-column grid.
 * The grid is made on first use, and row_ is the next free line in it, so the order of the calls
 * is the order on the page.
 */
#include "ui/settings/section_layout.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui_base/theme.h"
#include "ui/settings/setting_binding.h"

namespace quillane {

QLabel* muted_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Without this QLabel guesses the format, and text that looks like markup would be rendered as
    // such.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QString("color: %1; font-size: 11px;").arg(theme::TEXT_MUTED));
    return label;
}

QPushButton* small_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setStyleSheet("QPushButton { padding: 3px 10px; min-height: 16px; }");
    return button;
}

SectionLayout::SectionLayout(SettingsContext& context, const QString& title, QWidget* parent) : context_(context) {
    box_ = new QGroupBox(title, parent);
    layout_ = new QVBoxLayout(box_);
}

QGridLayout* SectionLayout::grid() {
    if (!grid_) {
        grid_ = new QGridLayout();
        grid_->setHorizontalSpacing(8);
        // The third column takes the spare width, so labels and controls stay together on the
        // left.
        grid_->setColumnStretch(2, 1);
        layout_->addLayout(grid_);
        row_ = 0;
    }
    return grid_;
}

// A row that goes across the grid returns before browse is looked at, so *browse is then left
// untouched and the caller should initialise it.
SettingBinding* SectionLayout::add(SettingRow row, QPushButton** browse) {
    // Check boxes, and controls whose caption stands above them, go across the grid.
    const bool wide = row.control == RowControl::CHECK || row.label.isEmpty();
    // Copied first because the row is moved into bind() on the next line and its label must not be
    // read after that.
    const QString label = row.label;
    SettingBinding* binding = context_.bind(std::move(row), box_);
    last_label_ = nullptr;
    if (wide) {
        grid()->addWidget(binding->control(), row_++, 0, 1, 3);
        return binding;
    }
    last_label_ = new QLabel(label, box_);
    last_label_->setTextFormat(Qt::PlainText);
    // The label does not advance row_; the control placed beside it does, so both share one line.
    grid()->addWidget(last_label_, row_, 0);
    if (browse) {
        auto* line = new QHBoxLayout();
        line->setSpacing(6);
        line->addWidget(binding->control());
        *browse = new QPushButton("Browse", box_);
        line->addWidget(*browse);
        line->addStretch(1);
        grid()->addLayout(line, row_++, 1, 1, 2);
    } else {
        grid()->addWidget(binding->control(), row_++, 1);
    }
    return binding;
}

// Only a check box goes without a separate label here. Unlike in add(), another control with an
// empty caption still gets a label cell, and its control starts in the second column.
SettingBinding* SectionLayout::add_with(SettingRow row, QWidget* trailing) {
    const QString label = row.label;
    const bool check = row.control == RowControl::CHECK;
    SettingBinding* binding = context_.bind(std::move(row), box_);
    if (check) {
        last_label_ = nullptr;
        auto* line = new QHBoxLayout();
        line->setSpacing(8);
        line->addWidget(binding->control());
        line->addWidget(trailing);
        line->addStretch(1);
        grid()->addLayout(line, row_++, 0, 1, 3);
        return binding;
    }
    last_label_ = new QLabel(label, box_);
    last_label_->setTextFormat(Qt::PlainText);
    grid()->addWidget(last_label_, row_, 0);
    auto* line = new QHBoxLayout();
    line->setSpacing(6);
    line->addWidget(binding->control());
    line->addWidget(trailing);
    line->addStretch(1);
    grid()->addLayout(line, row_++, 1, 1, 2);
    return binding;
}

void SectionLayout::add_row(const QString& label, QWidget* widget) {
    last_label_ = new QLabel(label, box_);
    last_label_->setTextFormat(Qt::PlainText);
    grid()->addWidget(last_label_, row_, 0);
    grid()->addWidget(widget, row_++, 1);
}

void SectionLayout::add_wide(QWidget* widget) { grid()->addWidget(widget, row_++, 0, 1, 3); }

// The line is already in the grid when it is returned, still empty. The caller fills it and adds a
// stretch if the widgets are to stay on the left.
QHBoxLayout* SectionLayout::add_line() {
    auto* line = new QHBoxLayout();
    line->setSpacing(6);
    grid()->addLayout(line, row_++, 0, 1, 3);
    return line;
}

QLabel* SectionLayout::subheading(const QString& text) {
    auto* label = new QLabel(text, box_);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet("font-weight: bold; font-size: 12px;");
    add_wide(label);
    return label;
}

QLabel* SectionLayout::note(const QString& text) {
    QLabel* label = muted_label(text, box_);
    add_wide(label);
    return label;
}

void SectionLayout::separator() {
    auto* line = new QFrame(box_);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QString("background-color: %1; border: none;").arg(theme::BORDER));
    add_wide(line);
}

}  // namespace quillane
