#pragma once
// The wiki's views of tasks: a mission (its steps, rewards and links to other missions) and a
// mission chain, whose missions and dependency graph are fetched on a "chain-detail" thread
// because the chain list holds only the chain's own facts. The fetched detail reaches the view on
// the GUI thread, and only while the view exists.
#include <string>

#include "core/json.h"
#include "ui/wiki/kit/wiki_detail.h"

namespace quillane {

class DataClient;

class MissionDetailView : public WikiDetailView {
    Q_OBJECT

public:
    explicit MissionDetailView(Json item, std::string quillane_base_url = {}, DataClient* data_client = nullptr,
                               QWidget* parent = nullptr);

private:
    void build(const Json& item);
};

class MissionChainDetailView : public WikiDetailView {
    Q_OBJECT

public:
    explicit MissionChainDetailView(Json item, std::string quillane_base_url = {}, DataClient* data_client = nullptr,
                                    QWidget* parent = nullptr);

    // Whether the chain's missions and graph have been shown (fetched or, without a data
    // client, the empty state).
    bool loaded() const { return loaded_; }
    StatRow* missions_row() const { return missions_row_; }

private:
    void build(const Json& item);
    void fetch_chain_detail(const std::string& name);
    // detail: the chain record with Missions and Graph, or an empty map when none came.
    void on_chain_detail_loaded(const Json& detail);
    void populate_empty();

    StatRow* missions_row_ = nullptr;
    DataSection* missions_section_ = nullptr;
    DataSection* dependencies_section_ = nullptr;
    bool loaded_ = false;
};

}  // namespace quillane
