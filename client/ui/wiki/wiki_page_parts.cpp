/*
 * Builds the widgets the wiki is put together from: clickable cards and their grid, section titles
 * and message pages, the contents panel and the list of search results. The text shown in labels
 * goes through one plain-text label helper, and colours come from the theme constants. The
 * contents panel and the results view are filled through one call that empties their layout and
 * builds it anew, so a caller may repeat that call at any time. Clicks travel outward: a card
 * calls the function it was given with its title, a contents entry emits the section's widget, and
 * a result row hands back its whole record. Old widgets are deleted later rather than at once,
 * because the refill may be running inside a click on one of them.
 */
#include "ui/wiki/wiki_page_parts.h"

#include <algorithm>
#include <map>

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QTextLayout>
#include <QVBoxLayout>

#include "data/wiki_categories.h"
#include "data/wiki_columns.h"
#include "data/wiki_values.h"
#include "gui_base/entity_types.h"
#include "gui_base/icons.h"
#include "gui_base/search_ranking.h"
#include "gui_base/theme.h"
#include "ui/widgets/plain_tool_tip.h"

namespace quillane {

namespace {

// The text format is fixed to plain text because QLabel otherwise guesses, and a name or query
// that looks like HTML would be rendered as markup.
QLabel* plain_label(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}

// Gives an empty string when the record is not an object, the key is missing or its value is not a
// string, so callers test for empty only and malformed records do not throw here.
std::string json_text(const Json& record, const char* key) {
    if (!record.is_object()) return {};
    const auto found = record.find(key);
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A search result row: a flat box that reports a left click.
class SearchResultRow : public QWidget {
public:
    // The row keeps its own copy of the result, so it does not depend on the array it was built
    // from still existing when it is clicked.
    SearchResultRow(Json result, std::function<void(const Json&)> on_click, QWidget* parent)
        : QWidget(parent), result_(std::move(result)), on_click_(std::move(on_click)) {
        setObjectName(QStringLiteral("wikiSearchRow"));
        // A plain QWidget subclass does not paint the background of its style sheet without this
        // attribute.
        setAttribute(Qt::WA_StyledBackground, true);
        setAttribute(Qt::WA_Hover, true);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("#wikiSearchRow { background: %1; border-radius: 4px; }"
                                     "#wikiSearchRow:hover { background: %2; }")
                          .arg(theme::SECONDARY, theme::HOVER));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 6, 12, 6);
        // DisplayName wins; Name stands in when it is missing, empty or not a string. With
        // neither, the row shows an empty label beside its type badge.
        std::string name = json_text(result_, "DisplayName");
        if (name.empty()) name = json_text(result_, "Name");
        auto* label =
            plain_label(QString::fromStdString(name),
                        QStringLiteral("color: %1; font-size: 13px; background: transparent;").arg(theme::TEXT), this);
        label->setToolTip(plain_tool_tip(label->text()));
        row->addWidget(label, 1);
        auto* badge = plain_label(QString::fromStdString(get_type_name(json_text(result_, "Type"))),
                                  QStringLiteral("color: %1; font-size: 11px; background: %2; border-radius: 3px; "
                                                 "padding: 1px 6px;")
                                      .arg(theme::TEXT_MUTED, theme::PRIMARY),
                                  this);
        row->addWidget(badge);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // The handler runs on the press, not on the release, and may end in the results being
        // replaced. This row must outlive that, as the base class call below still uses it;
        // show_results therefore removes rows with deleteLater.
        if (event->button() == Qt::LeftButton && on_click_) on_click_(result_);
        QWidget::mousePressEvent(event);
    }

private:
    Json result_;
    std::function<void(const Json&)> on_click_;
};

}  // namespace

