/*
 * Shows one entity as a card with a title bar, a strip of tabs and a history to walk through.
 * Navigation moves the position in the history and reloads the card: earlier results are cleared,
 * the pages return to placeholders and the record is fetched by a job. The record then fills the
 * tabs that depend on it, while others are built or fetched when selected. Each load has a number
 * that results bring back, so a late answer for an earlier entity is dropped. The calculator tab
 * adds a separate panel window, which the card places, shows, hides and deletes.
 */
#include "ui/detail/detail_overlay_widget.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "api/data_client.h"
#include "core/config.h"
#include "core/logging.h"
#include "data/wiki_values.h"
#include "gui_base/entity_types.h"
#include "gui_base/gui_job.h"
#include "gui_base/icons.h"
#include "overlay/overlay_manager.h"
#include "ui/detail/calc_stats_panel.h"
#include "ui/detail/calc_tab.h"
#include "ui/detail/card_blocks.h"
#include "ui/detail/card_style.h"
#include "ui/detail/elided_label.h"

namespace quillane {

using namespace card;

namespace {

constexpr int TITLE_HEIGHT = 24;

// The nested child selector reaches the content widget inside the viewport, so the card's own
// ground shows through. The zero-height line rules take away the scroll bar's arrow buttons.
const char* const SCROLL_STYLE =
    "QScrollArea { background: transparent; border: none; }"
    "QScrollArea > QWidget > QWidget { background: transparent; }"
    "QScrollBar:vertical { width: 6px; background: transparent; margin: 0px; }"
    "QScrollBar::handle:vertical { background: rgba(100, 100, 120, 150); border-radius: 3px; min-height: 20px; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }";

// For display only: records are looked up by Name, which can differ from the text shown here.
std::string display_name(const EntityRef& ref) {
    const std::string shown = entity_text(ref, "DisplayName");
    return shown.empty() ? entity_text(ref, "Name") : shown;
}

// Name and Type together identify an entity. Other keys are ignored, so two refs that differ just
// in DisplayName count as the same.
bool same_entity(const EntityRef& a, const EntityRef& b) {
    return entity_text(a, "Name") == entity_text(b, "Name") && entity_text(a, "Type") == entity_text(b, "Type");
}

const Logger& card_log() {
    static const Logger& logger = get_logger("DetailOverlay");
    return logger;
}

}  // namespace

// The order of steps matters. The history needs its first entry before item() is read, and the
// title bar and body must exist before the tabs, title and arrows are filled. The first tab is
// selected before the fetch, because fetch_entity can replace the Details page at once. A null
// builders pointer selects the set from card_builders().
DetailOverlayWidget::DetailOverlayWidget(EntityRef item, SharedConfig& config, const std::string& config_path,
                                         DataClient* data_client, QuillaneClient* quillane_client,
                                         OverlayManager* manager, CardStores stores, const CardBuilders* builders)
    : EntityOverlayWidget(config, "detail_overlay_position", manager, OwnTitleBar{}),
      data_client_(data_client),
      quillane_client_(quillane_client),
      services_{data_client, quillane_client,     &config,           config_path,
                manager,     stores.tier_markups, stores.bp_markups, stores.markup_sources},
      builders_(builders != nullptr ? *builders : card_builders()) {
    // The key tells handle_entity_click to pass a click on instead of navigating here. It says
    // nothing about the entity, so history entries are kept without it.
    item.erase(FORCE_NEW_KEY);
    nav_history_.push_back(std::move(item));

    ToolFrameLook look;
    look.card_name = "detailCard";
    look.card_ground = BG_COLOR;
    look.title_name = "detailTitle";
    look.title_ground = TITLE_BG;
    look.title_height = TITLE_HEIGHT;
    look.title_colour = TEXT_COLOR;
    look.button_hover = "rgba(60, 60, 80, 200)";
    frame_ = new ToolFrame(*this, look);
    // The card's size follows its body; minify also puts the calculator's panel away.
    frame_->on_title_click([this] { toggle_minify(); });
    container()->setFixedWidth(DETAIL_WIDTH);
    // The layout holds the window at its size hint, so a new fixed height for the body resizes the
    // whole card without a resize call.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    build_title_bar();
    build_body();

    rebuild_tab_strip(get_tab_defs(entity_text(this->item(), "Type"), wiki::get_item_name(this->item())));
    show_title();
    update_arrows();
    switch_tab(0);

    // A card stands where it is made: new ones stack on the visible ones.
    keep_own_place();
    set_wants_visible(true);
    activateWindow();
    fetch_entity();
}

// The panel is created without a parent, so Qt does not delete it with the card. The calculator
// tab needs no such step, being a child of the stack.
DetailOverlayWidget::~DetailOverlayWidget() {
    if (calc_stats_panel_) delete calc_stats_panel_.data();
}

// Takes effect for calculators made afterwards: init_calculator passes the function on when it
// creates the tab, so a calculator already open keeps the one it was given.
void DetailOverlayWidget::set_calc_evaluate(card::CalcEvaluate evaluate) { calc_evaluate_ = std::move(evaluate); }

// ---- frame ----

void DetailOverlayWidget::build_title_bar() {
    add_pin_button(*frame_);
    // Both arrows start in the disabled colour; update_arrows sets their real state once the
    // history position is known.
    back_button_ =
        frame_->add_button(svg_icon(quillane::icons::ARROW_LEFT, NAV_DISABLED, ToolFrame::ICON_SIDE), "Back");
    forward_button_ =
        frame_->add_button(svg_icon(quillane::icons::ARROW_RIGHT, NAV_DISABLED, ToolFrame::ICON_SIDE), "Forward");
    connect(back_button_, &QPushButton::clicked, this, [this] { go_back(); });
    connect(forward_button_, &QPushButton::clicked, this, [this] { go_forward(); });

    name_label_ = new ElidedLabel(QString(), frame_->title_bar());
    frame_->add_title(QPixmap(), name_label_);

    badge_ = new QLabel(frame_->title_bar());
    badge_->setTextFormat(Qt::PlainText);
    badge_->setStyleSheet(QString("color: %1; font-size: 10px; background: %2; border-radius: 2px; padding: 1px 4px;")
                              .arg(TEXT_DIM, BADGE_BG));
    // Mouse events go through to the title bar beneath, so a click on the badge acts as a click on
    // the bar.
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    frame_->add_widget(badge_);

    QPushButton* close_button =
        frame_->add_close(svg_icon(card::icons::CROSS, TEXT_DIM, ToolFrame::ICON_SIDE), "Close");
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);
}

