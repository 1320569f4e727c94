// The exchange look: rows sorted by their numbers, the buttons' disabled look, the page's tab
// buttons and the overlay's icons.
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>

#include "gui_base/icons.h"
#include "ui/exchange/exchange_look.h"

namespace quillane {
namespace {

// Checks the look helpers by what Qt ends up with: the order of sorted rows, rendered pixels, size
// limits and icon coverage. Rows are read back as their column 0 texts after a sort, and buttons
// are compared as images grabbed from one dark container. No store, service or host takes part.
QStringList column_texts(const QTreeWidget& tree) {
    QStringList texts;
    for (int at = 0; at < tree.topLevelItemCount(); ++at) texts << tree.topLevelItem(at)->text(0);
    return texts;
}

TEST(ExchangeSortableItem, NumbersSortByTheirValueAndElseByText) {
    QTreeWidget tree;
    const struct {
        const char* text;
        std::optional<double> value;
    } rows[] = {{"10", 10}, {"9", 9}, {"100", 100}};
    for (const auto& row : rows) {
        auto* item = new ExchangeSortableItem(&tree, QStringList{row.text});
        if (row.value) item->set_sort_value(0, *row.value);
    }
    tree.sortItems(0, Qt::AscendingOrder);
    // Compared as text the order would be 10, 100, 9, so this result needs the stored values.
    EXPECT_EQ(column_texts(tree), (QStringList{"9", "10", "100"}));

    // One row without a value: the texts decide.
    QTreeWidget mixed;
    auto* ten = new ExchangeSortableItem(&mixed, QStringList{"10"});
    ten->set_sort_value(0, 10);
    // Without a value on this row the texts are compared, and "10" comes before "9" because '1'
    // sorts before '9'; by number it would be the other way round.
    new ExchangeSortableItem(&mixed, QStringList{"9"});
    mixed.sortItems(0, Qt::AscendingOrder);
    EXPECT_EQ(column_texts(mixed), (QStringList{"10", "9"}));

    // Not in a table yet: a plain row's comparison.
    ExchangeSortableItem loose_a(QStringList{"b"});
    ExchangeSortableItem loose_b(QStringList{"a"});
    loose_a.set_sort_value(0, 1);
    loose_b.set_sort_value(0, 2);
    // The values would say 1 < 2, so a false result shows that the texts "b" and "a" were
    // compared.
    EXPECT_FALSE(loose_a < loose_b);
}

// A button as it shows: a child over its container's own background (the overlay's content).
QImage drawn(QPushButton& button) {
    QWidget container;
    container.setAutoFillBackground(true);
    QPalette palette = container.palette();
    palette.setColor(QPalette::Window, QColor(30, 30, 45));
    container.setPalette(palette);
    container.resize(80, 24);
    QWidget* before = button.parentWidget();
    button.setParent(&container);
    button.setGeometry(0, 0, 80, 24);
    button.ensurePolished();
    QImage image = container.grab().toImage();
    // The container deletes its children when it goes out of scope, so the button has to leave it
    // first; the caller still owns the button through its unique_ptr.
    button.setParent(before);
    return image;
}

TEST(ExchangeButtons, ADisabledAccentButtonLooksLikeADisabledNormalOne) {
    auto* accent = make_exchange_btn("Create", true);
    auto* normal = make_exchange_btn("Create", false);
    std::unique_ptr<QPushButton> own_accent(accent);
    std::unique_ptr<QPushButton> own_normal(normal);
    // While enabled the two must differ, or the equality after disabling would prove nothing.
    EXPECT_NE(drawn(*accent), drawn(*normal));
    accent->setEnabled(false);
    normal->setEnabled(false);
    EXPECT_EQ(drawn(*accent), drawn(*normal));
    EXPECT_EQ(accent->maximumHeight(), 24);
    std::unique_ptr<QPushButton> small(make_exchange_btn("x", false, true));
    EXPECT_EQ(small->maximumHeight(), 20);
    EXPECT_EQ(accent->cursor().shape(), Qt::PointingHandCursor);
}

TEST(ExchangeButtons, PageTabButtonsAreCheckedWhenActive) {
    std::unique_ptr<QPushButton> active(make_exchange_tab_btn("Browse", true));
    std::unique_ptr<QPushButton> other(make_exchange_tab_btn("Trades", false));
    EXPECT_TRUE(active->isCheckable());
    EXPECT_TRUE(active->isChecked());
    EXPECT_FALSE(other->isChecked());
    std::unique_ptr<QPushButton> action(make_exchange_action_btn("Bump All", true));
    EXPECT_GE(action->minimumSizeHint().height(), 26);
}

TEST(ExchangeIcons, EveryIconDraws) {
    for (std::string_view icon :
         {exchange_icons::BROWSE, exchange_icons::STAR_FILLED, exchange_icons::STAR_OUTLINE, exchange_icons::ORDERS,
          exchange_icons::INVENTORY, exchange_icons::TRADES, exchange_icons::CLOSE, exchange_icons::CHEVRON_RIGHT,
          exchange_icons::CHEVRON_DOWN, exchange_icons::BACK, exchange_icons::INFO, exchange_icons::MARKET_STALL}) {
        const QImage image = svg_pixmap(icon, "#999999", 24).toImage();
        ASSERT_FALSE(image.isNull()) << icon;
        // A pixmap can be non-null and still fully transparent, so the pixels with any alpha are
        // counted; soft edge pixels count too.
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) painted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        EXPECT_GT(painted, 20) << icon;
    }
}

}  // namespace
}  // namespace quillane
