#include "ui/shell/placeholder_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "gui_base/theme.h"

namespace quillane {

namespace {

// Tall enough that every page scrolls in any window size.
constexpr int SCROLL_BODY_HEIGHT = 4000;

// Joins a wiki path for display. Names that are not strings are shown as their JSON text, so
// ["Armour", 3] reads "Armour › 3"; anything but an array gives an empty text.
QString path_text(const Json& path) {
    QStringList names;
    if (path.is_array()) {
        for (const Json& name : path)
            names << QString::fromStdString(name.is_string() ? name.get<std::string>() : name.dump());
    }
    return names.join(" › ");
}

}  // namespace

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* header = new QLabel(title, this);
    header->setObjectName(theme::PAGE_HEADER_OBJECT_NAME);
    layout->addWidget(header);
    detail_ = new QLabel(this);
    detail_->setTextFormat(Qt::PlainText);
    detail_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    detail_->setWordWrap(true);
    detail_->hide();
    layout->addWidget(detail_);
    layout->addStretch();
}

void PlaceholderPage::record(const QString& request) {
    requests_ << request;
    detail_->setText(requests_.join('\n'));
    detail_->show();
}

// Moves the request label out of the page's own layout into a tall body inside a scroll area.
// Reparenting takes the label out of the outer layout, so index 1 is the place right below the
// title, and stretch 1 gives the scroll area the spare height.
void PlaceholderPage::make_scrollable() {
    auto* body = new QWidget();
    body->setMinimumHeight(SCROLL_BODY_HEIGHT);
    auto* body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(0, 0, 0, 0);
    detail_->setParent(body);
    body_layout->addWidget(detail_);
    body_layout->addStretch();
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidget(body);
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    layout->insertWidget(1, scroll_, 1);
}

SubStatePlaceholderPage::SubStatePlaceholderPage(const QString& title, bool scrolls, QWidget* parent)
    : PlaceholderPage(title, parent) {
    if (scrolls) make_scrollable();
}

// Restoring does not emit navigation_changed, unlike open().
void SubStatePlaceholderPage::set_sub_state(const Json& state) {
    state_ = state;
    record("Restored: " + QString::fromStdString(state.dump()));
}

std::optional<int> SubStatePlaceholderPage::get_scroll_position() const {
    if (scroll_area() == nullptr) return std::nullopt;
    return scroll_area()->verticalScrollBar()->value();
}

// The scroll bar clamps the offset to its current range; on a page without a scroll area the call
// does nothing.
void SubStatePlaceholderPage::set_scroll_position(int offset) {
    if (scroll_area() != nullptr) scroll_area()->verticalScrollBar()->setValue(offset);
}

void SubStatePlaceholderPage::open(const Json& state) {
    state_ = state;
    record("Opened: " + QString::fromStdString(state.dump()));
    emit navigation_changed(state_);
}

WikiPlaceholderPage::WikiPlaceholderPage(QWidget* parent) : SubStatePlaceholderPage("Wiki", true, parent) {}

void WikiPlaceholderPage::set_sub_state(const Json& state) {
    if (state.is_null()) return;
    state_ = state;
    record("Restored: " + path_text(state));
}

// The path already shown is neither recorded nor reported again. Before the first move state_ is
// null, which differs from an empty array, so even an empty path counts as a move then.
void WikiPlaceholderPage::navigate_to(const std::vector<std::string>& path) {
    Json wanted = Json::array();
    for (const auto& name : path) wanted.push_back(name);
    if (wanted == state_) return;
    state_ = std::move(wanted);
    record("Opened: " + path_text(state_));
    emit navigation_changed(state_);
}

// The state is ["Search"] whatever the query, so two searches in a row report equal states.
// Results that are not an array count as 0.
void WikiPlaceholderPage::show_search_results(const QString& query, const Json& results) {
    state_ = Json::array({"Search"});
    record(QString("Search: %1 (%2 results)").arg(query).arg(results.is_array() ? results.size() : 0));
    emit navigation_changed(state_);
}

MapsPlaceholderPage::MapsPlaceholderPage(QWidget* parent) : PlaceholderPage("Maps", parent) {}

// An empty slug or the current planet is ignored, whereas navigate_to_location records each call
// and leaves planet_ alone.
void MapsPlaceholderPage::navigate_to_planet(const std::string& slug) {
    if (slug.empty() || slug == planet_) return;
    planet_ = slug;
    record("Planet: " + QString::fromStdString(slug));
}

void MapsPlaceholderPage::navigate_to_location(const std::string& planet, std::int64_t location_id) {
    record(QString("Location %1 on %2").arg(location_id).arg(QString::fromStdString(planet)));
}

SettingsPlaceholderPage::SettingsPlaceholderPage(QWidget* parent) : PlaceholderPage("Settings", parent) {
    search_ = new QLineEdit(this);
    search_->setPlaceholderText("Search settings...");
    // The base constructor installed a QVBoxLayout, which the cast relies on; index 1 puts the
    // field between title and request list.
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, search_);
}

void SettingsPlaceholderPage::set_search(const QString& text) {
    search_->setText(text);
    record("Search: " + text);
}

}  // namespace quillane