// Puts the tab strip on the left at full height, and the pages above the footer on the right. The
// stack has the stretch, so the pages take the height gained by expanding while the footer keeps
// its own. rebuild_tab_strip relies on both the strip and the stack made here.
void DetailOverlayWidget::build_body() {
    QWidget* body = frame_->body();
    body->setObjectName("detailBody");
    body->setFixedHeight(BODY_HEIGHT);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    OverlayTabStrip::Look strip_look;
    strip_look.name = "detailTabs";
    strip_look.ground = TAB_BG;
    strip_look.active = TAB_ACTIVE_BG;
    strip_look.hover = TAB_HOVER_BG;
    strip_look.accent = ACCENT;
    strip_look.dim = TEXT_DIM;
    strip_look.button_radius = 3;
    strip_look.button_extra = "padding: 2px;";
    // The strip starts without tabs; rebuild_tab_strip supplies them from the entity's Type.
    tab_strip_ = frame_->make_tab_strip(strip_look, {}, body);
    connect(tab_strip_, &OverlayTabStrip::tab_clicked, this, &DetailOverlayWidget::switch_tab);
    stack_ = new QStackedWidget(body);
    stack_->setStyleSheet("QStackedWidget { background: transparent; }");
    row->addWidget(tab_strip_);

    auto* right = new QVBoxLayout();
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    right->addWidget(stack_, 1);

    auto* footer = new QWidget(body);
    footer->setObjectName("detailFooter");
    footer->setAttribute(Qt::WA_StyledBackground);
    footer->setStyleSheet(QString("#detailFooter { background: %1; border-bottom-right-radius: 8px; }").arg(FOOTER_BG));
    auto* footer_row = new QHBoxLayout(footer);
    footer_row->setContentsMargins(4, 2, 4, 3);
    auto* wiki = new QPushButton("Open in Wiki", footer);
    wiki->setObjectName("openInWiki");
    wiki->setIcon(svg_icon(card::icons::BOOK_OPEN, ACCENT, 12));
    wiki->setIconSize(QSize(12, 12));
    wiki->setCursor(Qt::PointingHandCursor);
    wiki->setStyleSheet(QString("QPushButton { color: %1; font-size: 11px; background: transparent; border: none; }"
                                "QPushButton:hover { text-decoration: underline; }")
                            .arg(ACCENT));
    // item() is read at the time of the click, so the button follows navigation without being
    // connected again.
    connect(wiki, &QPushButton::clicked, this, [this] { emit open_in_wiki(item()); });
    expand_button_ = new QPushButton(footer);
    expand_button_->setObjectName("expandButton");
    expand_button_->setFixedSize(TAB_BTN_SIZE, TAB_BTN_SIZE);
    expand_button_->setIconSize(QSize(16, 16));
    expand_button_->setIcon(svg_icon(card::icons::TRIANGLE_DOWN, TEXT_DIM, 16));
    expand_button_->setToolTip("Expand");
    expand_button_->setStyleSheet(BTN_STYLE);
    expand_button_->setCursor(Qt::PointingHandCursor);
    connect(expand_button_, &QPushButton::clicked, this, &DetailOverlayWidget::toggle_expand);
    footer_row->addWidget(wiki);
    footer_row->addStretch(1);
    footer_row->addWidget(expand_button_);
    right->addWidget(footer);
    row->addLayout(right, 1);
    column->addLayout(row);
}

