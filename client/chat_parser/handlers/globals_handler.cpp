/*
 * Reads the announcements of the game's global channels into one common record, whatever their
 * kind, then publishes it and, while ingestion is on, stores it. The reader tries the templates
 * one after another and the first one that matches with a readable number decides the kind. A
 * claimed line that fits none of them is dropped without a trace.
 */
#include "chat_parser/handlers/globals_handler.h"

#include "chat_parser/chat_events.h"
#include "chat_parser/chat_records.h"
#include "chat_parser/chat_store.h"
#include "chat_parser/chat_templates.h"

namespace quillane {
namespace {

// A template that matches but whose number cannot be read does not end the search: the later
// templates are still tried. Fields are therefore filled only once the number is known, so a
// failed attempt leaves nothing behind in the record.
std::optional<GlobalEvent> read_global(const LineView& line) {
    const std::string_view msg = line.message;
    GlobalEvent g;
    g.timestamp = line.timestamp;
    // Both marks are looked for in the whole message, before and apart from the templates, so they
    // apply to every kind of global.
    g.is_hof = msg.find(GLOBAL_HOF_SUFFIX) != std::string_view::npos;
    g.is_ath = msg.find(GLOBAL_ATH_KEYWORD) != std::string_view::npos;
    // What follows the matched part of the message; the kinds that use it read their location from
    // there.
    auto rest_of = [&](const TemplateMatch& m) { return msg.substr(m.end); };

    // Team kills before kills, so a team kill never reads as a kill.
    if (auto m = GLOBAL_TEAM_KILL_PATTERN.match(msg)) {
        if (auto v = read_template_number((*m)[2])) {
            g.global_type = GlobalType::TEAM_KILL;
            g.player_name = (*m)[0];
            g.target_name = (*m)[1];
            g.value = *v;
            g.value_unit = "PED";
            g.location = read_location_suffix(rest_of(*m));
            return g;
        }
    }
    if (auto m = GLOBAL_RARE_PATTERN.match(msg)) {
        if (auto v = read_template_number((*m)[2])) {
            g.global_type = GlobalType::RARE_ITEM;
            g.player_name = (*m)[0];
            g.target_name = (*m)[1];
            g.value = *v;
            // The unit comes from the message here, where the other kinds set a fixed one.
            g.value_unit = (*m)[3];
            return g;
        }
    }
    if (auto m = GLOBAL_TIER_PATTERN.match(msg)) {
        // The tier is the second captured part and the item the third, unlike the kinds around it.
        // The tier itself becomes the value: tier 3 gives 3.0 with the unit "TIER".
        if (auto tier = read_template_digits((*m)[1])) {
            g.global_type = GlobalType::TIER;
            g.player_name = (*m)[0];
            g.target_name = (*m)[2];
            g.value = static_cast<double>(*tier);
            g.value_unit = "TIER";
            return g;
        }
    }
    if (auto m = GLOBAL_DISCOVERY_PATTERN.match(msg)) {
        g.global_type = GlobalType::DISCOVERY;
        g.player_name = (*m)[0];
        g.target_name = (*m)[1];
        // A discovery has no amount, so no number can fail and the match alone is enough.
        g.value = 0;
        g.value_unit = "PED";
        // The location is an optional part of this template and is set only when it was captured.
        if (m->has(2)) g.location = std::string((*m)[2]);
        return g;
    }
    if (auto m = GLOBAL_DEPOSIT_PATTERN.match(msg)) {
        if (auto v = read_template_number((*m)[2])) {
            g.global_type = GlobalType::DEPOSIT;
            g.player_name = (*m)[0];
            g.target_name = (*m)[1];
            g.value = *v;
            g.value_unit = "PED";
            g.location = read_location_suffix(rest_of(*m));
            return g;
        }
    }
    // Two wordings of the same event, with player, item and value captured in the same places.
    for (const ChatTemplate* craft : {&GLOBAL_CRAFT_PATTERN, &GLOBAL_CRAFT_MANUFACTURED_PATTERN}) {
        if (auto m = craft->match(msg)) {
            if (auto v = read_template_number((*m)[2])) {
                g.global_type = GlobalType::CRAFT;
                g.player_name = (*m)[0];
                g.target_name = (*m)[1];
                g.value = *v;
                g.value_unit = "PED";
                return g;
            }
        }
    }
    if (auto m = GLOBAL_EXAMINE_PATTERN.match(msg)) {
        // The location stands before the value in this template, so the value is the fourth
        // captured part.
        if (auto v = read_template_number((*m)[3])) {
            g.global_type = GlobalType::EXAMINE;
            g.player_name = (*m)[0];
            g.target_name = (*m)[1];
            g.value = *v;
            g.value_unit = "PED";
            g.location = std::string((*m)[2]);
            return g;
        }
    }
    if (auto m = GLOBAL_PVP_PATTERN.match(msg)) {
        if (auto count = read_template_digits((*m)[1])) {
            g.global_type = GlobalType::PVP;
            g.player_name = (*m)[0];
            // No single target is named, so a fixed text fills the field and the number of kills
            // is the value.
            g.target_name = "PvP";
            g.value = static_cast<double>(*count);
            g.value_unit = "kills";
            return g;
        }
    }
    if (auto m = GLOBAL_KILL_PATTERN.match(msg)) {
        if (auto v = read_template_number((*m)[2])) {
            g.global_type = GlobalType::KILL;
            g.player_name = (*m)[0];
            g.target_name = (*m)[1];
            g.value = *v;
            g.value_unit = "PED";
            g.location = read_location_suffix(rest_of(*m));
            return g;
        }
    }
    return std::nullopt;
}

}  // namespace

bool GlobalsHandler::claims(const LineView& line) const {
    // A line with a sender is a player's chat in the same channel and is left alone.
    return (line.channel == "Globals" || line.channel == "Local") && line.username.empty();
}

void GlobalsHandler::handle_line(const LineView& line) {
    // Read only for someone: not stored while signed out, and perhaps nobody listens (a batch run).
    if (!ingestion_enabled() && !publishes(EVENT_GLOBAL)) return;
    auto global = read_global(line);
    if (!global) return;
    // Without storing, the publication is the last use of the record, so it can be moved. Below it
    // is passed as it is, because the store call still reads it.
    if (!ingestion_enabled()) {
        publish(EVENT_GLOBAL, std::move(*global));
        return;
    }
    publish(EVENT_GLOBAL, *global);
    store([&](ChatStore& s) { s.insert_global(*global); });
}

}  // namespace quillane