// The card is a push button whose content is a layout of labels: abbreviation square, title over
// description, arrow. The button's own text stays unset, so callers read the title through
// title(), as build_card_grid does.
WikiCard::WikiCard(const std::string& abbreviation, const std::string& title, const std::string& description,
                   QWidget* parent)
    : QPushButton(parent), title_(QString::fromStdString(title)) {
    setObjectName(QStringLiteral("wikiCard"));
    setFixedHeight(CARD_HEIGHT);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // A long description may not fit the card's height.
    setToolTip(plain_tool_tip(QString::fromStdString(description)));
    setStyleSheet(QStringLiteral("#wikiCard { background: %1; border: 1px solid %2; border-radius: 6px; }"
                                 "#wikiCard:hover { background: %3; border-color: %4; }")
                      .arg(theme::SECONDARY, theme::BORDER, theme::HOVER, theme::ACCENT));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* square = plain_label(QString::fromStdString(abbreviation),
                               QStringLiteral("background: %1; border-radius: 6px; color: %2; font-size: 11px; "
                                              "font-weight: bold; letter-spacing: 0.5px;")
                                   .arg(theme::PRIMARY, theme::TEXT),
                               this);
    square->setFixedSize(48, 48);
    square->setAlignment(Qt::AlignCenter);
    row->addWidget(square);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // This stretch and the one after the description centre the two texts vertically within the
    // fixed height.
    texts->addStretch(1);
    texts->addWidget(plain_label(
        title_,
        QStringLiteral("color: %1; font-size: 14px; font-weight: bold; background: transparent;").arg(theme::TEXT),
        this));
    // The whole description is kept apart from the label's text, because resizeEvent shortens it
    // afresh each time. Shortening the label's current text instead would lose words for good once
    // the card had been narrow.
    description_ = QString::fromStdString(description);
    about_ = plain_label(description_,
                         QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(theme::TEXT_MUTED),
                         this);
    about_->setWordWrap(true);
    texts->addWidget(about_);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    auto* arrow = plain_label(
        QStringLiteral("\u2192"),
        QStringLiteral("color: %1; font-size: 16px; background: transparent;").arg(theme::TEXT_MUTED), this);
    arrow->setFixedWidth(20);
    row->addWidget(arrow);
    // Makes presses and hovering land on the button instead of on the labels covering it. It has
    // to come after the last label is created, since findChildren sees only those that exist by
    // now.
    for (QLabel* label : findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void WikiCard::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    // The card's height is fixed: the title and two description lines fit, a third would be cut
    // through the middle.
    about_->ensurePolished();
    // A label without a width yet is measured by its size hint, because fit_to_lines returns the
    // text uncut for a width of zero.
    const int width = about_->width() > 0 ? about_->width() : about_->sizeHint().width();
    about_->setText(fit_to_lines(description_, about_->font(), width, 2));
}

// Breaks the text into at most max_lines lines of the given width, joined by newlines; only the
// last line allowed can end in an ellipsis. With max_lines 2 and a long text, the first pass adds
// a full line (0 lines held, not 1), and the second finds 1 held, takes all that remains, shortens
// it to the width and stops. Text that fits one line comes back as one line. A width or line count
// of zero or less returns the text unchanged.
QString fit_to_lines(const QString& text, const QFont& font, int width, int max_lines) {
    if (width <= 0 || max_lines <= 0 || text.isEmpty()) return text;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        // No valid line means the text is used up before the limit was reached, so nothing needs
        // shortening.
        if (!line.isValid()) break;
        // The width decides where the line breaks, so it must be set before textLength is read
        // below.
        line.setLineWidth(width);
        if (static_cast<int>(lines.size()) == max_lines - 1) {
            // The last line allowed takes the rest, elided.
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

// Lays the cards out row by row and returns the grid widget, owned by the parent if there is one.
// The click function is copied into each card's connection, so the caller's need not live on. No
// entries give an empty grid without blanks.
QWidget* build_card_grid(const std::vector<WikiCardEntry>& entries, const std::function<void(const QString&)>& on_click,
                         QWidget* parent) {
    auto* grid_widget = new QWidget(parent);
    auto* grid = new QGridLayout(grid_widget);
    grid->setContentsMargins(0, 8, 0, 0);
    grid->setSpacing(12);
    for (int column = 0; column < wiki::GRID_COLUMNS; ++column) grid->setColumnStretch(column, 1);
    int index = 0;
    for (const WikiCardEntry& entry : entries) {
        auto* card = new WikiCard(entry.abbreviation, entry.title, entry.description, grid_widget);
        const QString title = card->title();
        QObject::connect(card, &QPushButton::clicked, card, [on_click, title] { on_click(title); });
        // Division gives the row and the remainder the column: if GRID_COLUMNS were 3, the fifth
        // card (index 4) would go to row 1, column 1.
        grid->addWidget(card, index / wiki::GRID_COLUMNS, index % wiki::GRID_COLUMNS);
        ++index;
    }
    // Fills the rest of the last row with invisible widgets. With 3 columns and 5 cards, index 5
    // leaves remainder 2, so one blank goes to row 1, column 2, and index 6 ends the loop.
    while (index % wiki::GRID_COLUMNS != 0) {
        auto* blank = new QWidget(grid_widget);
        blank->setAttribute(Qt::WA_TranslucentBackground, true);
        blank->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        grid->addWidget(blank, index / wiki::GRID_COLUMNS, index % wiki::GRID_COLUMNS);
        ++index;
    }
    return grid_widget;
}

QLabel* wiki_section_title(const QString& text, QWidget* parent) {
    auto* label = plain_label(text,
                              QStringLiteral("color: %1; font-size: 16px; font-weight: bold; margin-top: 12px; "
                                             "margin-bottom: 4px;")
                                  .arg(theme::TEXT),
                              parent);
    return label;
}

QWidget* wiki_message_page(const QString& text, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    auto* label = plain_label(text, QStringLiteral("color: %1; font-size: 14px;").arg(theme::TEXT_MUTED), page);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    column->addWidget(label);
    return page;
}

// The title must match an entry exactly, including case. Any other title gets the same icon as
// "Details", so a new kind of section works without an entry here but looks generic.
std::string_view section_icon(const QString& title) {
    static const std::map<QString, std::string_view> icons_by_title = {
        {QStringLiteral("Details"), icons::INFO_CIRCLE},
        {QStringLiteral("Market Prices"), icons::BAR_CHART},
        {QStringLiteral("Locations"), icons::MAP_PIN},
        {QStringLiteral("Facilities"), icons::MAP_PIN},
        {QStringLiteral("Spawns"), icons::MAP_PIN},
        {QStringLiteral("Maturities"), icons::LIST_BULLETS},
        {QStringLiteral("Steps"), icons::LIST_BULLETS},
        {QStringLiteral("Dependencies"), icons::LIST_BULLETS},
        {QStringLiteral("Skill Components"), icons::LIST_BULLETS},
        {QStringLiteral("Affected Professions"), icons::LIST_BULLETS},
        {QStringLiteral("Waves"), icons::LIST_BULLETS},
        {QStringLiteral("Loots"), icons::GIFT},
        {QStringLiteral("Drops"), icons::GIFT},
        {QStringLiteral("Globals"), icons::GLOBE},
        {QStringLiteral("Acquisition"), icons::SHOPPING_BAG},
        {QStringLiteral("Usage"), icons::WRENCH},
        {QStringLiteral("Tiers"), icons::RING_SEGMENTS},
        {QStringLiteral("Set Pieces"), icons::RING_SEGMENTS},
        {QStringLiteral("Construction"), icons::BLUEPRINT},
        {QStringLiteral("Offers"), icons::SHOP_FRONT},
        {QStringLiteral("Rewards"), icons::STAR},
        {QStringLiteral("Unlocked By"), icons::PADLOCK_OPEN},
        {QStringLiteral("Skill Unlocks"), icons::PADLOCK_OPEN},
        {QStringLiteral("Pet Skills"), icons::STAR_SHARP},
    };
    const auto found = icons_by_title.find(title);
    return found != icons_by_title.end() ? found->second : icons::INFO_CIRCLE;
}

WikiTocPanel::WikiTocPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("wikiToc"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedWidth(TOC_WIDTH);
    setStyleSheet(QStringLiteral("#wikiToc { background: %1; border-right: 1px solid %2; }")
                      .arg(theme::MAIN_DARK, theme::BORDER));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(0);
    auto* heading = plain_label(QStringLiteral("Contents"),
                                QStringLiteral("color: %1; font-size: 11px; font-weight: bold; letter-spacing: 0.5px; "
                                               "padding: 0px 10px 6px 10px;")
                                    .arg(theme::TEXT_MUTED),
                                this);
    column->addWidget(heading);
    // The entries have a layout of their own between the heading and the stretch, so set_sections
    // can empty it without touching either.
    entries_ = new QVBoxLayout;
    entries_->setSpacing(0);
    column->addLayout(entries_);
    column->addStretch(1);
}

// Replaces all entries. The list starts with a "Details" entry that has no widget, followed by the
// sections in the order given; sections without a title are left out.
void WikiTocPanel::set_sections(const std::vector<WikiArticleSection>& sections) {
    while (QLayoutItem* item = entries_->takeAt(0)) {
        // Taking an item out of the layout leaves its widget alive as a child of the panel, so the
        // button is deleted separately. It is deleted later because this call may come from that
        // button's own click.
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    std::vector<WikiArticleSection> entries{{QStringLiteral("Details"), nullptr}};
    for (const WikiArticleSection& section : sections)
        if (!section.title.isEmpty()) entries.push_back(section);
    for (const WikiArticleSection& entry : entries) {
        auto* button = new QPushButton(this);
        button->setObjectName(QStringLiteral("wikiTocEntry"));
        // The column is narrow: a long title ends in "…" (its tooltip holds the whole title).
        QFont font = button->font();
        // Must be the size the style sheet below sets, hence the shared constant: the title is
        // measured with this font, and a different size would shorten it too early or let it run
        // over.
        font.setPixelSize(TOC_ENTRY_FONT_PX);
        button->setText(QFontMetrics(font).elidedText(entry.title, Qt::ElideRight, TOC_TEXT_WIDTH));
        // The button's text may be shortened, so the full title is stored here for entry_titles to
        // read.
        button->setProperty("tocTitle", entry.title);
        button->setFlat(true);
        button->setFixedHeight(28);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(plain_tool_tip(entry.title));
        button->setIcon(svg_icon(section_icon(entry.title), theme::TEXT_MUTED, 24));
        button->setIconSize(QSize(14, 14));
        // The first arg call fills %1 to %3 with the colours; the second then fills %4, the lowest
        // marker left, with the font size.
        button->setStyleSheet(
            QStringLiteral("#wikiTocEntry { color: %1; font-size: %4px; text-align: left; border: none; "
                           "padding: 2px 8px 2px 10px; background: transparent; }"
                           "#wikiTocEntry:hover { background: %2; color: %3; }")
                .arg(theme::TEXT_MUTED, theme::HOVER, theme::TEXT)
                .arg(TOC_ENTRY_FONT_PX));
        // A section's widget can be destroyed while its entry is still shown. The QPointer then
        // turns null and the click does nothing.
        QPointer<QWidget> target = entry.widget;
        // Decided now and not at the click: by then a destroyed section would also be null and
        // could not be told from "Details", whose click emits a null pointer on purpose.
        const bool details = entry.widget == nullptr;
        connect(button, &QPushButton::clicked, this, [this, target, details] {
            if (details) {
                emit entry_clicked(nullptr);
            } else if (target) {
                emit entry_clicked(target.data());
            }
        });
        entries_->addWidget(button);
    }
}

// Reads the full titles in display order. Buttons waiting for deletion are not listed, because
// set_sections has already taken them out of the layout.
QStringList WikiTocPanel::entry_titles() const {
    QStringList titles;
    for (int i = 0; i < entries_->count(); ++i) {
        if (auto* button = qobject_cast<QPushButton*>(entries_->itemAt(i)->widget()))
            titles << button->property("tocTitle").toString();
    }
    return titles;
}

WikiSearchResultsView::WikiSearchResultsView(QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(16, 8, 16, 8);
    layout_->setSpacing(8);
    // Starts with an empty array and not with null, since null would show the message about the
    // connection.
    show_results(QString(), Json::array());
}

// Rebuilds the view from nothing: heading, then one block per type name with its rows, or a
// message if no usable result is left. Anything that is not an array counts as having no results,
// and null among these gets its own message.
void WikiSearchResultsView::show_results(const QString& query, const Json& results) {
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so the old widgets are hidden first to keep them
            // from showing under the new ones.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    groups_.clear();
    rows_ = 0;
    layout_->addWidget(plain_label(QStringLiteral("Search results for \"%1\"").arg(query),
                                   QStringLiteral("color: %1; font-size: 16px; font-weight: bold;").arg(theme::TEXT),
                                   this));
    // A vector searched in order, not a map, keeps the groups in the order their type first
    // appears, and so keeps the ranking of the results. Types A, B, A give group A with the first
    // and third result, then group B with the second.
    std::vector<std::pair<std::string, std::vector<Json>>> groups;
    if (results.is_array()) {
        for (const Json& result : results) {
            // Entries that are not objects are skipped, so an array of nothing else ends in the
            // "No results found." message.
            if (!result.is_object()) continue;
            const std::string group = get_type_name(json_text(result, "Type"));
            auto found =
                std::find_if(groups.begin(), groups.end(), [&](const auto& entry) { return entry.first == group; });
            if (found == groups.end()) {
                groups.emplace_back(group, std::vector<Json>{});
                // Adding a group may move the vector's storage, so the iterator is taken again
                // before it is used.
                found = groups.end() - 1;
            }
            found->second.push_back(result);
        }
    }
    if (groups.empty()) {
        // Null results: the search never reached the service, which is not the same as no match.
        auto* none = plain_label(results.is_null() ? QString::fromUtf8(SEARCH_NEEDS_SERVICE_TEXT) +
                                                         QStringLiteral(" Check your connection and search again.")
                                                   : QStringLiteral("No results found."),
                                 QStringLiteral("color: %1; font-size: 14px;").arg(theme::TEXT_MUTED), this);
        none->setAlignment(Qt::AlignCenter);
        none->setWordWrap(true);
        layout_->addWidget(none);
        layout_->addStretch(1);
        return;
    }
    for (const auto& [group, members] : groups) {
        // group_titles returns these upper-case headings, while the badge in each row shows the
        // type name as get_type_name gives it.
        const QString heading = QString::fromStdString(group).toUpper();
        groups_ << heading;
        layout_->addWidget(plain_label(heading,
                                       QStringLiteral("color: %1; font-size: 11px; font-weight: bold; letter-spacing: "
                                                      "0.5px; margin-top: 8px; margin-bottom: 4px;")
                                           .arg(theme::TEXT_MUTED),
                                       this));
        for (const Json& result : members) {
            // The rows are children of this view and are destroyed with it, so the captured
            // pointer stays valid for as long as a row can be clicked.
            layout_->addWidget(new SearchResultRow(
                result, [this](const Json& clicked) { emit result_selected(clicked); }, this));
            ++rows_;
        }
    }
    // Keeps the rows together at the top. The stretch is a layout item as well, so the loop at the
    // start of the next call removes it and stretches do not pile up.
    layout_->addStretch(1);
}

QStringList WikiSearchResultsView::group_titles() const { return groups_; }
int WikiSearchResultsView::row_count() const { return rows_; }

}  // namespace quillane