void DetailOverlayWidget::show_title() {
    name_label_->set_text(QString::fromStdString(display_name(item())));
    const std::string badge = get_display_type(item());
    badge_->setText(QString::fromStdString(badge));
    // An empty badge is hidden, or its padding and ground would still show as a small blank box.
    badge_->setVisible(!badge.empty());
}

QString DetailOverlayWidget::title_text() const { return name_label_->full_text(); }
// isHidden tells whether the badge itself was hidden. isVisible would also be false whenever the
// card is not on screen, and the text would seem to be missing.
QString DetailOverlayWidget::badge_text() const { return badge_->isHidden() ? QString() : badge_->text(); }

// Must follow each change of position or history length. With three entries and position 2, back
// is on and forward is off, since 2 + 1 is not below 3. Adding to the index avoids subtracting
// from an unsigned size.
void DetailOverlayWidget::update_arrows() {
    const bool back = nav_index_ > 0;
    const bool forward = nav_index_ + 1 < nav_history_.size();
    back_button_->setEnabled(back);
    forward_button_->setEnabled(forward);
    back_button_->setIcon(svg_icon(quillane::icons::ARROW_LEFT, back ? TEXT_DIM : NAV_DISABLED, 14));
    forward_button_->setIcon(svg_icon(quillane::icons::ARROW_RIGHT, forward ? TEXT_DIM : NAV_DISABLED, 14));
}

// The frame changes first, because the panel's visibility is worked out from the frame's new
// minified state.
void DetailOverlayWidget::toggle_minify() {
    frame_->toggle_minified();
    show_calc_stats_panel_if_due();
}

void DetailOverlayWidget::toggle_expand() {
    expanded_ = !expanded_;
    // Only the body's height is set here; the layout's size constraint passes the change on to the
    // window later, which is why the panel is placed from a timer.
    frame_->body()->setFixedHeight(expanded_ ? 2 * BODY_HEIGHT : BODY_HEIGHT);
    expand_button_->setIcon(svg_icon(expanded_ ? card::icons::TRIANGLE_UP : card::icons::TRIANGLE_DOWN, TEXT_DIM, 16));
    expand_button_->setToolTip(expanded_ ? "Collapse" : "Expand");
    // After the card has taken its new size.
    QTimer::singleShot(0, this, [this] { position_calc_stats_panel(); });
}

// ---- history ----

std::vector<EntityRef> DetailOverlayWidget::history() const {
    // Returns the entries before the current one, oldest first. With A, B, C, D and position 2
    // that is A and B; the current entry and those ahead are left out.
    return {nav_history_.begin(), nav_history_.begin() + static_cast<std::ptrdiff_t>(nav_index_)};
}

// Adds an entity after the current position and drops what lay ahead. With A, B, C, D and position
// 1, going to E cuts the list to A, B, appends E and ends at position 2, so C and D can no longer
// be reached by going forward.
void DetailOverlayWidget::navigate_to(const EntityRef& target) {
    EntityRef ref = target;
    ref.erase(FORCE_NEW_KEY);
    // A link to the entity already shown does nothing: no reload takes place and the entries ahead
    // survive.
    if (same_entity(ref, item())) return;
    nav_history_.resize(nav_index_ + 1);
    nav_history_.push_back(std::move(ref));
    // Over the limit, the oldest entries go from the front. The position is set afterwards from
    // the final size, since erasing shifts every remaining entry.
    if (nav_history_.size() > MAX_HISTORY)
        nav_history_.erase(nav_history_.begin(),
                           nav_history_.begin() + static_cast<std::ptrdiff_t>(nav_history_.size() - MAX_HISTORY));
    nav_index_ = nav_history_.size() - 1;
    load_item();
    update_arrows();
}

