/*
 * Fetches market price snapshots for an item and rebuilds the tab from them. Construction starts
 * the first fetch, and choosing a tier, slot or gender starts another; the answer comes back
 * through one handler, which stores it and redraws everything. The armor pieces travel inside the
 * result, so the selector and the snapshot beside it come from the same answer. The choices live
 * in members, and the buttons are recreated from them on each rebuild instead of being updated in
 * place.
 */
#include "ui/detail/market_prices_tab.h"

#include <chrono>
#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "api/quillane_client.h"
#include "core/logging.h"
#include "data/detail_prices.h"
#include "data/wiki_values.h"
#include "gui_base/gui_job.h"
#include "ui/detail/card_blocks.h"
#include "ui/detail/card_builders.h"
#include "ui/detail/card_tabs.h"

namespace quillane::card {

namespace {

QString mps_q(const std::string& text) { return QString::fromStdString(text); }

std::int64_t mps_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Packs the pieces into the job's result; mps_pieces_of unpacks them on arrival, so the two must
// agree on the three key names.
Json mps_pieces_json(const std::vector<wiki::ArmorPiece>& pieces) {
    Json list = Json::array();
    for (const wiki::ArmorPiece& p : pieces)
        list.push_back(Json{{"name", p.name}, {"slot", p.slot}, {"gender", p.gender}});
    return list;
}

// A result without a pieces array gives an empty list, which hides the selector. A piece lacking a
// gender is taken as "Both", and a missing name or slot becomes an empty string.
std::vector<wiki::ArmorPiece> mps_pieces_of(const Json& result) {
    std::vector<wiki::ArmorPiece> pieces;
    const Json* list = wiki::deep_find(result, {"pieces"});
    if (list == nullptr || !list->is_array()) return pieces;
    for (const Json& p : *list) pieces.push_back({p.value("name", ""), p.value("slot", ""), p.value("gender", "Both")});
    return pieces;
}

QLabel* mps_label(const std::string& text, const char* color, int size, bool bold = false) {
    auto* label = new QLabel(mps_q(text));
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QString("color: %1; font-size: %2px; background: transparent; padding: 0px;%3")
                             .arg(color)
                             .arg(size)
                             .arg(bold ? " font-weight: bold;" : ""));
    return label;
}

}  // namespace

