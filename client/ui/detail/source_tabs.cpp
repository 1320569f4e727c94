/*
 * Builds the contents of the card's source and description tabs as parentless widgets that the
 * caller puts on a page. Acquisition and usage share one path: the wiki helpers turn the record
 * into sections, and src_sections turns those into rows, recipe cards and, from two sections on, a
 * bar of pills that scroll to them. Without sections the tab shows a notice and, where
 * exchange_url finds an address, a link to the exchange. The description becomes a plain label or
 * an HTML view, whose clicks go through src_on_link.
 */
#include "ui/detail/source_tabs.h"

#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include "core/config.h"
#include "data/detail_sources.h"
#include "data/wiki_exchange.h"
#include "data/wiki_values.h"
#include "ui/detail/card_blocks.h"
#include "ui/wiki/kit/wiki_detail.h"

namespace quillane::card {

namespace {

QString src_q(const std::string& text) { return QString::fromStdString(text); }

// Gives an empty string when Name is missing or not a string, so callers need no check of their
// own.
std::string src_name(const EntityRef& item) {
    const Json name = wiki::deep_get(item, {"Name"});
    return name.is_string() ? name.get<std::string>() : std::string();
}

// A pill scrolls the tab's page, found when clicked: the content is put on its page after it
// was built.
QWidget* src_nav_bar(const std::vector<std::pair<QString, QWidget*>>& entries) {
    // Pills and entries are paired by index, so this relies on findChildren returning the buttons
    // in the order of the entries. The loop stops at the shorter of the two lists.
    QWidget* bar = sub_nav_bar(entries, nullptr);
    const QList<QPushButton*> pills = bar->findChildren<QPushButton*>();
    for (int i = 0; i < pills.size() && i < static_cast<int>(entries.size()); ++i) {
        // The handler may run long after the build, so it holds the section through a QPointer,
        // which turns null when the section is destroyed.
        QPointer<QWidget> target(entries[static_cast<std::size_t>(i)].second);
        QObject::connect(pills[i], &QPushButton::clicked, pills[i], [target] {
            if (!target) return;
            // Climbs from the section to the nearest enclosing scroll area and brings the section
            // into view with a vertical margin of 10 px. Without such an ancestor the click does
            // nothing.
            for (QWidget* up = target->parentWidget(); up != nullptr; up = up->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(up)) {
                    area->ensureWidgetVisible(target, 0, 10);
                    return;
                }
        });
    }
    return bar;
}

// Lays the sections out in the order given. A row whose ref is null gets an empty reference and an
// empty click handler in place of context.on_entity, and an empty info_color is passed on as a
// null pointer.
QWidget* src_sections(const CardContext& context, const std::vector<wiki::SourceSection>& sections,
                      const char* empty_text, const char* link_text) {
    auto* content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);
    if (sections.empty()) {
        layout->addWidget(make_centered_label(empty_text));
        if (auto url = exchange_url(context)) layout->addWidget(make_exchange_link(link_text, src_q(*url)));
        layout->addStretch(1);
        return content;
    }
    // The shown item's own name goes to each recipe card along with the recipe.
    const std::string current = src_name(context.item);
    std::vector<std::pair<QString, QWidget*>> pills;
    for (const wiki::SourceSection& section : sections) {
        auto* box = new QWidget;
        box->setObjectName("sourceSection");
        box->setAttribute(Qt::WA_TranslucentBackground);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(section.recipes.is_array() ? 6 : 2);
        column->addWidget(section_label(src_q(section.label)));
        for (const wiki::LinkRow& row : section.rows)
            column->addWidget(acq_row(src_q(row.name), src_q(row.info), row.ref.is_null() ? EntityRef{} : row.ref,
                                      row.ref.is_null() ? EntityClick{} : context.on_entity,
                                      row.info_color.empty() ? nullptr : row.info_color.c_str()));
        if (section.recipes.is_array())
            for (const Json& recipe : section.recipes)
                column->addWidget(recipe_card(recipe, context.on_entity, section.link_product, true, current));
        layout->addWidget(box);
        pills.emplace_back(src_q(section.pill), box);
    }
    // The bar can only be made once the section boxes exist, so it is inserted at position 0,
    // above them. A single section gets no bar.
    if (pills.size() >= 2) layout->insertWidget(0, src_nav_bar(pills));
    layout->addStretch(1);
    return content;
}

// Handles a click in the HTML description: a waypoint is copied to the clipboard, a web link opens
// in the browser, and other links are ignored.
void src_on_link(QWidget* view, const QUrl& link) {
    // The link is fully encoded first and then decoded once, so the text is the same however the
    // URL stored it. "waypoint:a%20b" becomes "waypoint:a b"; mid(9) drops the nine characters of
    // "waypoint:", and "/wp a b" is copied.
    const QString target = QUrl::fromPercentEncoding(link.toString(QUrl::FullyEncoded).toUtf8());
    if (target.startsWith(QStringLiteral("waypoint:"))) {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(QStringLiteral("/wp ") + target.mid(9));
        QToolTip::showText(QCursor::pos(), QStringLiteral("Copied!"), view, QRect(), DESCRIPTION_COPIED_MS);
        return;
    }
    // Only web addresses leave the program; a file, a share or any other scheme of the service's
    // text is never opened.
    const QString scheme = link.scheme().toLower();
    if (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) QDesktopServices::openUrl(link);
}

}  // namespace