// Returns false at the oldest entry and changes nothing. The index moves before load_item, which
// reads the entity at the new position.
bool DetailOverlayWidget::go_back() {
    if (nav_index_ == 0) return false;
    --nav_index_;
    load_item();
    update_arrows();
    return true;
}

bool DetailOverlayWidget::go_forward() {
    // Written as an addition so that no unsigned subtraction is involved; at the newest entry it
    // returns false without a reload.
    if (nav_index_ + 1 >= nav_history_.size()) return false;
    ++nav_index_;
    load_item();
    update_arrows();
    return true;
}

// Entity links in tab content arrive here through the context. A ref with the key set is handed
// out by signal and leaves this card as it is; others replace the entity shown.
void DetailOverlayWidget::handle_entity_click(const EntityRef& ref) {
    // The object check comes first because value() can only be used on an object.
    if (ref.is_object() && ref.value(FORCE_NEW_KEY, false)) {
        emit open_entity(ref);
        return;
    }
    navigate_to(ref);
}

// ---- tabs ----

QScrollArea* DetailOverlayWidget::make_scroll(QWidget* content) {
    // The scroll area takes ownership of the content and fits it to its own width. There is no
    // horizontal bar, so content that cannot shrink or wrap is cut off at the side.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(SCROLL_STYLE);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

// tab_ids_ has to be set before init_tabs, which makes one page per id. Strip buttons, ids and
// pages share the same index from here on.
void DetailOverlayWidget::rebuild_tab_strip(const std::vector<TabDef>& defs) {
    tab_defs_ = defs;
    tab_ids_ = card::tab_ids(defs);
    std::vector<OverlayTabStrip::Tab> tabs;
    for (const TabDef& def : defs) tabs.push_back({def.icon, QString::fromStdString(def.tooltip)});
    tab_strip_->set_tabs(std::move(tabs));
    init_tabs();
}

void DetailOverlayWidget::init_tabs() {
    // The calculator goes first because its panel lies outside the stack, where the loop below
    // would not reach it.
    discard_calculator();
    while (stack_->count() > 0) {
        QWidget* page = stack_->widget(0);
        // removeWidget takes the page out of the stack but does not delete it, so the delete is
        // needed as well.
        stack_->removeWidget(page);
        delete page;
    }
    tab_scrolls_.clear();
    for (const std::string& id : tab_ids_) {
        QScrollArea* page = make_scroll(make_centered_label(tab_placeholder(id)));
        stack_->addWidget(page);
        tab_scrolls_.push_back(page);
    }
}

// Puts placeholders back while keeping the strip and the pages themselves. Discarding the
// calculator leaves the stack one page short. Going through the indexes in ascending order makes
// insertion right: if slot 6 is null, pages 0 to 5 are already in place when the new page goes in
// at 6.
void DetailOverlayWidget::reset_tab_content() {
    discard_calculator();
    for (std::size_t i = 0; i < tab_ids_.size(); ++i) {
        if (tab_scrolls_[i] == nullptr) {
            // The calculator took this page's place: a fresh page goes back at its index.
            QScrollArea* page = make_scroll(make_centered_label(tab_placeholder(tab_ids_[i])));
            stack_->insertWidget(static_cast<int>(i), page);
            tab_scrolls_[i] = page;
        } else {
            // QScrollArea::setWidget deletes the widget it held before, so the old content needs
            // no separate cleanup.
            tab_scrolls_[i]->setWidget(make_centered_label(tab_placeholder(tab_ids_[i])));
        }
    }
}

// Gives null for an id this card lacks, and also for the calculator's id while the calculator
// stands in place of its page. Callers must check for both.
QScrollArea* DetailOverlayWidget::tab_page(const std::string& tab_id) const {
    const auto found = std::find(tab_ids_.begin(), tab_ids_.end(), tab_id);
    if (found == tab_ids_.end()) return nullptr;
    return tab_scrolls_[static_cast<std::size_t>(found - tab_ids_.begin())];
}

QPushButton* DetailOverlayWidget::tab_button(int index) const {
    return index >= 0 && index < tab_strip_->count() ? tab_strip_->button(index) : nullptr;
}

// Takes ownership of the content in either case: it goes into the page, or is deleted when there
// is no page for it. Null content leaves the page as it was.
void DetailOverlayWidget::set_page_content(const std::string& tab_id, QWidget* content) {
    if (content == nullptr) return;
    QScrollArea* page = tab_page(tab_id);
    if (page == nullptr) {
        delete content;
        return;
    }
    page->setWidget(content);
}

// Shows a page and starts whatever it still lacks. An index out of range gives an empty id, which
// matches no tab below, so nothing is fetched or built for it.
void DetailOverlayWidget::switch_tab(int index) {
    tab_strip_->set_active(index);
    current_tab_ = index;
    if (index >= 0 && index < stack_->count()) stack_->setCurrentIndex(index);
    const std::string id = index >= 0 && index < static_cast<int>(tab_ids_.size())
                               ? tab_ids_[static_cast<std::size_t>(index)]
                               : std::string();
    // The held reply stops a second fetch when the user returns to the tab. While nothing is held,
    // selecting the tab asks again.
    if (id == TAB_ACQUISITION && !acq_data_) fetch_reply(id);
    if (id == TAB_USAGE && !usage_data_) fetch_reply(id);
    if (id == TAB_CALCULATOR && !calc_tab_) init_calculator();
    build_on_selection(id);
    show_calc_stats_panel_if_due();
}

// Builds a tab when it is selected, at most once per load. Tabs marked on_record are left to
// on_entity_loaded. Those that need both selection and record are skipped until the record is
// there, and on_entity_loaded calls this again for the open tab.
void DetailOverlayWidget::build_on_selection(const std::string& id) {
    if (id.empty() || std::find(built_tabs_.begin(), built_tabs_.end(), id) != built_tabs_.end()) return;
    const auto found = builders_.tabs.find(id);
    if (found == builders_.tabs.end() || !found->second.build) return;
    const TabBuild when = found->second.when;
    if (when == TabBuild::on_record) return;
    if (when == TabBuild::on_selection_with_record && !full_item_) return;
    // Marked even if the builder returns null, so the placeholder then stays and the builder is
    // not asked again during this load.
    built_tabs_.push_back(id);
    set_page_content(id, found->second.build(context()));
}

// ---- loading ----

CardContext DetailOverlayWidget::context() const {
    CardContext context;
    context.item = item();
    // Shares ownership, so content that keeps the context can go on using the record after
    // load_item has reset full_item_.
    context.record = full_item_;
    context.page_type = page_type_id_;
    // Points into this card, unlike the record, so it must not be used after the card is gone.
    context.services = &services_;
    // Content or its callbacks may outlast the card. The QPointer turns null when the card is
    // destroyed, and the callbacks below then do nothing.
    QPointer<DetailOverlayWidget> self(const_cast<DetailOverlayWidget*>(this));
    context.on_entity = [self](const EntityRef& ref) {
        if (self) self->handle_entity_click(ref);
    };
    context.open_map = [self](const std::string& planet, std::int64_t id) {
        if (self) emit self->open_map_location(planet, id);
    };
    context.card = const_cast<DetailOverlayWidget*>(this);
    return context;
}

// Call this after the history position or the entry there has changed. Clearing comes before
// switch_tab, which would otherwise take the last entity's replies and built tabs for this one's.
// The fetch comes last, so that its result finds the new pages.
void DetailOverlayWidget::load_item() {
    // Raised first: a result still on its way carries a smaller number and is turned away by the
    // handlers.
    ++load_number_;
    full_item_.reset();
    page_type_id_.clear();
    acq_data_.reset();
    usage_data_.reset();
    built_tabs_.clear();
    record_missing_ = false;
    show_title();
    const std::vector<TabDef> defs = get_tab_defs(entity_text(item(), "Type"), wiki::get_item_name(item()));
    if (card::tab_ids(defs) != tab_ids_) rebuild_tab_strip(defs);
    else reset_tab_content();
    switch_tab(0);
    fetch_entity();
}

// Looks for the record in the list of the entity's Type and ends in one of three handlers: loaded,
// retyped or missing.
void DetailOverlayWidget::fetch_entity() {
    const std::optional<RecordSource> source = record_source(entity_text(item(), "Type"));
    if (!source) {
        // Nothing lists this Type: nothing is coming.
        set_page_content(TAB_DETAILS, make_centered_label("No details"));
        return;
    }
    if (data_client_ == nullptr) return;
    // The job's first function uses these copies and not the card, so navigation cannot change its
    // input halfway. The second function is the one that touches the card.
    DataClient* client = data_client_;
    const std::uint64_t request = load_number_;
    const EntityRef asked = item();
    const std::string name = entity_text(asked, "Name");
    const std::string getter = source->getter;
    const std::string page_type = source->page_type;
    // A record means success, a listed_type means the entity belongs under another Type, and both
    // empty means it was not found.
    struct Found {
        std::shared_ptr<const Json> record;
        std::string listed_type;  // the Type the general item list gives a material it lacks
    };
    const bool material = entity_text(asked, "Type") == "Material";
    run_gui_job<Found>(
        WorkKind::Service, "detail-overlay-fetch", this,
        [client, getter, name, material] {
            JsonPtr list = client->get_list(getter);
            // The returned pointer shares ownership of the whole list while pointing at one entry.
            // The list thus stays alive as long as the record is held, and the entry is not
            // copied.
            if (const Json* found = list ? find_record(*list, name) : nullptr)
                return Found{std::shared_ptr<const Json>(list, found), {}};
            // A loot row opens its item as a material; the general item list knows its Type.
            if (!material) return Found{};
            JsonPtr items = client->get_items();
            const Json* item = items ? find_record(*items, name) : nullptr;
            if (item == nullptr) return Found{};
            // The Type may stand at the top level or under Properties; the top level is preferred,
            // and a value that is not a string counts as absent.
            Json type = wiki::deep_get(*item, {"Type"});
            if (!type.is_string()) type = wiki::deep_get(*item, {"Properties", "Type"});
            return Found{nullptr, type.is_string() ? type.get<std::string>() : std::string()};
        },
        [this, request, asked, page_type](Found found) {
            // A record wins over a retype. The retype needs a Type that has a list and is not
            // Material, since reloading as Material would repeat this same search without end. For
            // example, a material listed as a Weapon is reloaded from the weapons' list.
            if (found.record) on_entity_loaded(request, asked, std::move(found.record), page_type);
            else if (!found.listed_type.empty() && found.listed_type != "Material" && record_source(found.listed_type))
                on_entity_retyped(request, asked, found.listed_type);
            else on_entity_missing(request, asked);
        },
        card_workers());
}

void DetailOverlayWidget::on_entity_loaded(std::uint64_t request, EntityRef asked, std::shared_ptr<const Json> record,
                                           std::string page_type) {
    // If the user moved on during the fetch, load 3's answer may arrive when load_number_ is 4. It
    // is dropped here, before it can overwrite the newer entity's pages.
    if (request != load_number_ || !same_entity(asked, item())) return;
    if (wiki::get_item_name(*record) != entity_text(item(), "Name")) return;
    // Record and page type must be stored before the rebuilds, which return early without a record
    // and choose the details builder by page type.
    full_item_ = std::move(record);
    page_type_id_ = std::move(page_type);
    rebuild_details_tab();
    rebuild_description_tab();
    for (const std::string& id : tab_ids_) {
        const auto found = builders_.tabs.find(id);
        if (found != builders_.tabs.end() && found->second.when == TabBuild::on_record) rebuild_entity_tab(id);
    }
    // The open tab may have been selected before the record came and skipped then; this builds it
    // without another click.
    if (current_tab_ >= 0 && current_tab_ < static_cast<int>(tab_ids_.size()))
        build_on_selection(tab_ids_[static_cast<std::size_t>(current_tab_)]);
}

// Corrects the entry in the history itself, so coming back to it later goes straight to the right
// list. load_item raises the load number, which closes off the request that led here.
void DetailOverlayWidget::on_entity_retyped(std::uint64_t request, EntityRef asked, const std::string& type) {
    if (request != load_number_ || !same_entity(asked, item())) return;
    // Shown again under its own Type: its tabs and its list.
    nav_history_[nav_index_]["Type"] = type;
    load_item();
}

void DetailOverlayWidget::on_entity_missing(std::uint64_t request, EntityRef asked) {
    if (request != load_number_ || !same_entity(asked, item())) return;
    record_missing_ = true;
    card_log().info("No record of {} \"{}\"", entity_text(asked, "Type"), entity_text(asked, "Name"));
    set_page_content(TAB_DETAILS, make_centered_label("Not found"));
    for (const std::string& id : tab_ids_) {
        const auto found = builders_.tabs.find(id);
        // Tabs built on selection alone do not wait for the record and keep their content. The
        // tier and construction tabs get the message whatever their builder's setting.
        const bool needs_record = found != builders_.tabs.end() && found->second.when != TabBuild::on_selection;
        if (needs_record || id == TAB_TIERS || id == TAB_CONSTRUCTION)
            set_page_content(id, make_centered_label("Not found"));
    }
}

void DetailOverlayWidget::rebuild_details_tab() {
    if (!full_item_ || tab_page(TAB_DETAILS) == nullptr) return;
    const CardContext ctx = context();
    // A page type without a builder, or with an empty one, falls back to the generic details. If
    // that is empty too, the placeholder stays.
    const auto found = builders_.details.find(page_type_id_);
    const ContentBuilder& build =
        found != builders_.details.end() && found->second ? found->second : builders_.generic_details;
    if (build) set_page_content(TAB_DETAILS, build(ctx));
}

// Looks under Properties first and then at the top level. An empty string counts as no text, so it
// does not hide a filled one at the other place.
void DetailOverlayWidget::rebuild_description_tab() {
    if (!full_item_ || tab_page(TAB_DESCRIPTION) == nullptr) return;
    Json text = wiki::deep_get(*full_item_, {"Properties", "Description"});
    if (!text.is_string() || text.get<std::string>().empty()) text = wiki::deep_get(*full_item_, {"Description"});
    const std::string description = text.is_string() ? text.get<std::string>() : std::string();
    if (description.empty()) {
        set_page_content(TAB_DESCRIPTION, make_centered_label("No description available"));
        return;
    }
    if (builders_.description) set_page_content(TAB_DESCRIPTION, builders_.description(context(), description));
}

// Run by on_entity_loaded for the tabs that are due as soon as the record is there, whether or not
// they are open.
void DetailOverlayWidget::rebuild_entity_tab(const std::string& tab_id) {
    if (!full_item_ || tab_page(tab_id) == nullptr) return;
    const auto found = builders_.tabs.find(tab_id);
    if (found == builders_.tabs.end() || !found->second.build) return;
    built_tabs_.push_back(tab_id);
    set_page_content(tab_id, found->second.build(context()));
}

// Fetches the acquisition or usage reply, which is looked up by name and does not depend on the
// record. Both the load number and the name go along so that on_reply_loaded can tell whether the
// answer still fits.
void DetailOverlayWidget::fetch_reply(const std::string& tab_id) {
    if (data_client_ == nullptr) return;
    DataClient* client = data_client_;
    const std::string name = entity_text(item(), "Name");
    const std::uint64_t request = load_number_;
    const bool acquisition = tab_id == TAB_ACQUISITION;
    run_gui_job<Json>(
        WorkKind::Service, acquisition ? "detail-overlay-acq" : "detail-overlay-usage", this,
        [client, name, acquisition] {
            JsonPtr reply = acquisition ? client->get_acquisition(name) : client->get_usage(name);
            if (!reply || reply->is_null() || reply->empty()) return Json();
            // The tag goes into a copy, because the client's reply is shared and must not change.
            // Only an object is tagged, as a list cannot take a string key.
            Json tagged = *reply;
            if (tagged.is_object()) tagged["_item_name"] = name;
            return tagged;
        },
        [this, tab_id, request, name](Json reply) { on_reply_loaded(tab_id, request, name, std::move(reply)); },
        card_workers());
}

void DetailOverlayWidget::on_reply_loaded(const std::string& tab_id, std::uint64_t request, const std::string& name,
                                          Json reply) {
    // A null reply is not stored, so acq_data_ or usage_data_ stays empty and selecting the tab
    // again starts a new fetch.
    if (reply.is_null() || request != load_number_ || name != entity_text(item(), "Name")) return;
    const bool acquisition = tab_id == TAB_ACQUISITION;
    // Bound to one of the two members, so the builder gets the stored reply and not the argument
    // that was moved from.
    std::optional<Json>& held = acquisition ? acq_data_ : usage_data_;
    held = std::move(reply);
    const ReplyBuilder& build = acquisition ? builders_.acquisition : builders_.usage;
    if (build) set_page_content(tab_id, build(context(), *held));
}

// ---- the calculator beside the card ----

void DetailOverlayWidget::init_calculator() {
    // Creates the calculator on the first selection of its tab in a load. It is given the entity
    // ref and not the record, so it does not have to wait for the fetch.
    const auto found = std::find(tab_ids_.begin(), tab_ids_.end(), std::string(TAB_CALCULATOR));
    if (found == tab_ids_.end()) return;
    const auto index = static_cast<std::size_t>(found - tab_ids_.begin());
    auto* tab = new CalcTab(data_client_, item(), calc_evaluate_, {}, card_workers());
    auto* panel = new CalcStatsPanel(config_);
    // The panel is a window of its own and does not take on the card's opacity. With the panel as
    // context object, the connection ends when the panel is deleted.
    if (manager_ != nullptr)
        connect(manager_, &OverlayManager::opacity_changed, panel,
                [panel](double opacity) { panel->setWindowOpacity(opacity); });
    // The calculator scrolls by itself: it takes its placeholder page's place.
    QScrollArea* placeholder = tab_scrolls_[index];
    // The swap keeps the index, so strip and stack still agree. Removing the current page makes
    // the stack show another one, hence the setCurrentIndex below. The null slot tells tab_page
    // and reset_tab_content that no scroll page stands here.
    stack_->removeWidget(placeholder);
    delete placeholder;
    tab_scrolls_[index] = nullptr;
    stack_->insertWidget(static_cast<int>(index), tab);
    stack_->setCurrentIndex(static_cast<int>(index));
    connect(tab, &CalcTab::stats_updated, panel, &CalcStatsPanel::update_stats);
    connect(tab, &CalcTab::create_loadout, this, &DetailOverlayWidget::create_loadout);
    calc_tab_ = tab;
    calc_stats_panel_ = panel;
    position_calc_stats_panel();
}

// Deletes both the tab and its panel, and does nothing if there are none. The tab's slot in
// tab_scrolls_ stays null, so the caller has to refill or clear it.
void DetailOverlayWidget::discard_calculator() {
    if (calc_tab_) {
        stack_->removeWidget(calc_tab_);
        delete calc_tab_.data();
    }
    if (calc_stats_panel_) {
        calc_stats_panel_->close();
        delete calc_stats_panel_.data();
    }
    calc_tab_.clear();
    calc_stats_panel_.clear();
}

// Gives null when no calculator exists, since qobject_cast passes a null pointer through.
card::CalcTab* DetailOverlayWidget::calc_tab() const { return qobject_cast<CalcTab*>(calc_tab_.data()); }
card::CalcStatsPanel* DetailOverlayWidget::calc_stats_panel() const {
    return qobject_cast<CalcStatsPanel*>(calc_stats_panel_.data());
}

// Sets the panel 4 pixels to the right of the card, level with its top and no taller than the
// card. A card at x 100 that is 300 wide puts it at x 404.
void DetailOverlayWidget::position_calc_stats_panel() {
    CalcStatsPanel* panel = calc_stats_panel();
    if (panel == nullptr) return;
    panel->set_max_height(height());
    panel->move(x() + width() + 4, y());
}

// The one place that decides whether the panel shows: the calculator tab is open, the card is not
// minified and the card is visible. It is placed before it is shown, so it does not appear at an
// old position first.
void DetailOverlayWidget::show_calc_stats_panel_if_due() {
    if (!calc_stats_panel_) return;
    const bool on_calculator = current_tab_ >= 0 && current_tab_ < static_cast<int>(tab_ids_.size()) &&
                               tab_ids_[static_cast<std::size_t>(current_tab_)] == TAB_CALCULATOR;
    const bool due = on_calculator && !frame_->minified() && isVisible();
    if (due) position_calc_stats_panel();
    calc_stats_panel_->setVisible(due);
}

// ---- window events ----

void DetailOverlayWidget::moveEvent(QMoveEvent* event) {
    // The panel does not move with the card by itself, so it is placed again after each move.
    OverlayWidget::moveEvent(event);
    position_calc_stats_panel();
}

// Expanding or minifying changes the card's height, and with it the panel's greatest height.
void DetailOverlayWidget::resizeEvent(QResizeEvent* event) {
    EntityOverlayWidget::resizeEvent(event);
    position_calc_stats_panel();
}

// Hiding the card leaves a separate window on screen, so the panel is hidden here too. It is kept,
// with its contents, for the next show.
void DetailOverlayWidget::hideEvent(QHideEvent* event) {
    EntityOverlayWidget::hideEvent(event);
    if (calc_stats_panel_) calc_stats_panel_->hide();
}

// Brings the panel back only if the calculator tab is still the open one and the card is not
// minified.
void DetailOverlayWidget::showEvent(QShowEvent* event) {
    OverlayWidget::showEvent(event);
    show_calc_stats_panel_if_due();
}

// The panel is closed first, while the card still exists, because closing the card may lead to its
// deletion.
void DetailOverlayWidget::closeEvent(QCloseEvent* event) {
    if (calc_stats_panel_) calc_stats_panel_->close();
    OverlayWidget::closeEvent(event);
}

}  // namespace quillane
