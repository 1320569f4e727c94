/*
 * Lays out the armor set page in one pass from the item's JSON, then keeps one part of it
 * changing: the market prices of a single piece. build fills the infobox and the article sections
 * and groups the pieces by slot; with a client at hand it starts the price cycle. In that cycle a
 * select method changes slot, gender or tier, puts the section into loading and fetches, and the
 * reply redraws the section together with its choice buttons. The current choice lives in slot_,
 * gender_ and tier_, which both the request and the check on its reply read.
 */
#include "ui/wiki/wiki_armor_view.h"

#include <map>

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "api/quillane_client.h"
#include "data/wiki_formatters.h"
#include "data/wiki_formulas.h"
#include "data/wiki_values.h"
#include "gui_base/gui_job.h"
#include "gui_base/theme.h"
#include "ui/widgets/fancy_table.h"
#include "ui/wiki/kit/wiki_panels.h"
#include "ui/wiki/wiki_view_parts.h"

namespace quillane {

namespace wv = wiki_view;

namespace {

// The selected look is fixed when the button is made, not by a checked-state rule in the style
// sheet, so a changed choice shows only once show_piece_prices builds new buttons.
QPushButton* piece_button(const QString& text, bool selected, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("armorPiece") + text);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(26);
    button->setCheckable(true);
    button->setChecked(selected);
    const QString look =
        selected
            ? QStringLiteral("QPushButton, QPushButton:hover { background: %1; color: white; border: 1px solid %1; }")
                  .arg(theme::ACCENT)
            : QStringLiteral(
                  "QPushButton { background: transparent; color: %1; border: 1px solid %2; }"
                  "QPushButton:hover { background: %3; }")
                  .arg(theme::TEXT_MUTED, theme::BORDER, theme::SECONDARY);
    // The heights must agree with the fixed 26 px: 20 of content, 2 + 2 of padding and 1 + 1 of
    // border.
    button->setStyleSheet(look + QStringLiteral(" QPushButton { font-size: 12px; border-radius: 4px; padding: 2px 10px;"
                                                " min-height: 20px; max-height: 20px; }"));
    return button;
}

ColumnDef armor_column(const std::string& key, const std::string& header, bool main = false) {
    ColumnDef column;
    column.key = key;
    column.header = header;
    column.main = main;
    return column;
}

}  // namespace

// The parameter is moved into the base, so build gets this->item() and not item. The client is set
// first because build asks quillane_client() whether to offer prices.
ArmorSetDetailView::ArmorSetDetailView(Json item, const WikiViewServices& services, QWidget* parent)
    : WikiDetailView(std::move(item), services.quillane_base_url, services.data_client, parent) {
    set_quillane_client(services.quillane_client);
    build(this->item(), services);
}

