#pragma once
// The detail card: a compact always-on-top card of one game entity (item, mob, skill, ...) with a
// title bar (pin, back and forward, name, type badge, close), a strip of icon tabs chosen by the
// entity's Type, a footer ("Open in Wiki", expand) and its own history of the entities it showed.
// Its record is looked up on a worker; tabs are built from the builder tables (card_builders.h)
// when the record arrives or when first selected. Its signals ask the application to open the
// entity in the wiki, to open another entity in a new card, to create a loadout and to show a
// place in the map overlay.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "gui_base/entity_ref.h"
#include "overlay/entity_overlay_widget.h"
#include "overlay/tool_frame.h"
#include "ui/detail/calc_tab.h"
#include "ui/detail/card_builders.h"
#include "ui/detail/card_tabs.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace quillane {

class DataClient;
class QuillaneClient;

namespace card {
class CalcStatsPanel;
class CalcTab;
class ElidedLabel;
}  // namespace card

// Pixels by which each further detail card is moved right and down.
inline constexpr int STACK_OFFSET = 24;

class DetailOverlayWidget : public EntityOverlayWidget {
    Q_OBJECT

public:
    // At most this many entities stay in a card's history; the oldest go first.
    static constexpr std::size_t MAX_HISTORY = 50;

    DetailOverlayWidget(EntityRef item, SharedConfig& config, const std::string& config_path, DataClient* data_client,
                        QuillaneClient* quillane_client, OverlayManager* manager, card::CardStores stores = {},
                        const card::CardBuilders* builders = nullptr);
    ~DetailOverlayWidget() override;

    // Shows another entity in this card, cutting the forward history; the same Name and Type as
    // the entity shown does nothing.
    void navigate_to(const EntityRef& item);
    // Back and forward through the history; false when there is nowhere to go.
    bool go_back();
    bool go_forward();
    const EntityRef& item() const { return nav_history_[nav_index_]; }
    // The entities before the one shown, oldest first.
    std::vector<EntityRef> history() const;
    const std::vector<EntityRef>& nav_history() const { return nav_history_; }
    std::size_t nav_index() const { return nav_index_; }

    // The tab strip and its pages.
    const std::vector<std::string>& tab_ids() const { return tab_ids_; }
    int current_tab() const { return current_tab_; }
    void switch_tab(int index);
    // The page of a tab id (its content is the page's widget); null for a tab the card lacks.
    QScrollArea* tab_page(const std::string& tab_id) const;
    QPushButton* tab_button(int index) const;

    // The loaded record and its page type; null and "" until it arrives.
    const Json* full_item() const { return full_item_.get(); }
    const std::string& page_type() const { return page_type_id_; }

    bool minified() const { return frame_->minified(); }
    bool expanded() const { return expanded_; }
    void toggle_minify();
    void toggle_expand();

    // Title bar parts, for the tests and the screenshots.
    QPushButton* back_button() const { return back_button_; }
    QPushButton* forward_button() const { return forward_button_; }
    QString title_text() const;
    QString badge_text() const;
    QWidget* title_bar() const { return frame_->title_bar(); }
    QWidget* body() const { return frame_->body(); }

    // The weapon calculator and its stats panel, while the Calculator tab was opened for the
    // entity shown; null otherwise.
    card::CalcTab* calc_tab() const;
    card::CalcStatsPanel* calc_stats_panel() const;
    // How calculators made from now on evaluate (tests); the loadout engine by default.
    void set_calc_evaluate(card::CalcEvaluate evaluate);

    // The entity routing every content builder gets: a reference marked "_force_new" goes out on
    // open_entity, any other is shown here.
    void handle_entity_click(const EntityRef& ref);

signals:
    void open_in_wiki(const quillane::Json& item);
    void open_entity(const quillane::Json& item);
    void create_loadout(const quillane::Json& data);
    // Shows a place of a planet (named as in the game data) in the map overlay.
    void open_map_location(const std::string& planet_name, std::int64_t location_id);

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build_title_bar();
    void build_body();
    void rebuild_tab_strip(const std::vector<card::TabDef>& defs);
    void init_tabs();
    void reset_tab_content();
    QScrollArea* make_scroll(QWidget* content);
    void set_page_content(const std::string& tab_id, QWidget* content);
    void load_item();
    void show_title();
    void update_arrows();
    card::CardContext context() const;

    void fetch_entity();
    void on_entity_loaded(std::uint64_t request, EntityRef asked, std::shared_ptr<const Json> record,
                          std::string page_type);
    void on_entity_missing(std::uint64_t request, EntityRef asked);
    void on_entity_retyped(std::uint64_t request, EntityRef asked, const std::string& type);
    void fetch_reply(const std::string& tab_id);
    void on_reply_loaded(const std::string& tab_id, std::uint64_t request, const std::string& name, Json reply);
    void rebuild_details_tab();
    void rebuild_description_tab();
    void rebuild_entity_tab(const std::string& tab_id);
    void build_on_selection(const std::string& tab_id);

    // The calculator beside the card: built at the Calculator tab's first selection.
    void init_calculator();
    void discard_calculator();
    void position_calc_stats_panel();
    void show_calc_stats_panel_if_due();

    DataClient* data_client_;
    QuillaneClient* quillane_client_;
    card::CardServices services_;
    const card::CardBuilders& builders_;

    std::vector<EntityRef> nav_history_;
    std::size_t nav_index_ = 0;

    std::shared_ptr<const Json> full_item_;
    std::string page_type_id_;
    std::optional<Json> acq_data_;
    std::optional<Json> usage_data_;
    // Tabs whose builder ran for the entity shown.
    std::vector<std::string> built_tabs_;
    // Every fetch carries the number of the entity load it belongs to; a reply of an older load
    // is dropped.
    std::uint64_t load_number_ = 0;
    bool record_missing_ = false;

    bool expanded_ = false;

    std::vector<card::TabDef> tab_defs_;
    std::vector<std::string> tab_ids_;
    std::vector<QScrollArea*> tab_scrolls_;
    int current_tab_ = 0;

    ToolFrame* frame_ = nullptr;
    QPushButton* back_button_ = nullptr;
    QPushButton* forward_button_ = nullptr;
    card::ElidedLabel* name_label_ = nullptr;
    QLabel* badge_ = nullptr;
    OverlayTabStrip* tab_strip_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QPushButton* expand_button_ = nullptr;

    card::CalcEvaluate calc_evaluate_;
    QPointer<QWidget> calc_tab_;
    QPointer<QWidget> calc_stats_panel_;
};

}  // namespace quillane
