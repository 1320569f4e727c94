#pragma once
// The frame every entity view of the wiki is built in, and its building blocks: infobox cards and
// rows, collapsible article sections, the description with copyable waypoints, the entity image
// fetched in the background, the waypoint button, the damage and defence displays and the
// standard table of an article section. GUI thread only; every text that comes from the service
// is shown as plain text, and the description never reads a file or follows a link by itself.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

#include "core/json.h"
#include "ui/widgets/fancy_column.h"

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace quillane {

class DataClient;
class FancyTable;
class QuillaneClient;

inline constexpr int IMAGE_SIZE = 100;
inline constexpr int TIER1_WIDTH = 220;
inline constexpr int SECTION_MAX_WIDTH = 400;
inline constexpr int WP_COPIED_MS = 2000;
inline constexpr int DESCRIPTION_COPIED_MS = 1500;
inline constexpr int BAR_HEIGHT = 8;
inline constexpr int SECTION_TABLE_MAX_ROWS = 12;
inline constexpr int TABLE_ROW_HEIGHT = 32;
inline constexpr int TABLE_MAX_HEIGHT = 400;
inline constexpr int IMAGE_TIMEOUT_MS = 10000;

// Opens an address in the system web browser; tests replace it to see what would open.
using BrowserOpener = std::function<void(const QUrl& address)>;
void set_detail_browser_opener(BrowserOpener opener);
void open_in_browser(const QUrl& address);

// Whether the wiki can open an entity Type; the wiki page sets it from its path table, so that a
// linked row of a Type it cannot open shows as a plain row. Until then no Type links.
using WikiLinkCheck = std::function<bool(const std::string& type)>;
void set_wiki_link_check(WikiLinkCheck check);

// An entity reference as views hand it to navigation: {"Name": ..., "Type": ...}.
Json entity_ref(const std::string& name, const std::string& type);

// The views' fetches under way (market prices, acquisition and usage). They reach only the
// service clients, which live as long as the program, and copies; a test waits for zero before
// its fake services go.
std::shared_ptr<std::atomic<int>> detail_view_workers();

// A label row of an infobox card: the label at the left, the value at the right. A row with an
// entity shows its value as a link and reports the entity when pressed.
struct StatRowOptions {
    bool highlight = false;
    bool toggleable = false;
    bool indent = false;
    std::optional<QString> label_color;
    std::optional<Json> entity;  // {"Name", "Type"}
};

class StatRow : public QWidget {
    Q_OBJECT

public:
    StatRow(const QString& label, const QString& value, StatRowOptions options = {}, QWidget* parent = nullptr);
    void set_value(const QString& text);
    void set_label(const QString& text);
    QString label_text() const;
    QString value_text() const;
    const std::optional<Json>& entity() const { return entity_; }
    QLabel* value_label() const { return value_; }

signals:
    void clicked();
    void entity_clicked(const quillane::Json& ref);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QLabel* label_ = nullptr;
    QLabel* value_ = nullptr;
    std::optional<Json> entity_;
};

// A prominent row of the tier-1 card.
class Tier1StatRow : public QFrame {
    Q_OBJECT

public:
    Tier1StatRow(const QString& label, const QString& value, QWidget* parent = nullptr);
    QString label_text() const;
    QString value_text() const;

private:
    QLabel* label_ = nullptr;
    QLabel* value_ = nullptr;
};

// A titled card of rows; the tier-1 variant is painted on the blue gradient.
class InfoboxSection : public QFrame {
    Q_OBJECT

public:
    explicit InfoboxSection(const QString& title = {}, bool tier1 = false, QWidget* parent = nullptr);
    void add_row(QWidget* row);
    void add_widget(QWidget* widget);
    bool tier1() const { return tier1_; }
    const QString& title() const { return title_; }
    // The rows in order (StatRow or Tier1StatRow, or other widgets).
    std::vector<QWidget*> rows() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    bool tier1_ = false;
    QVBoxLayout* layout_ = nullptr;
    std::vector<QWidget*> rows_;
};

// A collapsible article section: a header with title, subtitle (shown only while collapsed),
// header widgets and chevron, above its content.
class DataSection : public QFrame {
    Q_OBJECT

public:
    explicit DataSection(const QString& title, const QString& subtitle = {}, bool expanded = true,
                         QWidget* parent = nullptr);
    void toggle();
    void set_subtitle(const QString& text);
    void set_loading();
    void set_content(QWidget* widget);
    void add_header_widget(QWidget* widget);

    const QString& title_text() const { return title_text_; }
    const QString& subtitle_text() const { return subtitle_text_; }
    bool expanded() const { return expanded_; }
    QWidget* header() const { return header_; }
    QWidget* content() const { return content_; }
    QLabel* subtitle_label() const { return subtitle_; }
    QLabel* chevron() const { return chevron_; }

private:
    void apply_state();

    QString title_text_;
    QString subtitle_text_;
    bool expanded_ = true;
    QWidget* header_ = nullptr;
    QHBoxLayout* header_layout_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* chevron_ = nullptr;
    QFrame* line_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* content_layout_ = nullptr;
};

// Shows an in-game waypoint command and copies it on click; each click shows "✓ Copied!" for
// WP_COPIED_MS on a timer of its own.
class WaypointCopyButton : public QPushButton {
    Q_OBJECT

public:
    // planet: a planet record (its Properties.TechnicalName, else its Name) or a planet name;
    // coordinates: Longitude, Latitude and optionally Altitude.
    WaypointCopyButton(const Json& planet, const Json& coordinates, const Json& name, QWidget* parent = nullptr);
    const QString& waypoint() const { return waypoint_; }
    // A long waypoint is drawn cut with "…" where its card is narrower; the tool tip and the
    // clipboard always get all of it.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void on_click();
    void apply_look(bool copied);

    QString waypoint_;
};

// A square with the first letters of a name, later the entity's image.
class ImagePlaceholder : public QLabel {
    Q_OBJECT

public:
    explicit ImagePlaceholder(const QString& text, int side = 160, QWidget* parent = nullptr);
    void show_image(const QImage& image);
    bool has_image() const { return has_image_; }

private:
    int side_;
    bool has_image_ = false;
};

// One bar of a damage spread; filled to a whole percent of its track.
class DamageBar : public QWidget {
    Q_OBJECT

public:
    DamageBar(int percent, const QString& color, QWidget* parent = nullptr);
    int percent() const { return percent_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int percent_;
    QString color_;
};

// The bars of a damage spread (damage type to share in percent), largest value full.
class MobDamageGridWidget : public QWidget {
    Q_OBJECT

public:
    explicit MobDamageGridWidget(const Json& spread, const QString& label = {}, QWidget* parent = nullptr);
};

// Total and per-type defence rows of a defence record (damage type to value).
class DefenseBreakdownWidget : public QWidget {
    Q_OBJECT

public:
    explicit DefenseBreakdownWidget(const Json& defense = Json(), QWidget* parent = nullptr);
};

// The description's browser: it opens no link itself and reads no resource, so a link or an
// image of the service's text can never reach a file or another scheme; the wheel scrolls the
// page around it.
class DescriptionBrowser : public QTextBrowser {
    Q_OBJECT

public:
    explicit DescriptionBrowser(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
    // Resources asked for since construction (none is ever read).
    int resource_requests() const { return resource_requests_; }
    // Sizes the box to its text at its width now; done again whenever the width changes, so the
    // text never scrolls by itself and the page scrolls as a whole.
    void fit_height();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int resource_requests_ = 0;
    int fitted_width_ = -1;
};

// True when the HTML holds some text once its tags and surrounding blanks are gone.
bool description_has_text(const std::string& html);
// The description with every waypoint span turned into a "waypoint:" link that reads "⧉ " and
// the span's label.
QString waypoint_links_html(const QString& html);

QLabel* section_title_label(const QString& text, QWidget* parent = nullptr);
QLabel* no_data_label(const QString& text, QWidget* parent = nullptr);

struct SectionTableOptions {
    int max_visible_rows = SECTION_TABLE_MAX_ROWS;
    bool searchable = true;
    std::optional<std::pair<std::string, std::string>> default_sort;  // key, "ASC"/"DESC"
};
FancyTable* make_section_table(std::vector<ColumnDef> columns, std::vector<Json> data, SectionTableOptions options = {},
                               QWidget* parent = nullptr);

// The frame of every entity view: the infobox (header row and card row), the description and
// the article sections. Views derive from it and build in their constructor.
class WikiDetailView : public QWidget {
    Q_OBJECT

public:
    explicit WikiDetailView(Json item, std::string quillane_base_url = {}, DataClient* data_client = nullptr,
                            QWidget* parent = nullptr);

    void set_edit_url(const std::string& url);
    const std::string& edit_url() const { return edit_url_; }
    const Json& item() const { return item_; }
    const std::vector<DataSection*>& article_sections() const { return article_sections_; }
    // The page type whose view this is (set by whoever chose the view).
    void set_page_type_id(std::string id) { page_type_id_ = std::move(id); }
    const std::string& page_type_id() const { return page_type_id_; }

    DescriptionBrowser* description() const { return description_; }
    ImagePlaceholder* image_label() const { return image_label_; }
    QPushButton* edit_button() const { return edit_button_; }
    // The "Market Prices" section, once set up; the tier its prices are asked for (0..10).
    DataSection* market_prices_section() const { return mps_section_; }
    bool market_prices_tierable() const { return mps_tierable_; }
    int market_prices_tier() const { return mps_selected_tier_; }
    DataSection* acquisition_section() const { return acquisition_section_; }
    // The kind the exchange link of the panels is for (set by add_acquisition_and_usage).
    const std::string& exchange_kind() const { return exchange_kind_; }
    DataSection* usage_section() const { return usage_section_; }
    QHBoxLayout* header_row() const { return header_row_; }
    QHBoxLayout* card_row() const { return card_row_; }
    // Images that arrived and decoded.
    int images_shown() const { return images_shown_; }

signals:
    void entity_navigate(const quillane::Json& ref);

protected:
    void add_image_placeholder(const QString& text);
    void load_image_async(const std::string& address);
    // Starts the image of kind ("/api/img/<kind>/<Id>") when the entity has an Id and the base
    // address is set.
    void load_entity_image(const std::string& kind);
    QLabel* make_badge(const QString& text);
    QLabel* make_subtitle_text(const QString& text);
    void add_infobox_title(const QString& name, const std::vector<QWidget*>& subtitle_widgets = {});
    void add_section(InfoboxSection* section);
    StatRow* linked_stat_row(const QString& label, const QString& value, const std::string& type,
                             StatRowOptions options = {});
    void set_description_html(const std::string& html);
    void add_article_section(QWidget* widget);
    // Connects a section table's double click to navigation with the row's name column.
    void navigate_on_activation(FancyTable* table, const std::string& name_key, const std::string& type);

    const std::string& quillane_base_url() const { return quillane_base_url_; }
    DataClient* data_client() const { return data_client_; }
    // Views that show market prices or exchange links set the web client before they build.
    void set_quillane_client(QuillaneClient* client) { quillane_client_ = client; }
    QuillaneClient* quillane_client() const { return quillane_client_; }

    // Adds "Market Prices" (only with a web client): the record's prices by its Id, per tier for
    // a tierable Type, on "wiki-detail-mps" threads. A reply for a tier no longer selected is
    // dropped, so quick tier changes end on the last one.
    void setup_market_prices_section();
    void on_market_prices_loaded(const Json& snapshot);
    QWidget* build_mps_section_content(const Json& snapshot);
    void on_mps_tier_changed(int tier);
    // For views that run the section themselves (the armor set prices one piece at a time).
    void set_market_prices_section(DataSection* section) { mps_section_ = section; }

    // Adds "Acquisition" and "Usage" (in that order, or Usage first) in their loading state and,
    // with a data client and a name, fetches both one after the other on one thread of that name.
    // Each reply becomes its panel with the exchange address of the record for exchange_kind and
    // links through entity_navigate.
    void add_acquisition_and_usage(const std::string& thread_name, const std::string& exchange_kind,
                                   bool usage_expanded = true, bool usage_first = false);

private:
    void on_image_loaded(const QImage& image);
    void on_description_link(const QUrl& link);
    void fetch_market_prices(int tier);
    void on_panel_loaded(bool acquisition, const Json& reply);

    Json item_;
    std::string quillane_base_url_;
    DataClient* data_client_ = nullptr;
    QuillaneClient* quillane_client_ = nullptr;
    DataSection* mps_section_ = nullptr;
    bool mps_tierable_ = false;
    int mps_selected_tier_ = 0;
    DataSection* acquisition_section_ = nullptr;
    DataSection* usage_section_ = nullptr;
    std::string exchange_kind_;
    std::string edit_url_;
    std::string page_type_id_;
    std::vector<DataSection*> article_sections_;
    ImagePlaceholder* image_label_ = nullptr;
    QPushButton* edit_button_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QHBoxLayout* header_row_ = nullptr;
    QHBoxLayout* card_row_ = nullptr;
    DescriptionBrowser* description_ = nullptr;
    int images_shown_ = 0;
};

}  // namespace quillane
