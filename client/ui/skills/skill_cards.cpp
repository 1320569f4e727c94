/*
 * Builds the widgets of the skills grids: badge style sheets, skill cards, profession cards and
 * header labels. The make_ functions at the end turn one grid row of the model into shown children
 * of a container, placed by hand, while inside a card Qt layouts arrange the parts that
 * set_up_card, card_label and card_bar supply. A left press is reported through clicked with the
 * card's name. A skill card also edits its points in place: start_edit opens a spin box over the
 * hidden label, and finish_edit closes it and emits value_edited if the number changed.
 */
#include "ui/skills/skill_cards.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <QDoubleSpinBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include "core/text_format.h"
#include "gui_base/theme.h"
#include "skills/skill_grid_model.h"

namespace quillane {

// Filled badges have no border; the tinted and transparent ones take a border in the colour of
// their text. The row count is part of the type, here and in the header's declaration, so adding a
// row means raising the 10 in both places.
const std::array<BadgeStyle, 10> BADGE_STYLES{{
    {"hp", "high", theme::SUCCESS, "#ffffff", nullptr},
    {"hp", "medium", theme::SUCCESS, "#ffffff", nullptr},
    {"hp", "low", theme::SUCCESS_BG, theme::SUCCESS, theme::SUCCESS},
    {"hp", "ineffective", theme::SUCCESS_BG, theme::SUCCESS, theme::SUCCESS},
    {"loot", "high", theme::WARNING, "#000000", nullptr},
    {"loot", "medium", theme::WARNING_BG, theme::WARNING, theme::WARNING},
    {"loot", "low", "transparent", theme::WARNING, theme::WARNING},
    {"defense", "high", theme::ACCENT, "#ffffff", nullptr},
    {"defense", "medium", theme::ACCENT_LIGHT, theme::ACCENT, theme::ACCENT},
    {"defense", "low", "transparent", theme::ACCENT, theme::ACCENT},
}};

const BadgeStyle BADGE_FALLBACK_STYLE{"", "", "#666", "#fff", nullptr};

// The lock is held for the whole call, so two threads asking for the same new pair build its sheet
// once. A pair missing from BADGE_STYLES is stored under its own key too, with the fallback
// colours.
const QString& badge_style_sheet(std::string_view badge_type, std::string_view level) {
    static std::mutex mutex;  // guards sheets
    static std::map<std::pair<std::string, std::string>, QString> sheets;
    std::lock_guard lock(mutex);
    auto key = std::make_pair(std::string(badge_type), std::string(level));
    if (auto found = sheets.find(key); found != sheets.end()) return found->second;
    const BadgeStyle* style = &BADGE_FALLBACK_STYLE;
    // No break after a match: if two rows named the same pair, the later one would win.
    for (const BadgeStyle& candidate : BADGE_STYLES)
        if (candidate.badge_type == badge_type && candidate.level == level) style = &candidate;
    QString sheet = QStringLiteral(
                        "background-color: %1; color: %2; font-size: 9px; font-weight: 600; "
                        "padding: 1px 4px; border-radius: 3px; ")
                        .arg(style->background, style->text);
    sheet +=
        style->border ? QStringLiteral("border: 1px solid %1;").arg(style->border) : QStringLiteral("border: none;");
    // The reference outlives the lock because std::map leaves its nodes in place when others are
    // inserted and nothing here erases an entry. A container that moves its elements, such as a
    // vector, would break callers that keep the reference.
    return sheets.emplace(std::move(key), std::move(sheet)).first->second;
}

namespace {

// A label that shortens its text with an ellipsis on the right to fit its width.
class CardNameLabel : public QLabel {
public:
    // With the Ignored policy and no minimum width the layout disregards the length of the text. A
    // long name is then cut to the room left beside the badges instead of widening the card.
    explicit CardNameLabel(const QString& text) : QLabel(text) {
        setMinimumWidth(0);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

protected:
    // Draws the text itself instead of calling QLabel's painting, which would clip a long name
    // without an ellipsis. The shortening is worked out at each paint from the current width, so
    // text() keeps the full name and a resize needs no extra step.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

// The label has no parent yet; the layout it is added to gives it one. The style passed in has to
// end with a semicolon, since further declarations are appended to it.
QLabel* card_label(const QString& text, const QString& style) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);  // names and categories of the game data, as written
    label->setStyleSheet(style + QStringLiteral(" background: transparent; border: none;"));
    return label;
}

QString text_style(int pixels, const char* colour = nullptr) {
    QString style = QStringLiteral("font-size: %1px;").arg(pixels);
    if (colour) style += QStringLiteral(" color: %1;").arg(colour);
    return style;
}

// What both cards share: frame style, size bounds, cursor, margins and the bold eliding name.
QVBoxLayout* set_up_card(QFrame& card, const char* object_name, const QString& name, QHBoxLayout*& top_row) {
    card.setObjectName(object_name);
    card.setFrameShape(QFrame::NoFrame);
    card.setMinimumWidth(CARD_MIN_WIDTH);
    card.setMaximumWidth(CARD_MAX_WIDTH);
    card.setFixedHeight(CARD_HEIGHT);
    card.setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the card when the pointer enters or leaves, which the :hover rule below
    // depends on.
    card.setAttribute(Qt::WA_Hover);
    // The rules name the card's object name because QLabel is itself a QFrame: a plain QFrame
    // selector would draw the border and background around the labels inside as well.
    card.setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; border: 1px solid %3; border-radius: 8px; }"
                                      " QFrame#%1:hover { border: 1px solid %4; }")
                           .arg(object_name, theme::SECONDARY, theme::BORDER, theme::BORDER_HOVER));
    auto* column = new QVBoxLayout(&card);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(2);
    // Handed back to the caller, which may append badges to the right of the name.
    top_row = new QHBoxLayout;
    top_row->setSpacing(4);
    auto* name_label = new CardNameLabel(name);
    name_label->setFixedHeight(CARD_NAME_HEIGHT);
    name_label->setStyleSheet(
        QStringLiteral("font-weight: bold; font-size: 11px; background: transparent; border: none;"));
    // The stretch gives the name whatever width the badges leave over.
    top_row->addWidget(name_label, 1);
    column->addLayout(top_row);
    return column;
}

