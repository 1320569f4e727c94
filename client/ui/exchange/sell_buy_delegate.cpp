/*
 * Paints a two-number cell in two passes. The style first draws the whole cell with its text
 * emptied, then, if the text parses, the two numbers and the slash are drawn by hand in their own
 * colours. All widths are measured before drawing, so the three pieces are centred as one line and
 * each starts where the one before it ends.
 */
#include "ui/exchange/sell_buy_delegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include "ui/exchange/exchange_look.h"

namespace quillane {

namespace {

// Division rounding down, also for a cell narrower than its text.
int floor_div(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

void SellBuyDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The text is read from this copy after the model has filled it, then cleared; left in, the
    // style would draw it beneath the coloured pieces.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    const QString cell = background.text;
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const qsizetype slash = cell.indexOf('/');
    if (slash < 0) return;
    const QString sell = cell.left(slash).trimmed();
    const QString buy = cell.mid(slash + 1).trimmed();
    bool sell_ok = false;
    bool buy_ok = false;
    // An empty side fails to parse, so "3/" shows no numbers; "1/2/3" splits at the first slash
    // and fails on "2/3".
    const qlonglong sell_count = sell.toLongLong(&sell_ok);
    const qlonglong buy_count = buy.toLongLong(&buy_ok);
    if (!sell_ok || !buy_ok) return;

    const QFontMetrics metrics(option.font);
    const int sell_width = metrics.horizontalAdvance(sell);
    const int slash_width = metrics.horizontalAdvance("/");
    const int buy_width = metrics.horizontalAdvance(buy);
    const QRect& rect = option.rect;
    // With 25 pixels of text in a 20 pixel cell the offset is -3, so the text overhangs both
    // edges.
    int x = rect.left() + floor_div(rect.width() - (sell_width + slash_width + buy_width), 2);
    // drawText takes the baseline: height 20, ascent 11 and descent 3 give 14, leaving 3 pixels
    // above and below.
    const int y = rect.top() + floor_div(rect.height() + metrics.ascent() - metrics.descent(), 2);

    const auto colour = [](const char* name, qlonglong count) {
        QColor c(name);
        if (count == 0) c.setAlpha(ZERO_ALPHA);
        return c;
    };
    painter->save();
    painter->setFont(option.font);
    painter->setPen(colour(EXCHANGE_SELL_COLOR, sell_count));
    painter->drawText(x, y, sell);
    x += sell_width;
    painter->setPen(QColor(exchange_overlay_palette::TEXT_DIM));
    painter->drawText(x, y, "/");
    x += slash_width;
    painter->setPen(colour(EXCHANGE_BUY_COLOR, buy_count));
    painter->drawText(x, y, buy);
    painter->restore();
}

}  // namespace quillane