void ArmorSetDetailView::build(const Json& item, const WikiViewServices& services) {
    const QString name = wv::qs(wiki::get_item_name(item));
    const Json properties = wiki::deep_get(item, {"Properties"});
    const Json& armors = wv::list_at(item, "Armors");
    // Counts top-level entries. An entry may itself be an array of pieces and still counts once:
    // two single pieces and one array of two read as 3 pieces, while the table below lists four
    // rows.
    const QString pieces_text = QString::number(armors.size()) + QStringLiteral(" pieces");

    add_image_placeholder(name);
    load_entity_image("armorset");
    std::vector<QWidget*> subtitle{make_badge(QStringLiteral("Armor Set"))};
    if (!armors.empty()) subtitle.push_back(make_subtitle_text(pieces_text));
    add_infobox_title(name, subtitle);

    auto* tier1 = new InfoboxSection({}, true);
    tier1->add_row(new Tier1StatRow(QStringLiteral("Defense"), wv::qs(wv::fixed(wiki::armor_total_defense(item), 1))));
    tier1->add_row(new Tier1StatRow(QStringLiteral("Absorption"),
                                    wv::qs(wv::fixed(wiki::armor_total_absorption(item), 0) + " HP")));
    add_section(tier1);

    const Json defense = wiki::deep_get(properties, {"Defense"});
    if (defense.is_object() && !defense.empty()) {
        auto* card = new InfoboxSection(QStringLiteral("Defense"));
        card->add_widget(new DefenseBreakdownWidget(defense));
        add_section(card);
    }
    auto* economy = new InfoboxSection(QStringLiteral("Economy"));
    for (const auto& [label, key] : {std::pair{"Max TT", "MaxTT"}, std::pair{"Min TT", "MinTT"}})
        economy->add_row(
            new StatRow(QString::fromUtf8(label),
                        wv::qs(wv::with_unit(wv::fixed(wiki::deep_get(properties, {"Economy", key}), 2), " PED"))));
    economy->add_row(new StatRow(QStringLiteral("Durability"),
                                 wv::qs(wv::fixed(wiki::deep_get(properties, {"Economy", "Durability"}), 1))));
    economy->add_row(new StatRow(QStringLiteral("Weight"),
                                 wv::qs(wv::with_unit(wv::plain(wiki::deep_get(properties, {"Weight"})), " kg"))));
    add_section(economy);

    const Json& effects = wv::list_at(item, "EffectsOnSetEquip");
    if (!effects.empty()) {
        // Ordered by piece count, so the bonuses appear from the smallest number upwards: effects
        // for 5, 2 and 5 pieces give a 2-piece group and then a 5-piece group with both effects in
        // item order. An effect without a numeric MinSetPieces is grouped under 0. The stored
        // pointers refer into the effects list and are used only inside this block.
        std::map<double, std::vector<const Json*>> by_pieces;
        for (const Json& effect : effects) {
            const auto pieces = wiki::as_strict_number(wiki::deep_get(effect, {"MinSetPieces"}));
            by_pieces[pieces ? pieces->value : 0].push_back(&effect);
        }
        auto* card = new InfoboxSection(QStringLiteral("Set Effects"));
        for (const auto& [pieces, group] : by_pieces) {
            card->add_widget(wv::sub_heading(wv::qs(wiki::fmt_int(Json(static_cast<long long>(pieces)))) +
                                             QStringLiteral("-Piece Bonus")));
            for (const Json* effect : group)
                card->add_row(new StatRow(wv::qs(wv::name_or_unknown(*effect)), QString(), {.indent = true}));
        }
        add_section(card);
    }

    set_description_html(wv::text_of(wiki::deep_get(properties, {"Description"})));

    if (!armors.empty()) {
        auto* section = new DataSection(QStringLiteral("Set Pieces"));
        section->set_subtitle(pieces_text);
        std::vector<Json> rows;
        const auto add_row = [&rows](const Json& piece) {
            // Entries that are not objects are skipped. A missing weight or max TT leaves its cell
            // empty and does not go through the number formatting.
            if (!piece.is_object()) return;
            const Json weight = wiki::deep_get(piece, {"Properties", "Weight"});
            const Json max_tt = wiki::deep_get(piece, {"Properties", "Economy", "MaxTT"});
            rows.push_back(Json{{"slot", wv::text_of(wiki::deep_get(piece, {"Properties", "Slot"}))},
                                {"name", wv::text_of(wiki::deep_get(piece, {"Name"}))},
                                {"gender", wv::text_of(wiki::deep_get(piece, {"Properties", "Gender"}))},
                                {"weight", weight.is_null() ? std::string() : wv::with_unit(wv::plain(weight), " kg")},
                                {"maxtt", max_tt.is_null() ? std::string() : wv::fixed(max_tt, 2)}});
        };
        for (const Json& entry : armors) {
            // Only one level of nesting is opened; an array inside such an array fails add_row's
            // object check.
            if (entry.is_array()) {
                for (const Json& piece : entry) add_row(piece);
            } else {
                add_row(entry);
            }
        }
        // The column keys must match the ones add_row writes into each row.
        section->set_content(make_section_table(
            {armor_column("slot", "Slot"), armor_column("name", "Name", true), armor_column("gender", "Gender"),
             armor_column("weight", "Weight"), armor_column("maxtt", "Max TT")},
            std::move(rows)));
        add_article_section(section);
    }
    // tiers_section may return null, and then the page has no such section.
    if (DataSection* tiers = wv::tiers_section(item, "ArmorSet", services)) add_article_section(tiers);

    // Set before the price setup, which takes the slot buttons and the first piece from groups_.
    // Without a client there is no price section at all; with a client but no groups the set uses
    // the base class's general one.
    groups_ = wiki::group_pieces_by_slot(wiki::extract_armor_pieces(armors));
    if (quillane_client() != nullptr) {
        if (groups_.empty()) setup_market_prices_section();
        else setup_piece_prices();
    }
    add_acquisition_and_usage("armor-data-fetch", "ArmorSet");
}

