#pragma once
// The pieces the wiki page puts in its content area: the category cards and their grid, section
// headings, the placeholders, the contents panel beside an entity page and the full search
// results. GUI thread only; every text that comes from the service is shown as plain text.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "core/json.h"

class QFont;
class QLabel;
class QResizeEvent;
class QVBoxLayout;

namespace quillane {

// A card of one category: the abbreviation in a square, the title above the description and an
// arrow at the right. A click opens the category.
class WikiCard : public QPushButton {
    Q_OBJECT

public:
    static constexpr int CARD_HEIGHT = 80;
    WikiCard(const std::string& abbreviation, const std::string& title, const std::string& description,
             QWidget* parent = nullptr);
    const QString& title() const { return title_; }
    // The description as the card shows it: the lines that fit under the title, the last one
    // ending in an ellipsis when the text goes on (the whole text is the card's tool tip).
    QLabel* description_label() const { return about_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString title_;
    QString description_;
    QLabel* about_ = nullptr;
};

// The text cut to at most max_lines lines of width at the font, the last one elided.
QString fit_to_lines(const QString& text, const QFont& font, int width, int max_lines);

// One card per entry in rows of wiki::GRID_COLUMNS; a short last row is filled with blank cells
// so every card keeps its share of the width. on_click receives the card's title.
struct WikiCardEntry {
    std::string abbreviation;
    std::string title;
    std::string description;
};
QWidget* build_card_grid(const std::vector<WikiCardEntry>& entries, const std::function<void(const QString&)>& on_click,
                         QWidget* parent = nullptr);
// A heading of the overview: 16 px bold with 12 px above and 4 px below.
QLabel* wiki_section_title(const QString& text, QWidget* parent = nullptr);
// A centred muted message in a column with 16 px margins ("Coming soon — ...", "Loading ...").
QWidget* wiki_message_page(const QString& text, QWidget* parent = nullptr);

inline constexpr const char* COMING_SOON_TEXT = "Coming soon \u2014 this section is under development.";

// An article section of an entity view that the contents panel can jump to.
struct WikiArticleSection {
    QString title;
    QWidget* widget = nullptr;
};

// The 24-by-24 glyph of a contents entry, chosen by its section title (the information glyph for
// any title it does not know).
std::string_view section_icon(const QString& title);

// The column of contents beside an entity page: "Contents", then "Details" (the top of the page)
// and one entry per titled section. A click reports the section (null for "Details").
class WikiTocPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int TOC_WIDTH = 150;
    static constexpr int TOC_ENTRY_FONT_PX = 12;
    // What an entry leaves its text beside the paddings and the icon.
    static constexpr int TOC_TEXT_WIDTH = 108;
    explicit WikiTocPanel(QWidget* parent = nullptr);
    void set_sections(const std::vector<WikiArticleSection>& sections);
    // The entries' titles in order, whole even where the entry shows them shortened.
    QStringList entry_titles() const;

signals:
    void entry_clicked(QWidget* section);

private:
    QVBoxLayout* entries_ = nullptr;
};

// The full results of a title-bar search: a heading, then the results grouped by their type's
// display name in the order of each group's first result. A left click on a row reports its
// result.
class WikiSearchResultsView : public QWidget {
    Q_OBJECT

public:
    explicit WikiSearchResultsView(QWidget* parent = nullptr);
    // Rebuilds the view from scratch; results is a list of search results, best first.
    void show_results(const QString& query, const Json& results);
    // The group headings in order, and the number of result rows.
    QStringList group_titles() const;
    int row_count() const;

signals:
    void result_selected(const quillane::Json& result);

private:
    QVBoxLayout* layout_ = nullptr;
    QStringList groups_;
    int rows_ = 0;
};

}  // namespace quillane
