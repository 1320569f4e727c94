/*
 * Builds the small Qt pieces a detail card is put together from, and the texts they show. Format
 * helpers turn JSON values into short strings, with a placeholder or empty text for missing data.
 * The row, pill, recipe and button builders return widgets without a parent, so the caller has to
 * place them in a layout or otherwise own them. Clicks on entity labels take one path:
 * attach_press_handler installs a filter, and entity_click_handler passes a reference to the
 * caller's callback. Map buttons call the given opener or else lead to the main window's maps
 * page.
 */
#include "ui/detail/card_blocks.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "core/iso_time.h"
#include "core/waypoint.h"
#include "data/wiki_formatters.h"
#include "data/wiki_values.h"
#include "gui_base/icons.h"
#include "ui/shell/icon_sidebar.h"
#include "ui/shell/main_window.h"
#include "ui/shell/page_registry.h"
#include "ui/shell/shell_page.h"
#include "ui/wiki/kit/wiki_detail.h"

namespace quillane::card {

namespace {

// Accepts JSON numbers only; a number held as text gives no value, so fv shows "-" for it and
// overlay_format_ped "0".
std::optional<double> number_of(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Calls a handler on every mouse press of the widget it watches.
class PressFilter : public QObject {
public:
    PressFilter(QObject* parent, PressHandler handler) : QObject(parent), handler_(std::move(handler)) {}

protected:
    // Runs the handler for any mouse button and returns true, so neither the widget nor its
    // parents receive the press. The second press of a double click arrives as another event type
    // and goes to the base class.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            handler_(static_cast<QMouseEvent*>(event)->button());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    PressHandler handler_;
};

// Escapes the text, so names with < or & show as written. The three-argument form of arg fills the
// places in one pass; a "%1" within the text stays as it is.
QString colored(const QString& text, const char* color, bool bold = false) {
    return QString("<span style=\"color:%1;%2\">%3</span>")
        .arg(color, bold ? "font-weight:bold;" : "", text.toHtmlEscaped());
}

// Gives the amount followed by "x ", or nothing for an amount that is zero or no number, so a
// caller can test for an empty string.
QString amount_prefix(const Json& amount) {
    const std::optional<double> n = number_of(amount);
    if (!n || *n == 0) return {};
    return qs(data_number_text(amount)) + "x ";
}

std::string name_or_unknown(const Json& value) {
    return value.is_string() && !value.get<std::string>().empty() ? value.get<std::string>() : "?";
}

QPushButton* small_icon_button(std::string_view icon, const QString& tooltip) {
    auto* button = new QPushButton;
    button->setFixedSize(20, 18);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(svg_icon(icon, TEXT_DIM, 14));
    button->setIconSize(QSize(14, 14));
    button->setToolTip(tooltip);
    button->setStyleSheet(QString("QPushButton { background: transparent; border: none; border-radius: 3px; }"
                                  "QPushButton:hover { background: %1; }")
                              .arg(TAB_HOVER_BG));
    return button;
}

// Finds the shell's main window among the application's top-level widgets and brings it to the
// front on the maps page. Returns silently when there is no such window, and skips the jump if the
// page offers no MapsOperations.
void open_on_maps_page(const std::string& planet, std::int64_t location_id) {
    MainWindow* window = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if ((window = qobject_cast<MainWindow*>(top)) != nullptr) break;
    if (window == nullptr) return;
    if (window->isHidden()) window->show();
    window->activateWindow();
    window->raise();
    if (window->sidebar()) window->sidebar()->set_active(PAGE_MAPS);
    QWidget* page = window->ensure_page(PAGE_MAPS);
    if (auto* maps = page_operations<MapsOperations>(page)) maps->navigate_to_location(planet, location_id);
}

}  // namespace

// ---- formats ----

std::string fv(std::optional<double> value, int decimals) {
    // Missing, infinite and NaN values all show as "-". As an example of the rounding, 0.125 with
    // two decimals reads "0.12".
    if (!value || !std::isfinite(*value)) return "-";
    // fmt rounds the exact binary value, ties to the even digit.
    return fmt::format("{:.{}f}", *value, decimals);
}

std::string fv(const Json& value, int decimals) { return fv(number_of(value), decimals); }

// Values from 1000 up are shown in thousands with one decimal, so 12340 becomes "12.3K"; smaller
// ones get two decimals, so 12.5 becomes "12.50". Anything but a number gives "0".
std::string overlay_format_ped(const Json& value) {
    const std::optional<double> n = number_of(value);
    if (!n) return "0";
    if (*n >= 1000) return fmt::format("{:.1f}K", *n / 1000);
    std::string text = fmt::format("{:.2f}", *n);
    // A tiny negative such as -0.001 rounds to "-0.00"; the sign is dropped.
    if (text == "-0.00") text = "0.00";
    return text;
}

// Shows an age in its largest whole unit, rounded down at each step: 7199 seconds are 119 minutes
// and read "1h". Empty or unreadable times give an empty string.
std::string overlay_time_ago(std::string_view iso_time, std::int64_t now) {
    if (iso_time.empty()) return {};
    const std::optional<std::int64_t> then = parse_iso_zoned_seconds(iso_time);
    if (!then) return {};
    const std::int64_t age = now - *then;
    // Times ahead of now give a negative age and also read "now".
    if (age < 60) return "now";
    const std::int64_t minutes = age / 60;
    if (minutes < 60) return fmt::format("{}m", minutes);
    const std::int64_t hours = minutes / 60;
    if (hours < 24) return fmt::format("{}h", hours);
    return fmt::format("{}d", hours / 24);
}

std::string overlay_time_ago(std::string_view iso_time) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return overlay_time_ago(iso_time, now.count());
}

// Text passes unchanged, numbers go through the wiki's formatter, and everything else becomes
// empty.
std::string data_number_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (!value.is_number()) return {};
    return wiki::plain_number_text(value).value_or(std::string());
}