// Starts with the first slot, male and tier 0. The fields are set directly, since each select
// method would start a fetch of its own. The section is registered before the fetch because
// show_piece_prices draws into whatever market_prices_section() returns and gives up on null.
void ArmorSetDetailView::setup_piece_prices() {
    slots_ = wiki::slot_buttons(groups_);
    slot_ = slots_.empty() ? std::string() : slots_.front();
    gender_ = "male";
    tier_ = 0;
    auto* section = new DataSection(QStringLiteral("Market Prices"));
    section->set_loading();
    add_article_section(section);
    set_market_prices_section(section);
    fetch_piece_prices();
}

// The job lambda works on copies of the name and tier plus the client pointer and touches no
// member, so the choice may change while it runs. The client has to outlive the job.
void ArmorSetDetailView::fetch_piece_prices() {
    const auto piece = wiki::piece_to_price(groups_, slot_, gender_);
    // Without a piece the section keeps its loading line.
    if (!piece || quillane_client() == nullptr) return;
    QuillaneClient* client = quillane_client();
    const std::string name = piece->name;
    const int tier = tier_;
    run_gui_job<Json>(
        WorkKind::Service, "wiki-detail-mps", this,
        [client, name, tier] {
            const std::optional<Json> reply = client->get_item_market_prices_by_name(name, tier);
            // No reply, a reply that is not an array and an empty array all turn into null JSON.
            // That is still passed on to show_piece_prices, so the choice buttons are drawn even
            // then.
            if (!reply || !reply->is_array() || reply->empty()) return Json();
            return reply->front();
        },
        [this, name, tier](Json snapshot) {
            // A reply for a piece or tier the user has left would show under the wrong choice.
            const auto current = wiki::piece_to_price(groups_, slot_, gender_);
            // Say tier 3 is asked for and then tier 5: the first reply carries 3 against a tier_
            // of 5 and is dropped, the second matches and is shown. Comparing names and not slot
            // and gender lets a reply through when both choices lead to the same piece.
            if (!current || current->name != name || tier != tier_) return;
            show_piece_prices(snapshot);
        },
        detail_view_workers());
}

// Builds the whole content anew for each accepted reply, choice buttons included, so their
// highlight follows slot_, gender_ and tier_ without any separate restyling.
void ArmorSetDetailView::show_piece_prices(const Json& snapshot) {
    DataSection* section = market_prices_section();
    if (section == nullptr) return;
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(build_market_tier_selector(tier_, [this](int tier) { select_tier(tier); }));

    auto* slots_row = new QHBoxLayout;
    slots_row->setSpacing(3);
    for (const std::string& slot : slots_) {
        QPushButton* button = piece_button(wv::qs(slot), slot == slot_, column);
        // The handler holds its own copy of the slot name, as it runs long after this loop.
        connect(button, &QPushButton::clicked, this, [this, slot] { select_slot(slot); });
        slots_row->addWidget(button);
    }
    slots_row->addStretch(1);
    layout->addLayout(slots_row);
    const auto group =
        std::find_if(groups_.begin(), groups_.end(), [&](const wiki::SlotGroup& g) { return g.slot == slot_; });
    // A slot without a choice by gender gets no gender row; gender_ is still passed to
    // piece_to_price in that case.
    if (group != groups_.end() && wiki::has_gender_choice(*group)) {
        auto* genders = new QHBoxLayout;
        genders->setSpacing(6);
        for (const auto& [label, value] : {std::pair{"Male", "male"}, std::pair{"Female", "female"}}) {
            QPushButton* button = piece_button(QString::fromUtf8(label), gender_ == value, column);
            connect(button, &QPushButton::clicked, this,
                    [this, gender = std::string(value)] { select_gender(gender); });
            genders->addWidget(button);
        }
        genders->addStretch(1);
        layout->addLayout(genders);
    }
    layout->addWidget(build_market_prices_content(snapshot));
    section->set_content(column);
}

// The gender goes back to male, as the new slot may offer no gender choice, while the tier is
// kept. The fields change before the fetch because the fetch reads them.
void ArmorSetDetailView::select_slot(const std::string& slot) {
    slot_ = slot;
    gender_ = "male";
    if (DataSection* section = market_prices_section()) section->set_loading();
    fetch_piece_prices();
}

// Takes the value as given. The buttons pass "male" or "female", the spellings their highlight is
// compared against.
void ArmorSetDetailView::select_gender(const std::string& gender) {
    gender_ = gender;
    if (DataSection* section = market_prices_section()) section->set_loading();
    fetch_piece_prices();
}

// Keeps slot and gender, so a tier change asks for the same piece again.
void ArmorSetDetailView::select_tier(int tier) {
    tier_ = tier;
    if (DataSection* section = market_prices_section()) section->set_loading();
    fetch_piece_prices();
}

}  // namespace quillane
