/*
 * Builds the dialog in one pass: the constructor reads each field of the JSON record once, turns
 * it into text and lays it out as a row. The helpers fold absent and null fields into an empty
 * string or an empty optional, so each row decides by one test whether to show a fallback or stay
 * out. Nothing refers to the record after construction; the wiki button keeps its own copies of
 * id, type and name, emits open_wiki with them and then accepts the dialog.
 */
#include "ui/inventory/item_detail_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>
#include <string>

#include "core/exchange_records.h"
#include "core/inventory_utils.h"
#include "core/text_format.h"
#include "exchange/order_utils.h"
#include "gui_base/theme.h"

namespace quillane {

namespace {

// Absent and null both give "", so callers need one test. A string comes back without quotes;
// another type comes back as its JSON text, so the number 5 gives "5".
std::string detail_text(const Json& record, const char* name) {
    const auto it = record.find(name);
    if (it == record.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// Tells an absent field apart from a zero: absent gives nullopt, while json_number judges a value
// that is there.
std::optional<double> detail_number(const Json& record, const char* name) {
    const auto it = record.find(name);
    if (it == record.end()) return std::nullopt;
    return json_number(*it);
}

// Outside text is shown as it is, never as markup.
QLabel* plain_label(const std::string& text, const QString& style) {
    auto* label = new QLabel(QString::fromStdString(text));
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}

}  // namespace

// The leading space lets the caller append the result straight after "PED". The match is exact, so
// "Custom" gives "". The pointers are to string literals and stay valid.
const char* value_source_label(const std::string& source) {
    if (source == "custom") return " (custom)";
    if (source == "ingame") return " (in-game)";
    if (source == "exchange") return " (exchange)";
    if (source == "default") return " (TT)";
    return "";
}

ItemDetailDialog::ItemDetailDialog(const Json& record, QWidget* parent) : QDialog(parent) {
    // contains must come first: operator[] on a const record may not be used with a missing key.
    const bool has_name = record.contains("item_name") && record["item_name"].is_string();
    const std::string name = has_name ? record["item_name"].get<std::string>() : std::string();
    setWindowTitle(has_name ? QString::fromStdString(name) : QStringLiteral("Item Details"));
    setMinimumWidth(380);
    setObjectName("itemDetailDialog");
    // The selector names the dialog's object name, so the background and border stay off its child
    // widgets.
    setStyleSheet(QString("QDialog#itemDetailDialog { background: %1; border: 1px solid %2; }")
                      .arg(theme::SECONDARY, theme::BORDER));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    QLabel* title = plain_label(name, QString("font-size: 16px; font-weight: bold; color: %1;").arg(theme::TEXT));
    title->setObjectName("detailName");
    title->setWordWrap(true);
    layout->addWidget(title);

    std::string type = detail_text(record, "_type");
    // Only the shown type and the one sent to the wiki become "Unknown"; the category lookup below
    // still gets the record's own text, empty or not.
    if (type.empty()) type = "Unknown";
    QLabel* type_line = plain_label(std::string(get_top_category(detail_text(record, "_type"))) + " \u2014 " + type,
                                    QString("font-size: 12px; color: %1;").arg(theme::TEXT_MUTED));
    type_line->setObjectName("detailType");
    layout->addWidget(type_line);

    auto* form = new QFormLayout;
    form->setVerticalSpacing(6);
    form->setContentsMargins(0, 8, 0, 0);
    const QString label_style = QString("font-size: 12px; color: %1;").arg(theme::TEXT_MUTED);
    // The value label's object name is built from the row label with its colon, as in "detail:TT
    // Value:", so rewording a label also renames the widget for whoever looks it up.
    auto add_row = [&](const char* label, const std::string& value, const char* colour = theme::TEXT) {
        QLabel* shown =
            plain_label(value, QString("font-size: 13px; font-weight: 500; color: %1;").arg(QString(colour)));
        shown->setWordWrap(true);
        shown->setObjectName(QString("detail:%1").arg(label));
        form->addRow(plain_label(label, label_style), shown);
    };
    const auto it_absolute = record.find("_is_absolute");
    // Only an explicit false makes the markup a percentage; a missing, null or non-boolean flag
    // counts as absolute.
    const bool absolute = it_absolute == record.end() || !it_absolute->is_boolean() || it_absolute->get<bool>();

    // Unlike find, value() throws if the record is not a JSON object, so the constructor needs an
    // object.
    add_row("Quantity:", format_thousands(quantity_or_one(record.value("quantity", Json()))));
    const std::optional<double> tt = detail_number(record, "_tt_value");
    // The test is for presence, not for size: a TT value of 0 is shown as an amount, and "N/A"
    // means there was no number.
    add_row("TT Value:", tt ? format_ped(*tt) + " PED" : "N/A");
    if (const auto custom = detail_number(record, "_markup")) {
        add_row("Custom Markup:", format_markup(Json(*custom), absolute), theme::ACCENT);
    }
    if (const auto market = detail_number(record, "_market_price")) {
        add_row("Market Price:", format_markup(Json(*market), absolute));
    }
    const std::string source = detail_text(record, "_value_source");
    const std::optional<double> total = detail_number(record, "_total_value");
    // The source label belongs to the amount: + binds tighter than ?:, so an unknown total reads
    // "N/A" with no source after it.
    add_row("Est. Total:", total ? format_ped(*total) + " PED" + value_source_label(source) : "N/A",
            source == "custom" ? theme::ACCENT : theme::TEXT);
    const std::string container = detail_text(record, "container");
    add_row("Container:", container.empty() ? "Carried" : container);
    const std::string path = detail_text(record, "container_path");
    if (!path.empty()) add_row("Full Path:", path);
    // This is a copy, and null when the field is missing, so the is_object test also covers a
    // record without details.
    const Json details = record.value("details", Json());
    if (details.is_object()) {
        const std::pair<const char*, const char*> extras[] = {
            {"Tier", "Tier:"}, {"TierIncreaseRate", "TiR:"}, {"QualityRating", "QR:"}, {"Level", "Level:"}};
        for (const auto& [key, label] : extras) {
            const std::string value = detail_text(details, key);
            if (!value.empty()) add_row(label, value);
        }
    }
    // The row labels have had no parent until now; adding the form to the dialog's layout gives
    // them to the dialog, which deletes them with itself.
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const auto id = detail_number(record, "item_id");
    // 0 stands for "no id". The cast cuts the fraction before the test, so 12.7 opens item 12,
    // while 0.5, negative ids and missing ids get no button.
    const qint64 item_id = id ? static_cast<qint64>(*id) : 0;
    if (item_id > 0) {
        auto* wiki = new QPushButton("Open in Wiki");
        wiki->setObjectName("accentButton");
        wiki->setStyleSheet(QString("QPushButton { background: %1; color: %2; border: none; border-radius: 4px; "
                                    "padding: 6px 14px; font-weight: bold; } QPushButton:hover { background: %3; }")
                                .arg(theme::ACCENT, theme::MAIN_DARK, theme::ACCENT_HOVER));
        const QString wiki_type = QString::fromStdString(type);
        const QString wiki_name = QString::fromStdString(name);
        // The captures are copies because the click comes after the constructor's locals are gone.
        // The signal goes out before accept(), so a directly connected receiver runs while the
        // dialog is still open.
        connect(wiki, &QPushButton::clicked, this, [this, item_id, wiki_type, wiki_name] {
            emit open_wiki(item_id, wiki_type, wiki_name);
            accept();
        });
        buttons->addWidget(wiki);
    }
    buttons->addStretch();
    auto* close = new QPushButton("Close");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);
}

}  // namespace quillane
