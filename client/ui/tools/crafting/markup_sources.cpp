/*
 * Answers what markup a calculator row gets and shows the buttons that choose where it comes from.
 * A loader thread asks the client for three replies, turns them into lookup maps and posts them to
 * the main thread, where install swaps them in and signals the end of the load. From then on a
 * lookup goes from the user's own value to the active source's map to the default. The selector
 * keeps no choice of its own: it writes to the resolver and redraws its buttons from the
 * resolver's state, after a click as after a load.
 */
#include "ui/tools/crafting/markup_sources.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "api/quillane_client.h"
#include "core/json_field.h"
#include "core/logging.h"
#include "core/main_thread.h"
#include "core/text_trim.h"
#include "core/threads.h"
#include "gui_base/theme.h"

namespace quillane {

namespace {

const Logger& markup_log() { return get_logger("Construction"); }

// A number of a reply: a JSON number, or a text that is one number and nothing else.
std::optional<double> markup_number(const Json& value) {
    // A double can be infinite or NaN, and one such markup would spoil every sum it enters, so it
    // counts as no number.
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (!value.is_string()) return std::nullopt;
    const std::string_view text = trim_blanks(value.get_ref<const std::string&>());
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The end check refuses a number followed by other text: "105.5" converts, "105.5%" does not.
    // An empty text fails with an error code, and "inf" parses but is refused as not finite.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number)) return std::nullopt;
    return number;
}

std::optional<std::int64_t> markup_whole(const Json& value) {
    const std::optional<double> number = markup_number(value);
    // Up to 9e15 a double still holds every whole number exactly and the cast below cannot
    // overflow. A fraction is dropped, so 12.9 becomes 12.
    if (!number || std::abs(*number) > 9e15) return std::nullopt;
    return static_cast<std::int64_t>(*number);
}

// The order here is the order of the buttons. The ids are also what set_source accepts and what
// the selector's refresh looks up, so a change to one must be made in all three places.
const std::array<std::pair<const char*, const char*>, 4> MARKUP_SOURCES = {{
    {"custom", "Custom"},
    {"inventory", "Inventory"},
    {"ingame", "In-Game"},
    {"exchange", "Exchange"},
}};

}  // namespace

// The first colon alone splits, so "mat:Alloy: fine" gives "Alloy: fine". "mat:" gives an empty
// name, which the lookups by name in source_value pass over.
std::string markup_key_name(const std::string& key) {
    const auto colon = key.find(':');
    return colon == std::string::npos ? key : key.substr(colon + 1);
}

MarkupSourceMaps build_markup_maps(const std::optional<Json>& inventory, const std::optional<Json>& ingame,
                                   const std::optional<Json>& exchange) {
    MarkupSourceMaps maps;
    if (inventory && inventory->is_array()) {
        for (const Json& row : *inventory) {
            // An id sent as the text "42" lands under the same key as the number 42. When two rows
            // share an id, the later one wins.
            const auto id = markup_whole(json_member(row, "item_id"));
            const auto markup = markup_number(json_member(row, "markup"));
            if (id && markup) maps.inventory[*id] = *markup;
        }
    }
    if (ingame && ingame->is_array()) {
        for (const Json& row : *ingame) {
            const Json& name = json_member(row, "item_name");
            if (!name.is_string()) continue;
            // The first period that has a value decides; a value that is no number gives none.
            for (const char* period : INGAME_PERIODS) {
                const Json& value = json_member(row, period);
                if (value.is_null()) continue;
                // With the 1-day value null, the 7-day value "n/a" and the 30-day value 110, the
                // item gets no entry: the 7-day value ends the search.
                if (const auto markup = markup_number(value)) maps.ingame[name.get<std::string>()] = *markup;
                break;
            }
        }
    }
    if (exchange && exchange->is_array()) {
        for (const Json& item : *exchange) {
            const Json& name = json_member(item, "n");
            if (!name.is_string()) continue;
            // The id is kept even when the item has no average, because the inventory source needs
            // it to find a row known by name alone.
            if (const auto id = markup_whole(json_member(item, "i"))) maps.item_ids[name.get<std::string>()] = *id;
            // Every weighted average the exchange gives counts, 0 as well: the exchange is the
            // source the user chose, and it answers for the items it lists.
            if (const auto wap = markup_number(json_member(item, "w"))) maps.exchange[name.get<std::string>()] = *wap;
        }
    }
    return maps;
}

MarkupSourceResolver::MarkupSourceResolver(QuillaneClient* client, QObject* parent)
    : QObject(parent), client_(client) {}

// Destroying the jthread member asks it to stop and joins it, so this waits for a request in
// progress to return; the load then ends at its next stop check.
MarkupSourceResolver::~MarkupSourceResolver() = default;

void MarkupSourceResolver::set_source(const std::string& source) {
    for (const auto& [id, label] : MARKUP_SOURCES)
        if (source == id) source_ = source;
}

std::optional<double> MarkupSourceResolver::source_value(const std::string& key,
                                                         std::optional<std::int64_t> item_id) const {
    // The inventory is keyed by item id, the other two sources by name. A row without an id
    // borrows one from the exchange list: "mat:Iron" becomes "Iron", its id 12, and then the
    // inventory's value for 12. With "custom" active no branch applies and the result is empty.
    const std::string name = markup_key_name(key);
    if (source_ == "inventory") {
        std::optional<std::int64_t> id = item_id;
        if (!id) {
            auto it = maps_.item_ids.find(name);
            if (it != maps_.item_ids.end()) id = it->second;
        }
        if (id) {
            auto it = maps_.inventory.find(*id);
            if (it != maps_.inventory.end()) return it->second;
        }
    } else if (source_ == "ingame" && !name.empty()) {
        auto it = maps_.ingame.find(name);
        if (it != maps_.ingame.end()) return it->second;
    } else if (source_ == "exchange" && !name.empty()) {
        auto it = maps_.exchange.find(name);
        if (it != maps_.exchange.end()) return it->second;
    }
    return std::nullopt;
}

double MarkupSourceResolver::markup_for(const std::string& key, std::optional<std::int64_t> item_id) const {
    // Typed values are found by the full key, so "mat:Iron" and "prod:Iron" can differ although a
    // source gives both the same value. A typed 0 counts, since being in the map decides.
    if (auto it = custom_.find(key); it != custom_.end()) return it->second;
    return source_value(key, item_id).value_or(DEFAULT_MARKUP);
}

std::optional<std::string> MarkupSourceResolver::source_badge_for(const std::string& key,
                                                                  std::optional<std::int64_t> item_id) const {
    // A typed value hides the source's, so it gets no badge. Past this line the source is one of
    // the three markets, which is why the last return needs no test.
    if (custom_.count(key) > 0 || !source_value(key, item_id)) return std::nullopt;
    if (source_ == "inventory") return "INV";
    if (source_ == "ingame") return "IGM";
    return "EXC";
}

void MarkupSourceResolver::load_sources_async() {
    // A request made during a load is dropped, not queued. The flag needs no lock, as it is read
    // and written on the GUI thread.
    if (client_ == nullptr || loading_) return;
    loading_ = true;
    if (loader_.joinable()) loader_.join();  // the last load is over: its result was installed
    // The thread works on the plain client pointer, so the client must outlive the load.
    QuillaneClient* client = client_;
    QPointer<MarkupSourceResolver> self(this);
    loader_ = start_jthread("markup-sources-load", [client, self](std::stop_token stop) {
        auto maps = std::make_shared<MarkupSourceMaps>();
        try {
            // The requests run one after another, with a stop check between them so that closing
            // waits for one request at most.
            const std::optional<Json> inventory = client->get_inventory_markups();
            if (stop.stop_requested()) return;
            const std::optional<Json> ingame = client->get_ingame_prices();
            if (stop.stop_requested()) return;
            const std::optional<Json> exchange = client->fetch_exchange_items();
            *maps = build_markup_maps(inventory, ingame, exchange);
        } catch (const std::exception& error) {
            // After a throw the maps stay empty but are still installed, so loading_ is cleared
            // and sources_loaded goes out.
            markup_log().warning("Loading the markup sources failed: {}", error.what());
        }
        if (stop.stop_requested()) return;
        invoke_on_main([self, maps] {
            // The resolver may be gone by the time the posted call runs; the QPointer is null
            // then.
            if (self) self->install(std::move(*maps));
        });
    });
}

void MarkupSourceResolver::install(MarkupSourceMaps maps) {
    maps_ = std::move(maps);
    // Cleared before the signal, so a slot that asks for another load is not turned away.
    loading_ = false;
    emit sources_loaded();
}

MarkupSourceSelector::MarkupSourceSelector(MarkupSourceResolver* resolver, QWidget* parent)
    : QWidget(parent), resolver_(resolver) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* label = new QLabel("MU:", this);
    label->setStyleSheet(QString::asprintf("color: %s; font-size: 11px;", theme::TEXT_MUTED));
    layout->addWidget(label);
    const QString css = QString::asprintf(
        "QPushButton { background: %s; color: %s; border: 1px solid %s; border-radius: 3px; font-size: 11px;"
        " padding: 0 8px; } QPushButton:hover { background: %s; } QPushButton:checked { background: %s; }"
        " QPushButton:disabled { color: %s; }",
        theme::SECONDARY, theme::TEXT, theme::BORDER, theme::HOVER, theme::ACCENT, theme::TEXT_MUTED);
    for (const auto& [id, text] : MARKUP_SOURCES) {
        auto* button = new QPushButton(text, this);
        button->setCheckable(true);
        button->setFixedHeight(24);
        button->setStyleSheet(css);
        const std::string source = id;
        // The slot hangs on clicked, which setChecked does not send, so refresh cannot call it
        // again. A click on the active button unchecks it, and refresh checks it again.
        connect(button, &QPushButton::clicked, this, [this, source] {
            resolver_->set_source(source);
            refresh();
            emit source_changed(source);
        });
        buttons_[source] = button;
        layout->addWidget(button);
    }
    connect(resolver_, &MarkupSourceResolver::sources_loaded, this, [this] { refresh(); });
    refresh();
}

QPushButton* MarkupSourceSelector::button(const std::string& source) const {
    auto it = buttons_.find(source);
    return it == buttons_.end() ? nullptr : it->second;
}

void MarkupSourceSelector::refresh() {
    // The constructor must have made all four buttons first, as operator[] would add a null
    // pointer for a missing id.
    buttons_["custom"]->setEnabled(true);
    buttons_["inventory"]->setEnabled(resolver_->has_inventory());
    buttons_["ingame"]->setEnabled(resolver_->has_ingame());
    buttons_["exchange"]->setEnabled(resolver_->has_exchange());
    // Comparing with the resolver's source leaves one button checked. An active source without
    // data stays chosen with its button disabled, and its rows fall back to DEFAULT_MARKUP.
    for (auto& [id, button] : buttons_) button->setChecked(id == resolver_->source());
}

}  // namespace quillane
