/*
 * Builds the whole dialog in the constructor: a heading, an explanation, a card for the local
 * import, a second card when a server count is given, and a row of three buttons. Nothing is
 * loaded, uploaded or discarded here: the two choice buttons store a code in result_code_ and
 * accept, and Cancel rejects with the code still at 0. Both choices end as accepted, so only
 * result_code() tells them apart.
 */
#include "ui/inventory/inventory_conflict_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/text_format.h"
#include "gui_base/theme.h"

namespace quillane {

namespace {

// One card: its title in bold, the count, and a muted subtitle; the texts are escaped.
QLabel* conflict_card(const QString& title, std::int64_t count, const QString& subtitle) {
    // The four texts go in through one arg call, which fills all places at once, so a "%1" inside
    // a title or subtitle stays plain text. Escaping is needed because the label renders HTML: a
    // "<" in the date would otherwise start a tag.
    auto* card = new QLabel(QString("<b>%1</b><br>%2 items<br><span style=\"color: %3; font-size: 11px;\">%4</span>")
                                .arg(title.toHtmlEscaped(), QString::fromStdString(format_thousands(count)),
                                     theme::TEXT_MUTED, subtitle.toHtmlEscaped()));
    card->setTextFormat(Qt::RichText);
    card->setStyleSheet(QString("QLabel { background: %1; border: 1px solid %2; border-radius: 6px; padding: 10px; "
                                "color: %3; font-size: 13px; }")
                            .arg(theme::PRIMARY, theme::BORDER, theme::TEXT));
    // The card has no parent yet; adding it to the dialog's layout gives it one, and with that an
    // owner.
    return card;
}

}  // namespace

InventoryConflictDialog::InventoryConflictDialog(std::int64_t offline_count, const std::string& offline_date,
                                                 std::optional<std::int64_t> online_count, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle("Inventory Conflict");
    setMinimumWidth(420);
    setObjectName("inventoryConflictDialog");
    // The selector names the object set above, so the background applies to the dialog alone and
    // is not passed on to the cards and buttons.
    setStyleSheet(QString("QDialog#inventoryConflictDialog { background: %1; }").arg(theme::SECONDARY));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);

    auto* heading = new QLabel("Pending Offline Import");
    heading->setStyleSheet(QString("color: %1; font-size: 16px; font-weight: bold;").arg(theme::TEXT));
    layout->addWidget(heading);
    auto* text =
        new QLabel("You have a locally saved inventory import that hasn't been synced yet.\nChoose how to proceed:");
    text->setWordWrap(true);
    text->setStyleSheet(QString("color: %1; font-size: 13px;").arg(theme::TEXT_MUTED));
    layout->addWidget(text);
    auto* local = conflict_card("Local Import", offline_count, "Saved " + QString::fromStdString(offline_date));
    local->setObjectName("localCard");
    layout->addWidget(local);
    // Tests whether a count was given, not its size: a count of 0 still gets a card reading "0
    // items", while an empty optional leaves the card out and keeps both choices.
    if (online_count) {
        auto* server = conflict_card("Server Inventory", *online_count, "Currently on server");
        server->setObjectName("serverCard");
        layout->addWidget(server);
    }
    layout->addSpacing(4);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* cancel = new QPushButton("Cancel");
    cancel->setStyleSheet(QString("QPushButton { background: %1; border: 1px solid %2; color: %3; font-size: 13px; "
                                  "min-height: 20px; padding: 4px 12px; border-radius: 4px; } "
                                  "QPushButton:hover { background: %4; color: %5; }")
                              .arg(theme::SECONDARY, theme::BORDER, theme::TEXT_MUTED, theme::HOVER, theme::TEXT));
    auto* online = new QPushButton("Use Online");
    online->setToolTip("Discard local import and keep server inventory");
    online->setStyleSheet(QString("QPushButton { background: %1; border: 1px solid %2; color: %3; font-weight: bold; "
                                  "font-size: 13px; min-height: 20px; padding: 4px 12px; border-radius: 4px; } "
                                  "QPushButton:hover { background: %4; }")
                              .arg(theme::SECONDARY, theme::BORDER, theme::TEXT, theme::HOVER));
    auto* offline = new QPushButton("Use Offline");
    offline->setToolTip("Upload local import to replace server inventory");
    // The border takes the same colour as the background (%1 is used twice), so the filled button
    // has the same 1 px frame, and so the same size rules, as its neighbours.
    offline->setStyleSheet(QString("QPushButton { background: %1; border: 1px solid %1; color: %2; font-weight: bold; "
                                   "font-size: 13px; min-height: 20px; padding: 4px 12px; border-radius: 4px; } "
                                   "QPushButton:hover { background: %3; }")
                               .arg(theme::ACCENT, theme::MAIN_DARK, theme::ACCENT_HOVER));
    buttons->addWidget(cancel);
    // The stretch keeps Cancel at the left edge and pushes the two choices to the right.
    buttons->addStretch();
    buttons->addWidget(online);
    buttons->addWidget(offline);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The code is stored before accept(), since accept() finishes the dialog and whoever reacts to
    // that must already find the choice.
    connect(online, &QPushButton::clicked, this, [this] {
        result_code_ = USE_ONLINE;
        accept();
    });
    connect(offline, &QPushButton::clicked, this, [this] {
        result_code_ = USE_OFFLINE;
        accept();
    });
}

}  // namespace quillane