std::optional<std::string> exchange_url(const CardContext& context) {
    // The record arrives later than the item, and services or config may be null, so each is
    // checked before it is dereferenced below.
    if (!context.record || context.services == nullptr || context.services->config == nullptr) return std::nullopt;
    // The kind is read from the item, not from the record; a missing, non-string or empty Type
    // gives no address.
    const Json type = wiki::deep_get(context.item, {"Type"});
    if (!type.is_string() || type.get<std::string>().empty()) return std::nullopt;
    return wiki::exchange_url(*context.record, context.services->config->get(&AppConfig::quillane_base_url),
                              type.get<std::string>());
}

QWidget* build_acquisition_content(const CardContext& context, const Json& record) {
    return src_sections(context, wiki::acquisition_sections(record), "No acquisition data",
                        "Create a sell order on the Exchange");
}

QWidget* build_usage_content(const CardContext& context, const Json& record) {
    return src_sections(context, wiki::usage_sections(record), "No usage data", "Create a buy order on the Exchange");
}

QWidget* build_description_content(const CardContext&, const std::string& text) {
    auto* content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);
    // Text that doesn't look like HTML is shown in a label fixed to PlainText, so Qt's own rich
    // text detection can't interpret any of it as markup.
    if (!wiki::looks_like_html(text)) {
        auto* label = new QLabel(src_q(text));
        label->setObjectName("descriptionText");
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setStyleSheet(QString("color: %1; font-size: 12px; background: transparent;").arg(TEXT_COLOR));
        layout->addWidget(label);
        layout->addStretch(1);
        return content;
    }
    auto* view = new DescriptionBrowser;
    view->setObjectName("descriptionView");
    view->setFrameShape(QFrame::NoFrame);
    view->setStyleSheet(QString("QTextBrowser { background: transparent; border: none; }"));
    // The default style sheet has to be set before setHtml, because QTextDocument applies it only
    // to HTML that is inserted afterwards.
    view->document()->setDefaultStyleSheet(QString("a { color: %1; }").arg(ACCENT));
    view->setHtml(QString("<div style=\"color: %1; font-size: 12px;\">%2</div>")
                      .arg(TEXT_COLOR, src_q(wiki::waypoint_links(text, ACCENT))));
    // The view is both sender and context object, so the connection ends with it and the captured
    // pointer can't outlive it.
    QObject::connect(view, &QTextBrowser::anchorClicked, view, [view](const QUrl& link) { src_on_link(view, link); });
    // The card's width is fixed, so the height the text needs is known now; the tab scrolls.
    const int width = view->viewport()->width() > 0 && view->isVisible() ? view->viewport()->width() : 280;
    // The text width must be set before the size is read, as the height follows from the line
    // wrapping. The height is cut to whole pixels and gets 8 px more: 120.6 gives 128.
    view->document()->setTextWidth(width);
    view->setFixedHeight(static_cast<int>(view->document()->size().height()) + 8);
    layout->addWidget(view);
    layout->addStretch(1);
    return content;
}

}  // namespace quillane::card
