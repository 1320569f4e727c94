#pragma once
// The crafting calculator's markups: MarkupSourceResolver answers a table row's markup (a value
// the user typed, else the active market source's, else 100), and MarkupSourceSelector is the
// "MU:" row of buttons that picks the active source.
//
// Row keys: "mat:<material name>", "residue", "bp:<blueprint id>", "prod:<product name>". The
// three sources load once on "markup-sources-load" (a thread the resolver joins when it goes); the
// maps are made there and installed whole on the GUI thread. GUI thread only otherwise.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <QObject>
#include <QWidget>

#include "core/json.h"

class QPushButton;

namespace quillane {

class QuillaneClient;

inline constexpr double DEFAULT_MARKUP = 100.0;
inline constexpr std::array<const char*, 5> INGAME_PERIODS = {"markup_1d", "markup_7d", "markup_30d", "markup_365d",
                                                              "markup_3650d"};

// The text after a key's first colon; a key without one is its own name.
std::string markup_key_name(const std::string& key);

// The maps of the three sources, as the loader makes them from the service's replies.
struct MarkupSourceMaps {
    std::map<std::int64_t, double> inventory;      // item id -> markup
    std::map<std::string, double> ingame;          // item name -> markup
    std::map<std::string, double> exchange;        // item name -> weighted average markup
    std::map<std::string, std::int64_t> item_ids;  // item name -> item id, from the exchange list
};
// Each reply may be absent (a failed call); rows that do not convert are skipped.
MarkupSourceMaps build_markup_maps(const std::optional<Json>& inventory, const std::optional<Json>& ingame,
                                   const std::optional<Json>& exchange);

class MarkupSourceResolver : public QObject {
    Q_OBJECT

public:
    explicit MarkupSourceResolver(QuillaneClient* client = nullptr, QObject* parent = nullptr);
    ~MarkupSourceResolver() override;

    const std::string& source() const { return source_; }
    // "custom", "inventory", "ingame" or "exchange"; anything else is ignored.
    void set_source(const std::string& source);
    std::map<std::string, double> custom_overrides() const { return custom_; }
    void set_custom_overrides(const std::map<std::string, double>& overrides) { custom_ = overrides; }
    void set_custom(const std::string& key, double value) { custom_[key] = value; }
    void reset_custom(const std::string& key) { custom_.erase(key); }
    bool has_inventory() const { return !maps_.inventory.empty(); }
    bool has_ingame() const { return !maps_.ingame.empty(); }
    bool has_exchange() const { return !maps_.exchange.empty(); }
    double markup_for(const std::string& key, std::optional<std::int64_t> item_id = std::nullopt) const;
    // "INV", "IGM" or "EXC" when that source gives the row's value; nothing otherwise.
    std::optional<std::string> source_badge_for(const std::string& key,
                                                std::optional<std::int64_t> item_id = std::nullopt) const;
    // Fetches the three sources on the loader thread; nothing without a client.
    void load_sources_async();
    // Installs loaded maps (the loader's result) and announces them.
    void install(MarkupSourceMaps maps);
    bool loading() const { return loading_; }

signals:
    // A load has ended, whether or not anything arrived.
    void sources_loaded();

private:
    // The source's value for the row, when it has one.
    std::optional<double> source_value(const std::string& key, std::optional<std::int64_t> item_id) const;

    QuillaneClient* client_;
    std::string source_ = "custom";
    std::map<std::string, double> custom_;
    MarkupSourceMaps maps_;
    bool loading_ = false;
    std::jthread loader_;  // "markup-sources-load"; last, so it is joined before the rest goes
};

// "MU:" and a button per source; a source without data cannot be chosen.
class MarkupSourceSelector : public QWidget {
    Q_OBJECT

public:
    explicit MarkupSourceSelector(MarkupSourceResolver* resolver, QWidget* parent = nullptr);
    QPushButton* button(const std::string& source) const;

signals:
    void source_changed(const std::string& source);

private:
    void refresh();

    MarkupSourceResolver* resolver_;
    std::map<std::string, QPushButton*> buttons_;
};

}  // namespace quillane