// ---- labels, rows and containers ----

QLabel* section_label(const QString& text) {
    auto* label = new QLabel(text.toUpper());
    label->setObjectName("detailSection");
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QString("color: %1; font-size: 10px; font-weight: bold; letter-spacing: 0.5px; "
                                 "padding-top: 4px; padding-bottom: 1px; background: transparent;")
                             .arg(SECTION_COLOR));
    return label;
}

PressHandler entity_click_handler(EntityRef ref, EntityClick on_click) {
    return [ref = std::move(ref), on_click = std::move(on_click)](Qt::MouseButton button) {
        // The stored reference serves later presses too, so the middle button's flag goes on a
        // copy. Set on ref itself, it would still be there for the next left click.
        EntityRef copy = ref;
        if (button == Qt::MiddleButton) copy[FORCE_NEW_KEY] = true;
        if (on_click) on_click(copy);
    };
}

// The widget owns the filter, which ends with it. Attach one handler per widget: a second filter
// would run first and consume the press before the earlier one sees it.
void attach_press_handler(QWidget* widget, PressHandler handler) {
    widget->setCursor(Qt::PointingHandCursor);
    widget->installEventFilter(new PressFilter(widget, std::move(handler)));
}

QWidget* stat_row(const QString& label, const QString& value, const StatRowOptions& options) {
    auto* row = new QWidget;
    row->setObjectName("statRow");
    row->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // Made in their row: a label with a style sheet is styled again each time it changes parent.
    auto* name = new QLabel(label, row);
    name->setObjectName("statLabel");
    name->setTextFormat(Qt::PlainText);
    // The name becomes a link only when there is both an entity and a callback; otherwise it keeps
    // the caller's label colour and takes no clicks.
    const bool linked = !options.entity.is_null() && options.on_click;
    name->setStyleSheet(
        QString("color: %1; font-size: 12px; background: transparent;").arg(linked ? ACCENT : options.label_color));
    if (linked) attach_press_handler(name, entity_click_handler(options.entity, options.on_click));
    auto* shown = new QLabel(value, row);
    shown->setObjectName("statValue");
    shown->setTextFormat(Qt::PlainText);
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    shown->setStyleSheet(QString("color: %1; font-size: 12px; font-weight: bold; background: transparent;")
                             .arg(options.highlight ? HIGHLIGHT_COLOR : TEXT_BRIGHT));
    layout->addWidget(name);
    layout->addWidget(shown, 1);
    return row;
}

QWidget* acq_row(const QString& name, const QString& info, const EntityRef& entity, EntityClick on_click,
                 const char* info_color) {
    auto* row = new QWidget;
    row->setObjectName("acqRow");
    row->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 1, 0, 1);
    layout->setSpacing(4);
    auto* label = new QLabel(name);
    label->setTextFormat(Qt::PlainText);
    // This has to be worked out before on_click is moved into the handler below, since the
    // callback may be empty afterwards.
    const bool linked = !entity.is_null() && on_click;
    label->setStyleSheet(
        QString("color: %1; font-size: 12px; background: transparent;").arg(linked ? ACCENT : TEXT_COLOR));
    if (linked) attach_press_handler(label, entity_click_handler(entity, std::move(on_click)));
    layout->addWidget(label);
    if (!info.isEmpty()) {
        auto* detail = new QLabel(info);
        detail->setTextFormat(Qt::PlainText);
        detail->setStyleSheet(QString("color: %1; font-size: 11px; background: transparent;")
                                  .arg(info_color != nullptr ? info_color : TEXT_DIM));
        layout->addWidget(detail);
    }
    layout->addStretch(1);
    return row;
}

