#pragma once
// The tables from which the detail card builds its tabs' content. A builder is handed what the
// card knows (CardContext) and returns the content widget of one tab page; the card puts it on
// the page, which owns it from then on. Content replaced later (another entity, a reset) is
// deleted with its page's old content, so a builder's widget that fetches something itself
// should deliver through run_gui_job with itself as the receiver: a late result then finds
// its widget gone and is dropped.
//
// Everything here runs on the GUI thread. The tables are filled once, on first use, by the
// add_* functions below, each defined in the source that holds its builders.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/json.h"
#include "gui_base/entity_ref.h"

class QWidget;

namespace quillane {
class DataClient;
class QuillaneClient;
class OverlayManager;
class SharedConfig;
class MarkupRecordStore;
class TierMarkupSources;
}  // namespace quillane

namespace quillane::card {

// Opens an entity: in place, or in a new card when the reference carries "_force_new" true.
using EntityClick = std::function<void(const EntityRef&)>;
// Shows a place of a planet (named as in the game data) in the map overlay.
using MapOpener = std::function<void(const std::string& planet_name, std::int64_t location_id)>;

// The services of the card, objects that outlive it (the data client and the web client live for
// the process; a worker may hold their pointers).
struct CardServices {
    DataClient* data_client = nullptr;
    QuillaneClient* quillane_client = nullptr;  // may be null (offline)
    SharedConfig* config = nullptr;
    std::string config_path;
    OverlayManager* manager = nullptr;  // may be null
    // The markups the wiki's calculators share (start-up's stores); each may be null.
    MarkupRecordStore* tier_markups = nullptr;  // "wiki.tierMarkups"
    MarkupRecordStore* bp_markups = nullptr;    // "wiki.bpMarkups"
    TierMarkupSources* markup_sources = nullptr;
};

// The stores start-up hands to every card.
struct CardStores {
    MarkupRecordStore* tier_markups = nullptr;
    MarkupRecordStore* bp_markups = nullptr;
    TierMarkupSources* markup_sources = nullptr;
};

// The card's fetches under way (its own and those of the builders that pass it to
// run_gui_job as the running count); tests wait for zero before their fake service goes.
const std::shared_ptr<std::atomic<int>>& card_workers();

// What a builder may use. Valid for the call only: copy what a later callback needs.
struct CardContext {
    EntityRef item;                      // the reference shown: at least Name and Type
    std::shared_ptr<const Json> record;  // its full record; null before it arrived (never null for
                                         // builders run on the record)
    std::string page_type;               // the record's page type ("weapons"), "" before it arrived
    const CardServices* services = nullptr;
    EntityClick on_entity;  // the card's entity routing (middle-click marks make a new card)
    MapOpener open_map;     // the card's map overlay request
    QWidget* card = nullptr;

    const Json& full_item() const;  // *record, or a null Json
};

// Builds one tab's content; nullptr keeps the placeholder.
using ContentBuilder = std::function<QWidget*(const CardContext&)>;
// Builds a tab from a reply the card fetched for it (acquisition, usage).
using ReplyBuilder = std::function<QWidget*(const CardContext&, const Json& reply)>;
// Builds the Description tab from a non-empty description text.
using TextBuilder = std::function<QWidget*(const CardContext&, const std::string& text)>;

// When a tab's builder runs; at most once per entity shown.
enum class TabBuild {
    on_record,                 // when the record arrives (the record tabs: maturities, loots, ...)
    on_selection,              // at the tab's first selection, record or not (market prices)
    on_selection_with_record,  // at the first selection once the record is there, or when the
                               // record arrives while the tab is selected (tiers, construction)
};

struct TabBuilder {
    ContentBuilder build;
    TabBuild when = TabBuild::on_record;
};

struct CardBuilders {
    // Details by page type; a page type without an entry goes to generic_details.
    std::map<std::string, ContentBuilder, std::less<>> details;
    ContentBuilder generic_details;
    // Every other tab by tab id, except acquisition, usage, description and calculator, which the
    // card fetches or hosts itself and fills through the builders below.
    std::map<std::string, TabBuilder, std::less<>> tabs;
    ReplyBuilder acquisition;
    ReplyBuilder usage;
    TextBuilder description;
};

// The tables every card uses, filled on first use.
const CardBuilders& card_builders();

// The fillers, each defined beside its builders: the Details builders of items and of the other
// entities, with the generic builder and the compact tier and construction-cost calculators;
// the content tabs (market prices, acquisition, usage, description, mob, loot, fishing, location,
// globals, mission, vendor, skill, pet and map tabs).
void add_details_builders(CardBuilders& builders);
void add_tab_content_builders(CardBuilders& builders);

}  // namespace quillane::card