// The bar counts in thousandths of its length, so a narrow card still shows small steps. Values
// outside 0 to 1000 are clamped, because QProgressBar ignores a setValue outside its range and
// would keep its earlier state.
QProgressBar* card_bar(int value) {
    auto* bar = new QProgressBar;
    bar->setRange(0, 1000);
    bar->setValue(std::clamp(value, 0, 1000));
    bar->setTextVisible(false);
    bar->setFixedHeight(CARD_BAR_HEIGHT);
    // The application's style gives progress bars a taller minimum.
    bar->setStyleSheet(QStringLiteral("QProgressBar { min-height: %1px; max-height: %1px; border: none; border-radius: "
                                      "3px; background-color: %2; } QProgressBar::chunk { border-radius: 3px; }")
                           .arg(CARD_BAR_HEIGHT)
                           .arg(theme::MAIN_DARK));
    return bar;
}

QString weight_text(int weight) { return QStringLiteral("%1%").arg(weight); }

QString points_text(double points) { return QString::fromStdString(format_fixed(points, 2)); }

}  // namespace

// Lays the card out in three lines: name and badges, then rank, weight, points and gain, then the
// bar. The weight label exists only when a weight is given. The row and the points label are kept
// as members because the editor later joins that row and takes the label's place.
SkillCard::SkillCard(const QString& name, double points, const QString& rank, double progress,
                     const std::vector<Badge>& badges, bool dimmed, std::optional<int> weight, double gain,
                     QWidget* parent)
    : QFrame(parent), name_(name), points_(points), dimmed_(dimmed) {
    QHBoxLayout* top_row = nullptr;
    QVBoxLayout* column = set_up_card(*this, "skillCard", name, top_row);
    setToolTip(QStringLiteral("Click to see related professions. Double-click value to edit."));
    for (const Badge& badge : badges) {
        auto* label = new QLabel(QString::fromStdString(badge.label));
        label->setStyleSheet(badge_style_sheet(badge.badge_type, badge.level));
        top_row->addWidget(label);
    }

    info_row_ = new QHBoxLayout;
    info_row_->setSpacing(4);
    rank_label_ = card_label(rank, text_style(10, theme::TEXT_MUTED));
    info_row_->addWidget(rank_label_);
    if (weight) info_row_->addWidget(card_label(weight_text(*weight), text_style(9, theme::ACCENT)));
    info_row_->addStretch(1);
    points_label_ = card_label(points_text(points), text_style(10));
    info_row_->addWidget(points_label_);
    // Tiny gains are left out: 0.0005 adds no label, while 0.0123 shows as +0.0123.
    if (gain > 0.001)
        info_row_->addWidget(card_label(QStringLiteral("+") + QString::fromStdString(format_fixed(gain, 4)),
                                        text_style(9, theme::SUCCESS)));
    column->addLayout(info_row_);

    // Progress is a percentage and the bar runs to 1000, hence the factor of ten: 42.5 becomes
    // 425.
    bar_ = card_bar(static_cast<int>(progress * 10));
    column->addWidget(bar_);

    if (dimmed) {
        // The effect fades the whole card, children included. It does not disable the widget, so a
        // dimmed card still takes clicks and edits.
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.35);
        setGraphicsEffect(effect);
    }
}