// The name comes from the reference, not from the record, and on_loaded later compares each answer
// with it. A name that is missing or not a string becomes empty.
MarketPricesTab::MarketPricesTab(const CardContext& context, MarketPricesOptions options, QWidget* parent)
    : QWidget(parent),
      item_(context.item),
      source_(context.record ? *context.record : context.item),
      item_name_(wiki::deep_get(context.item, {"Name"}).is_string() ? context.item["Name"].get<std::string>() : ""),
      client_(context.services != nullptr ? context.services->quillane_client : nullptr),
      tierable_(false),
      options_(std::move(options)),
      layout_(new QVBoxLayout(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    layout_->setContentsMargins(6, 4, 6, 4);
    layout_->setSpacing(2);
    // The clock is replaceable so that the snapshot's age can be worked out against a chosen time;
    // an empty function would throw when called, hence the default.
    if (!options_.now) options_.now = mps_now;
    const Json type = wiki::deep_get(item_, {"Type"});
    tierable_ = type.is_string() && TIERABLE_TYPES.count(type.get<std::string>()) > 0;
    // This must stay the last step: fetch reads the tier flag, and without a client it runs
    // on_loaded and rebuild at once, inside the constructor. The empty piece name means that no
    // piece has been picked yet.
    fetch("");
}

void MarketPricesTab::fetch(const std::string& piece_name) {
    // The number is taken before anything else, so every earlier request is outdated from here on,
    // even if its answer is still on the way.
    const std::uint64_t request = ++request_;
    const std::vector<wiki::ArmorPiece> pieces = wiki::price_pieces(source_);
    Json result{{"_item_name", item_name_}, {"snapshot", nullptr}, {"pieces", Json::array()}};
    // With no client the result is delivered directly, with a null snapshot and no pieces, so the
    // tab shows its "no data" text instead of staying blank.
    if (client_ == nullptr) {
        on_loaded(request, std::move(result));
        return;
    }
    result["pieces"] = mps_pieces_json(pieces);
    const wiki::PriceRequest target = wiki::price_request(source_, pieces, piece_name);
    // An item that is not sold per tier sends no tier at all, which is different from sending tier
    // 0.
    const std::optional<std::int64_t> tier = tierable_ ? std::optional<std::int64_t>(tier_) : std::nullopt;
    QuillaneClient* client = client_;
    // The worker gets copies of the request, tier and result and does not touch the widget's
    // members. The client is captured as a raw pointer, so it has to outlive the job.
    run_gui_job<Json>(
        WorkKind::Service, "detail-overlay-mps", this,
        [client, target, tier, result]() mutable {
            static const Logger& log = get_logger("DetailOverlay");
            log.debug("Market prices fetch: name={} id={} tier={}", target.name,
                      target.item_id ? std::to_string(*target.item_id) : "-", tier ? std::to_string(*tier) : "-");
            std::optional<Json> reply;
            // The name wins over the id when both are present. With neither, no call is made and
            // the snapshot stays null.
            if (!target.name.empty()) reply = client->get_item_market_prices_by_name(target.name, tier);
            else if (target.item_id) reply = client->get_item_market_prices(*target.item_id, tier);
            // Only the first entry of the reply is used; a failed call, an empty array or a reply
            // that is no array leaves the snapshot null.
            if (reply && reply->is_array() && !reply->empty()) result["snapshot"] = reply->front();
            return result;
        },
        [this, request](Json loaded) { on_loaded(request, std::move(loaded)); }, card_workers());
}

void MarketPricesTab::on_loaded(std::uint64_t request, Json result) {
    // Only the newest request's answer is shown: an older one may arrive last.
    if (request != request_ || !result.is_object()) return;
    if (result.value("_item_name", "") != item_name_) return;
    pieces_ = mps_pieces_of(result);
    // The first piece's slot is a default for the first answer only. Once a slot is set, later
    // answers leave it alone, so the user's choice survives a change of tier.
    if (!pieces_.empty() && slot_.empty()) slot_ = pieces_.front().slot;
    result_ = std::move(result);
    rebuild();
}

void MarketPricesTab::select_tier(int tier) {
    tier_ = tier;
    // Clearing the result marks the new request as unanswered, but nothing is redrawn here: the
    // old rows and highlighted button stay visible until on_loaded rebuilds the tab.
    result_.reset();
    const auto groups = wiki::group_pieces_by_slot(pieces_);
    // The selected slot and gender carry over to the new tier. An item without pieces yields an
    // empty name, and price_request then works from the source alone.
    const auto piece = wiki::piece_to_price(groups, slot_, gender_);
    fetch(piece ? piece->name : std::string());
}

void MarketPricesTab::select_slot(const std::string& slot) {
    slot_ = slot;
    // The gender goes back to "male" with each new slot, because a choice made for one slot need
    // not exist for another.
    gender_ = "male";
    refetch_for_piece();
}

void MarketPricesTab::select_gender(const std::string& gender) {
    gender_ = gender;
    refetch_for_piece();
}

void MarketPricesTab::refetch_for_piece() {
    if (pieces_.empty()) return;
    const auto piece = wiki::piece_to_price(wiki::group_pieces_by_slot(pieces_), slot_, gender_);
    // When the slot and gender match no named piece, no request starts and the present result is
    // kept; it is cleared only once a fetch is certain to follow.
    if (!piece || piece->name.empty()) return;
    result_.reset();
    fetch(piece->name);
}

// Each item is a pair of key and label: the key is compared with the selection and handed to the
// callback, the label is only displayed.
QWidget* MarketPricesTab::segmented_row(const std::vector<std::pair<std::string, std::string>>& items,
                                        const std::string& selected, std::function<void(const std::string&)> on_click,
                                        const char* object_name) {
    auto* row = new QWidget;
    row->setObjectName(object_name);
    row->setAttribute(Qt::WA_TranslucentBackground);
    row->setFixedHeight(20);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& [key, label] = items[i];
        auto* button = new QPushButton(mps_q(label));
        button->setCursor(Qt::PointingHandCursor);
        button->setCheckable(false);
        button->setProperty("active", key == selected);
        // The position decides which corners are rounded: with eleven tiers, index 0 is the first
        // and index 10 the last, since 10 + 1 equals the size. A single button is both.
        button->setStyleSheet(mps_q(mps_seg_style(key == selected, mps_seg_radius(i == 0, i + 1 == items.size()))));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The key is copied into the handler because the binding refers to the caller's list,
        // which is gone by the time of a click.
        QObject::connect(button, &QPushButton::clicked, this, [on_click, key = key] { on_click(key); });
        layout->addWidget(button, 1);
    }
    return row;
}

