/*
 * Stands in for the chat database in tests and keeps what it is given in memory. Each insert
 * formats its arguments into one string and hands it to add, which runs the test's hook and then
 * either throws or appends the string to calls. Batch steps and clears are counted instead of
 * listed, and the parser state is held for a single path. Nothing here is locked, so a test that
 * reads the members while another thread writes must order the two itself.
 */
#pragma once
// A ChatStore that records every call as one line of text, and can be told to fail.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "chat_parser/chat_store.h"

namespace quillane::testing {

class FakeChatStore : public ChatStore {
public:
    // In call order. A rollback or a clear removes nothing from it; those show up in their
    // counters.
    std::vector<std::string> calls;
    bool fail_inserts = false;
    std::optional<ParserState> state;
    std::string state_path;
    int batches_begun = 0;
    int batches_ended = 0;
    int commits = 0;
    int rollbacks = 0;
    int clears = 0;
    std::vector<std::int64_t> saved_offsets;
    std::function<void()> on_insert;  // runs at every insert, before it is recorded
    std::function<void()> on_clear;   // runs when the chat rows are cleared

    void insert_skill_gain(std::int64_t ts, std::int64_t skill_id, double amount) override {
        add(fmt::format("skill_gain {} {} {}", ts, skill_id, amount));
    }
    void insert_named_skill_gain(std::int64_t ts, const std::string& skill_name, double amount) override {
        add(fmt::format("named_skill_gain {} {} {}", ts, skill_name, amount));
    }
    // Appends directly instead of through add, so neither on_insert nor fail_inserts affects it.
    void resolve_named_skill_gains() override { calls.push_back("resolve_named_skill_gains"); }
    // A whole group counts as one insert and one entry: two rows give "loot [...] [...]", a
    // missing item id prints as "-", and an empty group still records "loot".
    void insert_loot_events(const std::vector<LootEventRow>& rows) override {
        std::string text = "loot";
        for (const auto& r : rows) {
            text += fmt::format(" [{} {} {} {} {}]", r.timestamp, r.item_name,
                                r.item_id ? std::to_string(*r.item_id) : "-", r.quantity, r.value_ped);
        }
        add(text);
    }
    void insert_tier_increase(const std::string& ts, const std::string& item, double tier) override {
        add(fmt::format("tier {} {} {}", ts, item, tier));
    }
    void insert_enhancer_break(const std::string& ts, const std::string& enhancer, const std::string& item,
                               std::int64_t remaining, double shrapnel) override {
        add(fmt::format("enhancer {} {}|{} {} {}", ts, enhancer, item, remaining, shrapnel));
    }
    void insert_global(const GlobalEvent& g) override {
        add(fmt::format("global {} {} {}|{} {} {} {} {} {}", format_chat_time(g.timestamp), to_text(g.global_type),
                        g.player_name, g.target_name, g.value, g.value_unit, g.location.value_or("-"), g.is_hof,
                        g.is_ath));
    }
    void insert_trade_message(const std::string& ts, const std::string& channel, const std::string& username,
                              const std::string& message) override {
        add(fmt::format("trade {} {}|{}|{}", ts, channel, username, message));
    }
    std::optional<ParserState> get_parser_state(const std::string& path) override {
        return path == state_path ? state : std::nullopt;
    }
    void save_parser_state(const std::string& path, std::int64_t offset, std::int64_t line,
                           const std::optional<std::string>& hash) override {
        state_path = path;
        state = ParserState{offset, line, hash};
        saved_offsets.push_back(offset);
    }
    void begin_batch() override { ++batches_begun; }
    void commit_batch() override { ++commits; }
    void rollback_batch() override { ++rollbacks; }
    void end_batch() override { ++batches_ended; }
    void clear_parsed_data() override {
        ++clears;
        if (on_clear) on_clear();
    }

private:
    // The hook runs first, so it can set fail_inserts for the very insert that called it. A failed
    // insert throws before the push and leaves no entry.
    void add(std::string call) {
        if (on_insert) on_insert();
        if (fail_inserts) throw std::runtime_error("database is locked");
        calls.push_back(std::move(call));
    }
};

}  // namespace quillane::testing