void SkillCard::mousePressEvent(QMouseEvent* event) {
    // A press on the points is the start of an edit, not a navigation.
    if (event->button() == Qt::LeftButton && !editing_ &&
        !points_label_->geometry().contains(event->position().toPoint()))
        emit clicked(name_);
    QFrame::mousePressEvent(event);
}

void SkillCard::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && points_label_->geometry().contains(event->position().toPoint()))
        start_edit();
    // QWidget's handler forwards a double-click to mousePressEvent. When the editor has just
    // opened, editing_ is already set, so that forwarded press emits no clicked.
    QFrame::mouseDoubleClickEvent(event);
}

// The spin box is made at the first edit and reused afterwards, so the connection to finish_edit
// is made once. Its range is set before any value, since setValue clamps to the range: points
// above 999999 open as 999999.
void SkillCard::start_edit() {
    if (editing_) return;
    editing_ = true;
    if (!editor_) {
        editor_ = new QDoubleSpinBox(this);
        editor_->setDecimals(2);
        editor_->setRange(0, 999999);
        editor_->setMinimumWidth(80);
        editor_->setButtonSymbols(QAbstractSpinBox::NoButtons);
        info_row_->addWidget(editor_);
        connect(editor_, &QDoubleSpinBox::editingFinished, this, &SkillCard::finish_edit);
    }
    points_label_->hide();
    editor_->setValue(points_);
    // The editor holds the points rounded to its two decimals: leaving it untouched changes nothing.
    editor_start_ = editor_->value();
    editor_->show();
    editor_->setFocus();
    editor_->selectAll();
}

// Runs on editingFinished, which Qt emits both for Enter and for loss of focus. Hiding the focused
// editor can therefore bring the signal a second time; editing_ is cleared before hide() so that
// the repeat returns at once and value_edited is emitted once per edit.
void SkillCard::finish_edit() {
    if (!editing_) return;
    editing_ = false;
    editor_->hide();
    points_label_->show();
    const double value = editor_->value();
    // The comparison is with what the editor showed, not just with the exact points. Points of
    // 12.3468 open as 12.35; leaving that alone gives a difference of 0, and the card keeps
    // 12.3468 instead of storing the rounded number.
    if (std::abs(value - editor_start_) <= VALUE_EDIT_EPSILON || std::abs(value - points_) <= VALUE_EDIT_EPSILON)
        return;
    // The card takes the new value before the signal goes out, so a receiver that reads points()
    // sees it. The rank and the bar are not recalculated here.
    points_ = value;
    points_label_->setText(points_text(value));
    emit value_edited(name_, value);
}