QWidget* MarketPricesTab::piece_selector() {
    auto* box = new QWidget;
    box->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(3);
    const auto groups = wiki::group_pieces_by_slot(pieces_);
    std::vector<std::pair<std::string, std::string>> slot_items;
    for (const std::string& slot : wiki::slot_buttons(groups)) slot_items.emplace_back(slot, slot);
    if (!slot_items.empty())
        layout->addWidget(segmented_row(
            slot_items, slot_, [this](const std::string& slot) { select_slot(slot); }, "mpsSlotRow"));
    // The gender row belongs to the selected slot alone, and it is added only if that slot's group
    // offers a choice.
    for (const wiki::SlotGroup& group : groups)
        if (group.slot == slot_ && wiki::has_gender_choice(group))
            layout->addWidget(segmented_row(
                {{"male", "Male"}, {"female", "Female"}}, gender_,
                [this](const std::string& gender) { select_gender(gender); }, "mpsGenderRow"));
    return box;
}

void MarketPricesTab::rebuild() {
    // Everything is removed and created again, so no pointer to a child of this layout may be kept
    // across a rebuild.
    clear_layout(layout_);
    if (tierable_) {
        std::vector<std::pair<std::string, std::string>> tiers;
        // Tiers run from 0 to 10 inclusive. Their keys are made by to_string, so stoi in the
        // callback gets the same number back.
        for (int t = 0; t <= 10; ++t) tiers.emplace_back(std::to_string(t), std::to_string(t));
        layout_->addWidget(segmented_row(
            tiers, std::to_string(tier_), [this](const std::string& t) { select_tier(std::stoi(t)); }, "mpsTierRow"));
    }
    if (!pieces_.empty()) layout_->addWidget(piece_selector());
    const Json snapshot = result_ ? wiki::deep_get(*result_, {"snapshot"}) : Json();
    // The selectors are already in place at this point, so a tier or piece without prices still
    // lets the user switch to another one.
    if (!snapshot.is_object()) {
        auto* empty = make_centered_label(QStringLiteral("No market price data available"));
        empty->setObjectName("mpsEmpty");
        layout_->addWidget(empty);
        layout_->addStretch(1);
        return;
    }
    layout_->addWidget(section_label(QStringLiteral("Market Prices")));
    for (const wiki::PriceRow& period : wiki::price_rows(snapshot)) {
        auto* row = new QWidget;
        row->setObjectName("mpsRow");
        row->setAttribute(Qt::WA_TranslucentBackground);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(4);
        QLabel* label = mps_label(period.period, TEXT_COLOR, 12);
        label->setFixedWidth(60);
        QLabel* markup = mps_label(period.markup, ACCENT, 12);
        markup->setObjectName("mpsMarkup");
        markup->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QLabel* sales = mps_label(period.sales, TEXT_DIM, 12);
        sales->setObjectName("mpsSales");
        sales->setFixedWidth(70);
        sales->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(label);
        // The markup takes the width left between the fixed 60 pixel period and 70 pixel sales
        // columns, which keeps the columns aligned from row to row.
        line->addWidget(markup, 1);
        line->addWidget(sales);
        layout_->addWidget(row);
    }
    // A snapshot from which no age can be derived gets no age line, and the warning below is
    // decided independently of it.
    if (auto age = wiki::price_age_text(snapshot, options_.now())) {
        QLabel* line = mps_label(*age, TEXT_DIM, 10);
        line->setObjectName("mpsAge");
        line->setContentsMargins(0, 4, 0, 0);
        layout_->addWidget(line);
    }
    if (wiki::price_low_confidence(snapshot)) {
        QLabel* warning = mps_label("Low confidence", "#e8a838", 10, true);
        warning->setObjectName("mpsLowConfidence");
        layout_->addWidget(warning);
    }
    layout_->addStretch(1);
}

}  // namespace quillane::card