QWidget* make_centered_label(const QString& text) {
    auto* widget = new QWidget;
    widget->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* label = new QLabel(text);
    label->setObjectName("centeredLabel");
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    label->setStyleSheet(QString("color: %1; font-size: 12px; background: transparent;").arg(TEXT_DIM));
    layout->addWidget(label);
    layout->addStretch(1);
    return widget;
}

// The layout belongs to the returned widget; it is handed out beside it so the caller can add
// rows. No closing stretch is added here.
std::pair<QWidget*, QVBoxLayout*> details_container() {
    auto* widget = new QWidget;
    widget->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(1);
    return {widget, layout};
}

// Empties the layout for refilling. takeAt removes the item and gives up its ownership, so taking
// index 0 until null visits each entry, and every item must be deleted here. A nested layout would
// be deleted without the widgets in it, so rows are best added as widgets.
void clear_layout(QLayout* layout) {
    if (layout == nullptr) return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // deleteLater waits for the event loop, so hiding keeps the old widget from showing
            // beside new content until then.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

QPushButton* make_exchange_link(const QString& text, const QString& url) {
    auto* button = new QPushButton(text);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QString("QPushButton { color: %1; font-size: 11px; border: none; background: transparent; "
                                  "padding-top: 2px; padding-bottom: 2px; text-align: left; }")
                              .arg(ACCENT));
    const QUrl address(url);
    QObject::connect(button, &QPushButton::clicked, button, [address] {
        // Opens web addresses only; with another scheme or an invalid address the click does
        // nothing.
        const QString scheme = address.scheme().toLower();
        if (address.isValid() && (scheme == "http" || scheme == "https")) open_in_browser(address);
    });
    return button;
}

// ---- navigation ----

QPushButton* sub_nav_pill(const QString& label, QScrollArea* scroll, QWidget* target) {
    auto* pill = new QPushButton(label);
    pill->setCursor(Qt::PointingHandCursor);
    pill->setStyleSheet(QString("QPushButton { background: %1; color: %2; font-size: 10px; border: none; "
                                "border-radius: 8px; padding: 2px 6px; }"
                                "QPushButton:hover { background: %3; color: %4; }")
                            .arg(BADGE_BG, TEXT_DIM, TAB_ACTIVE_BG, ACCENT));
    // The pill may outlive the scroll area or its target. QPointer turns null when either is
    // destroyed, and the click is then ignored.
    QPointer<QScrollArea> area(scroll);
    QPointer<QWidget> goal(target);
    QObject::connect(pill, &QPushButton::clicked, pill, [area, goal] {
        if (area && goal) area->ensureWidgetVisible(goal, 0, 10);
    });
    return pill;
}

QWidget* sub_nav_bar(const std::vector<std::pair<QString, QWidget*>>& entries, QScrollArea* scroll) {
    auto* bar = new QWidget;
    bar->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 2, 0, 4);
    layout->setSpacing(4);
    for (const auto& [label, target] : entries) layout->addWidget(sub_nav_pill(label, scroll, target));
    layout->addStretch(1);
    return bar;
}