ProfessionCard::ProfessionCard(const QString& name, double level, int skill_count, const QString& category,
                               std::optional<int> weight, QWidget* parent)
    : QFrame(parent), name_(name), level_(level), skill_count_(skill_count), category_(category) {
    QHBoxLayout* top_row = nullptr;
    QVBoxLayout* column = set_up_card(*this, "professionCard", name, top_row);
    setToolTip(QStringLiteral("Click to see contributing skills."));

    auto* info_row = new QHBoxLayout;
    info_row->setSpacing(4);
    // The level is split into its whole part, shown as text, and its fraction, which fills the
    // bar: 12.25 gives "Level 12" and a bar at 250 of 1000.
    const double whole = std::floor(level);
    info_row->addWidget(
        card_label(QStringLiteral("Level %1").arg(static_cast<long long>(whole)), text_style(10, theme::TEXT_MUTED)));
    if (weight) info_row->addWidget(card_label(weight_text(*weight), text_style(9, theme::ACCENT)));
    info_row->addStretch(1);
    info_row->addWidget(card_label(points_text(level), text_style(10)));
    column->addLayout(info_row);

    bar_ = card_bar(static_cast<int>((level - whole) * 1000));
    column->addWidget(bar_);
}

void ProfessionCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked(name_);
    QFrame::mousePressEvent(event);
}

namespace {

constexpr int GRID_HEADER_LABEL_HEIGHT = 24;

// Spans the container's width as it is at this moment; the label is in no layout, so a later
// resize does not stretch it.
QLabel* header_label(const std::string& category, int y, QWidget* container) {
    auto* label = new QLabel(QString::fromStdString(category), container);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(0, y, container->width(), GRID_HEADER_LABEL_HEIGHT);
    label->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 13px; color: %1; border-bottom: 1px solid %2; "
                                        "padding: 6px 0 2px 0; background: transparent;")
                             .arg(theme::TEXT_MUTED, theme::BORDER));
    label->show();
    return label;
}

// Makes one card per entry and places them from left to right, so the third card starts at 2 *
// (card_width + CARD_GAP). The card's own minimum and maximum width still bound what setGeometry
// applies, so card_width should lie between them or the spacing will not match.
template <class Card, class Entry, class Make>
std::vector<Card*> place_cards(const GridRow<Entry>& row, int card_width, Make make) {
    std::vector<Card*> cards;
    int x = 0;
    for (const Entry& entry : row.entries) {
        Card* card = make(entry);
        card->setGeometry(x, row.y, card_width, CARD_HEIGHT);
        // A child added to a container that is already visible stays hidden until it is shown
        // explicitly.
        card->show();
        x += card_width + CARD_GAP;
        cards.push_back(card);
    }
    return cards;
}

}  // namespace

QLabel* make_grid_header(const GridRow<SkillCardEntry>& row, QWidget* container) {
    return header_label(row.category, row.y, container);
}

QLabel* make_grid_header(const GridRow<ProfessionCardEntry>& row, QWidget* container) {
    return header_label(row.category, row.y, container);
}

// The container becomes the parent of the cards and deletes them with itself; the returned
// pointers do not own them.
std::vector<SkillCard*> make_skill_cards(const GridRow<SkillCardEntry>& row, int card_width, QWidget* container) {
    return place_cards<SkillCard>(row, card_width, [container](const SkillCardEntry& entry) {
        return new SkillCard(QString::fromStdString(entry.name), entry.points, QString::fromStdString(entry.rank),
                             entry.progress, entry.badges, entry.dimmed, entry.weight, entry.gain, container);
    });
}

std::vector<ProfessionCard*> make_profession_cards(const GridRow<ProfessionCardEntry>& row, int card_width,
                                                   QWidget* container) {
    return place_cards<ProfessionCard>(row, card_width, [container](const ProfessionCardEntry& entry) {
        // The category is passed empty, because the row's header already displays it.
        return new ProfessionCard(QString::fromStdString(entry.name), entry.level, entry.skill_count, {}, entry.weight,
                                  container);
    });
}

}  // namespace quillane
