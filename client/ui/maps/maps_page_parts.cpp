/*
 * Builds three Qt frames that turn pointer input into signals and leave the acting to whoever
 * connects to them. A LayerButton animates its maximum width on enter and leave and shows its full
 * name depending on that width. A LayerChecklist keeps its check boxes by kind: state goes in
 * through set_state, and changes of a box come out as item_toggled. A ClusterPicker makes new
 * buttons on each set_members and holds the shared owner of the records that its raw pointers
 * refer to.
 */
#include "ui/maps/maps_page_parts.h"

#include <algorithm>

#include <QCheckBox>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui_base/theme.h"
#include "maps/mob_area.h"

namespace quillane {

namespace {

// Passes the length along because a string_view need not end in a null character.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

LayerButton::LayerButton(const LayerDef& layer, QWidget* parent) : QFrame(parent), id_(qtext(layer.id)) {
    setObjectName("LayerButton");
    setFixedHeight(LAYER_BUTTON_HEIGHT);
    // At rest the minimum and maximum are both 44, and only the maximum is animated. sizeHint asks
    // for 200, so in a layout that follows the hint, raising the maximum is what widens the
    // button.
    setMaximumWidth(LAYER_BUTTON_COLLAPSED_W);
    setMinimumWidth(LAYER_BUTTON_COLLAPSED_W);
    setCursor(Qt::PointingHandCursor);
    setToolTip(qtext(layer.full_name) + (layer.opens_checklist ? QStringLiteral(" - click to open picker")
                                                               : QStringLiteral(" - click to toggle")));
    auto* row = new QHBoxLayout(this);
    row->setSpacing(8);
    auto* short_label = new QLabel(id_, this);
    short_label->setAlignment(Qt::AlignCenter);
    short_label->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: 700; background: transparent;"
                                              " border: none;")
                                   .arg(qtext(layer.color)));
    // 22 px for the id between side margins of 10, or as much as a wider id needs, taken from the
    // margins so that it always shows whole in the collapsed button.
    short_label->ensurePolished();
    // Measured after ensurePolished, which applies the style sheet's bold 11 px font; without it
    // the metrics could be those of the default font.
    const int id_width = std::max(22, short_label->fontMetrics().horizontalAdvance(id_) + 2);
    short_label->setFixedWidth(id_width);
    // The 2 taken off is the 1 px border on both sides. An id 12 px wide gets a 22 px label and
    // margins of (44 - 2 - 22) / 2 = 10; one 30 px wide gets 32 and margins of 5. The margin never
    // falls below 2.
    const int side = std::max(2, std::min(10, (LAYER_BUTTON_COLLAPSED_W - 2 - id_width) / 2));
    row->setContentsMargins(side, 0, side, 0);
    full_label_ = new QLabel(qtext(layer.full_name), this);
    full_label_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px; font-weight: 600; background: transparent; border: none;")
            .arg(theme::TEXT));
    // No valueChanged arrives before the first hover, so the collapsed look has to be set here.
    full_label_->hide();
    row->addWidget(short_label);
    row->addWidget(full_label_);
    row->addStretch(1);

    animation_ = new QPropertyAnimation(this, "maximumWidth", this);
    animation_->setDuration(LAYER_BUTTON_ANIMATION_MS);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    // Runs on the steps of both directions: growing from 44, the name appears once the width
    // reaches 76; shrinking from 200, it goes once the width is below 76.
    connect(animation_, &QPropertyAnimation::valueChanged, this,
            [this](const QVariant& value) { full_label_->setVisible(value.toInt() >= LAYER_BUTTON_LABEL_W); });
    restyle();
}

QSize LayerButton::sizeHint() const { return {LAYER_BUTTON_EXPANDED_W, LAYER_BUTTON_HEIGHT}; }

void LayerButton::set_active(bool on) {
    // Setting a style sheet makes Qt parse it and polish the widget again, so a repeated state is
    // dropped. The constructor has already styled the button as inactive, so set_active(false) on
    // a new button does nothing.
    if (styled_ && on == active_) return;
    active_ = on;
    restyle();
}

void LayerButton::restyle() {
    styled_ = true;
    // Selected by object name because QLabel is a QFrame too: a plain QFrame rule would also draw
    // the box around the two labels.
    setStyleSheet(QStringLiteral("QFrame#LayerButton { background: %1; border: 1px solid %2; border-radius: 4px; }")
                      .arg(active_ ? QStringLiteral("rgba(0, 0, 0, 210)") : QStringLiteral("rgba(0, 0, 0, 160)"),
                           active_ ? theme::ACCENT : theme::BORDER));
}

void LayerButton::animate_to(int width) {
    // Starts from the width reached so far, so a pointer that leaves halfway causes no jump: at
    // 120 the button shrinks from 120 to 44. The run takes the full duration whatever the
    // distance.
    animation_->stop();
    animation_->setStartValue(maximumWidth());
    animation_->setEndValue(width);
    animation_->start();
}

void LayerButton::enterEvent(QEnterEvent* event) {
    animate_to(LAYER_BUTTON_EXPANDED_W);
    QFrame::enterEvent(event);
}

void LayerButton::leaveEvent(QEvent* event) {
    animate_to(LAYER_BUTTON_COLLAPSED_W);
    QFrame::leaveEvent(event);
}

void LayerButton::mousePressEvent(QMouseEvent* event) {
    // Other buttons go to the base class, which ignores the press and so lets it travel on to the
    // parent. A left press is accepted and stops here.
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    event->accept();
    // Emitted on the press, not on the release.
    emit clicked(event->modifiers().testFlag(Qt::ShiftModifier));
}