QWidget* recipe_card(const Json& recipe, EntityClick on_click, bool link_product, bool link_ingredients,
                     const std::string& current_name) {
    auto* card = new QWidget;
    card->setObjectName("recipeCard");
    card->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background and accent border on the card itself; a bare rule would
    // reach the labels inside too.
    card->setStyleSheet(QString("#recipeCard { background: %1; border-left: 3px solid %2; border-radius: 6px; }")
                            .arg(BADGE_BG, ACCENT));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(4);

    const Json product = wiki::deep_get(recipe, {"Product"});
    const std::string product_name = name_or_unknown(wiki::deep_get(product, {"Name"}));
    // The product is not linked when its name is the one already on show, as passed in
    // current_name.
    const bool product_linked = link_product && on_click && product_name != current_name;
    const char* product_color = product_linked ? ACCENT : TEXT_COLOR;
    QString output;
    if (const QString amount = amount_prefix(wiki::deep_get(recipe, {"Amount"})); !amount.isEmpty())
        output += colored(amount, product_color, true);
    output += colored(qs(product_name), product_color);
    auto* output_line = new QLabel(output);
    output_line->setTextFormat(Qt::RichText);
    output_line->setStyleSheet("font-size: 12px; background: transparent;");
    if (product_linked) {
        const Json type = wiki::deep_get(product, {"Properties", "Type"});
        EntityRef ref{{"Name", product_name}, {"Type", type.is_string() ? type.get<std::string>() : "Material"}};
        // on_click is copied, not moved, because the ingredient links below still need it.
        attach_press_handler(output_line, entity_click_handler(std::move(ref), on_click));
    }
    layout->addWidget(output_line);

    const Json ingredients = wiki::deep_get(recipe, {"Ingredients"});
    if (ingredients.is_array() && !ingredients.empty()) {
        QString text = colored("from:", TEXT_DIM) + " ";
        // Links are resolved by name, so two ingredients of one name open the last one's type.
        auto types = std::make_shared<std::map<QString, std::string>>();
        bool first = true;
        for (const Json& ingredient : ingredients) {
            if (!first) text += colored(" + ", TEXT_DIM);
            first = false;
            const std::string name = name_or_unknown(wiki::deep_get(ingredient, {"Item", "Name"}));
            const QString part = amount_prefix(wiki::deep_get(ingredient, {"Amount"})) + qs(name);
            if (link_ingredients && on_click && name != current_name) {
                const Json type = wiki::deep_get(ingredient, {"Item", "Properties", "Type"});
                (*types)[qs(name)] = type.is_string() ? type.get<std::string>() : "Material";
                // The name is percent-encoded to fit the href. Filling all three places in one arg
                // call matters: "+" encodes as "%2B", and a later arg call would take its "%2" for
                // the colour's place.
                text += QString("<a href=\"%1\" style=\"color:%2; text-decoration:none;\">%3</a>")
                            .arg(QString(QUrl::toPercentEncoding(qs(name))), ACCENT, part.toHtmlEscaped());
            } else {
                text += colored(part, TEXT_COLOR);
            }
        }
        auto* line = new QLabel(text);
        line->setTextFormat(Qt::RichText);
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        line->setOpenExternalLinks(false);
        line->setStyleSheet("font-size: 11px; background: transparent;");
        // Both captures are copies kept by the connection, so the map and the callback last as
        // long as the label. The link arrives percent-encoded and is decoded to match the plain
        // names used as keys.
        QObject::connect(line, &QLabel::linkActivated, line, [types, on_click](const QString& link) {
            const QString name = QUrl::fromPercentEncoding(link.toUtf8());
            const auto found = types->find(name);
            if (found == types->end() || !on_click) return;
            on_click(EntityRef{{"Name", name.toStdString()}, {"Type", found->second}});
        });
        layout->addWidget(line);
    }
    return card;
}

// ---- waypoints and the map ----

std::string wp_planet(const Json& record) {
    // The technical name is preferred; an empty or missing one falls back to the planet's Name,
    // and without either the result is empty.
    const Json technical = wiki::deep_get(record, {"Planet", "Properties", "TechnicalName"});
    if (technical.is_string() && !technical.get<std::string>().empty()) return technical.get<std::string>();
    const Json name = wiki::deep_get(record, {"Planet", "Name"});
    if (name.is_string()) return name.get<std::string>();
    return {};
}

QPushButton* overlay_waypoint_btn(const std::string& planet, const Json& coordinates, const Json& name) {
    // A missing longitude or latitude counts as 0, while the altitude gets no such default and
    // goes to the formatter as found.
    const Json lon = wiki::deep_get(coordinates, {"Longitude"}, Json(0));
    const Json lat = wiki::deep_get(coordinates, {"Latitude"}, Json(0));
    const Json alt = wiki::deep_get(coordinates, {"Altitude"});
    const QString waypoint = qs(format_waypoint(Json(planet), lon, lat, alt, name));
    QPushButton* button = small_icon_button(quillane::icons::COPY, waypoint);
    QObject::connect(button, &QPushButton::clicked, button, [button, waypoint] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(waypoint);
        button->setIcon(svg_icon(quillane::icons::CHECK, SUCCESS_COLOR, 14));
        // The button is the timer's context object, so the reset is dropped if the button is
        // destroyed within COPIED_MS.
        QTimer::singleShot(COPIED_MS, button,
                           [button] { button->setIcon(svg_icon(quillane::icons::COPY, TEXT_DIM, 14)); });
    });
    return button;
}

// The button appears even without a usable location; its click then does nothing. An id of 0
// counts as none. A given opener replaces the jump to the main window's maps page.
QPushButton* overlay_map_btn(const std::string& planet, std::optional<std::int64_t> location_id, MapOpener open_map) {
    QPushButton* button = small_icon_button(icons::FOLDED_MAP, "Open on map");
    QObject::connect(button, &QPushButton::clicked, button, [planet, location_id, open_map = std::move(open_map)] {
        if (planet.empty() || !location_id || *location_id == 0) return;
        if (open_map) {
            open_map(planet, *location_id);
            return;
        }
        open_on_maps_page(planet, *location_id);
    });
    return button;
}

}  // namespace quillane::card