LayerChecklist::LayerChecklist(const QString& group_label, const std::vector<LayerKind>& kinds, QWidget* parent)
    : QFrame(parent) {
    setObjectName("OtherPopover");
    setMinimumWidth(200);
    setStyleSheet(
        QStringLiteral("QFrame#OtherPopover { background: rgba(10, 10, 14, 245); border: 1px solid %1;"
                       " border-radius: 6px; }"
                       "QLabel { color: %2; background: transparent; }"
                       "QCheckBox { color: %2; font-size: 11px; background: transparent; }"
                       "QCheckBox::indicator { width: 12px; height: 12px; }"
                       "QPushButton { color: %3; background: transparent; border: 1px solid %1; border-radius: 3px;"
                       " font-size: 10px; padding: 3px 6px; }"
                       "QPushButton:hover { background: rgba(255, 255, 255, 15); }")
            .arg(theme::BORDER, theme::TEXT, theme::ACCENT));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(6);
    auto* all = new QPushButton(tr("Select all"), this);
    auto* none = new QPushButton(tr("Select none"), this);
    for (QPushButton* b : {all, none}) {
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b, 1);
    }
    // Both buttons only forward their click; no box changes here. The receiver decides the new set
    // of kinds and brings the boxes in line through set_state.
    connect(all, &QPushButton::clicked, this, &LayerChecklist::select_all_clicked);
    connect(none, &QPushButton::clicked, this, &LayerChecklist::select_none_clicked);
    layout->addLayout(buttons);
    auto* title = new QLabel(group_label.toUpper(), this);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 10px; font-weight: 700; letter-spacing: 0.5px;"
                                        " margin-top: 4px;")
                             .arg(theme::TEXT_MUTED));
    layout->addWidget(title);
    for (const LayerKind& kind : kinds) {
        auto* box = new QCheckBox(qtext(kind.label), this);
        box->setCursor(Qt::PointingHandCursor);
        const QString id = qtext(kind.kind);
        // The id is captured by value, since the loop's reference into the caller's vector does
        // not outlast the constructor. toggled also fires when code changes a box, which is why
        // set_state blocks signals.
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) { emit item_toggled(id, on); });
        // Kinds must be distinct: a repeated one would take over the map entry, and set_state and
        // box would no longer reach the earlier check box.
        boxes_[std::string(kind.kind)] = box;
        layout->addWidget(box);
    }
    // An explicit hide keeps the list hidden when its parent is shown; a child left alone would
    // appear with it.
    hide();
}

// Boxes whose kind is not in the set are unticked, and kinds without a box are ignored.
void LayerChecklist::set_state(const std::set<std::string>& kinds) {
    for (const auto& [kind, box] : boxes_) {
        // Without the blocker each changed box would come back as item_toggled, as if the user had
        // clicked it.
        const QSignalBlocker blocker(box);
        box->setChecked(kinds.count(kind) > 0);
    }
}

QCheckBox* LayerChecklist::box(const std::string& kind) const {
    const auto found = boxes_.find(kind);
    return found == boxes_.end() ? nullptr : found->second;
}

ClusterPicker::ClusterPicker(QWidget* parent) : QFrame(parent) {
    setObjectName("ClusterPicker");
    setStyleSheet(QStringLiteral("QFrame#ClusterPicker { background: rgba(10, 10, 14, 245); border: 1px solid %1;"
                                 " border-radius: 6px; }"
                                 "QPushButton { color: %2; background: transparent; border: 1px solid transparent;"
                                 " border-radius: 4px; padding: 5px 8px; font-size: 12px; text-align: left; }"
                                 "QPushButton:hover { background: rgba(255, 255, 255, 12); border: 1px solid %3; }")
                      .arg(theme::BORDER, theme::TEXT, theme::ACCENT));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(8, 8, 8, 8);
    layout_->setSpacing(2);
    title_ = new QLabel(this);
    title_->setStyleSheet(QStringLiteral("color: %1; font-size: 10px; font-weight: 700; letter-spacing: 0.5px;"
                                         " margin-bottom: 4px; background: transparent;")
                              .arg(theme::TEXT_MUTED));
    layout_->addWidget(title_);
    hide();
}

void ClusterPicker::set_members(const std::vector<const MapLocation*>& members,
                                std::shared_ptr<const MapLocations> owner) {
    // Deleted later because a slot on member_clicked may call this while one of these buttons is
    // still emitting its click.
    for (QWidget* button : buttons_) button->deleteLater();
    buttons_.clear();
    members_ = members;
    // The pointers in members_ and in the button lambdas do not own their records; this reference
    // keeps the list alive until the next call replaces it.
    owner_ = std::move(owner);
    title_->setText(QStringLiteral("%1 LOCATIONS HERE").arg(members.size()));
    for (const MapLocation* member : members) {
        const QString name = QString::fromStdString(member->name);
        // May be empty; the button then shows the name alone, without the bullet.
        const QString kind = QString::fromStdString(format_area_type(member->record));
        // A push button draws its text as plain text, but takes "&" for a shortcut mark.
        QString text = kind.isEmpty() ? name : name + QStringLiteral("    •  ") + kind;
        auto* button = new QPushButton(text.replace('&', QStringLiteral("&&")), this);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, member] { emit member_clicked(member); });
        layout_->addWidget(button);
        buttons_.push_back(button);
    }
    adjustSize();
}

}  // namespace quillane
