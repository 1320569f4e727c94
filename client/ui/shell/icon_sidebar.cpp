/*
 * Builds the column of buttons and keeps track of which page button is lit. A click goes to
 * set_active, which moves the highlight and emits page_changed; a window that switched pages by
 * itself calls set_active_no_emit, so that no signal comes back to it. Both end in activate, which
 * changes active_ and highlighted_ and has restyle redraw the buttons. The avatar follows a
 * separate path: a change of sign-in state shows a placeholder at once and starts a download, and
 * avatar_generation_ decides whether the picture that arrives later is still wanted.
 */
#include "ui/shell/icon_sidebar.h"

#include <fmt/format.h>
#include <QCursor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOption>
#include <QVBoxLayout>

#include "auth/auth_state.h"
#include "core/config.h"
#include "core/payload.h"
#include "gui_base/icons.h"
#include "gui_base/theme.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/bell_button.h"
#include "ui/widgets/avatar_loader.h"
#include "ui/widgets/plain_tool_tip.h"

namespace quillane {

// The constructor takes the array's size, 10, as the settings page's index, so an entry added or
// moved here shifts the pages after it and must be matched wherever page indexes are used.
const std::array<SidebarEntry, 10> PAGE_ICONS{{
    {icons::DASHBOARD, "Dashboard"},
    {icons::WIKI, "Wiki"},
    {icons::MAPS, "Maps"},
    {icons::SKILLS, "Skills"},
    {icons::TOOLS, "Tools"},
    {icons::INVENTORY, "Inventory"},
    {icons::EXCHANGE, "Exchange"},
    {icons::TRACKER, "Tracker"},
    {icons::HUNT, "Hunt"},
    {icons::GALLERY, "Gallery"},
}};

const SidebarEntry SETTINGS_ENTRY{icons::SETTINGS, "Settings"};

namespace {

constexpr int BUTTON_HEIGHT = 48;
// How long a new download waits for the previous one to end before it starts anyway.
constexpr std::chrono::seconds AVATAR_HANDOVER_WAIT{1};

// The application style sheet gives push buttons a small minimum height, which would override
// the buttons' fixed height when they are polished; the heights here keep them square.
QString active_style() {
    return QString::fromStdString(
        fmt::format("QPushButton {{ background-color: {}; border: none; border-left: {}px solid {}; padding: 0px; "
                    "border-radius: 0px; min-height: {}px; max-height: {}px; }}",
                    theme::PRIMARY, theme::SIDEBAR_INDICATOR_WIDTH, theme::ACCENT, BUTTON_HEIGHT, BUTTON_HEIGHT));
}

QString inactive_style() {
    return QString::fromStdString(
        fmt::format("QPushButton {{ background-color: transparent; border: none; padding: 0px; border-radius: 0px; "
                    "min-height: {}px; max-height: {}px; }}"
                    "QPushButton:hover {{ background-color: {}; }}",
                    BUTTON_HEIGHT, BUTTON_HEIGHT, theme::HOVER));
}

// The picture scaled to cover a size-by-size square, centred and clipped to its inscribed circle.
QPixmap round_picture(const QPixmap& source, int size) {
    // Expanding makes the shorter side equal to size: a 64 by 32 picture at size 32 stays 64 wide,
    // is drawn at x = (32 - 64) / 2 = -16, and loses 16 pixels on each side.
    const QPixmap scaled = source.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap round(size, size);
    // A new pixmap's contents are undefined; the fill keeps the corners outside the circle
    // see-through.
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(0, 0, size, size);
    painter.setClipPath(circle);
    painter.drawPixmap((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
    return round;
}

}  // namespace

IconSidebar::IconSidebar(AppSignals* app_signals, SharedConfig* config, std::set<int> hidden_pages, QWidget* parent)
    : QWidget(parent), config_(config), cdn_base_(DISCORD_CDN_BASE) {
    setObjectName("iconSidebar");
    setFixedWidth(theme::SIDEBAR_WIDTH);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    for (int page = 0; page < static_cast<int>(PAGE_ICONS.size()); ++page) {
        // A hidden page gets no position, and the buttons after it move up: with page 8 hidden,
        // page 9 stands at position 8 and settings, page 10, at position 9. Hence the map from
        // page to position.
        if (hidden_pages.contains(page)) continue;
        auto* button = add_button(PAGE_ICONS[page].tool_tip);
        position_of_page_[page] = buttons_.size();
        buttons_.push_back({button, PAGE_ICONS[page].icon, page});
        layout->addWidget(button);
    }
    layout->addStretch();

    bell_ = new BellButton(this);
    bell_->setFixedSize(theme::SIDEBAR_WIDTH, BUTTON_HEIGHT);
    bell_->setCursor(Qt::PointingHandCursor);
    bell_->setToolTip("Notifications");
    bell_->setStyleSheet(inactive_style());
    bell_->setIcon(svg_icon(icons::BELL, theme::TEXT_MUTED, ICON_SIZE));
    bell_->setIconSize(QSize(ICON_SIZE, ICON_SIZE));
    connect(bell_, &QPushButton::clicked, this, &IconSidebar::notification_clicked);
    layout->addWidget(bell_);

    const int settings_page = static_cast<int>(PAGE_ICONS.size());
    auto* settings = add_button(SETTINGS_ENTRY.tool_tip);
    position_of_page_[settings_page] = buttons_.size();
    buttons_.push_back({settings, SETTINGS_ENTRY.icon, settings_page});
    layout->addWidget(settings);

    avatar_button_ = new QPushButton(this);
    avatar_button_->setFixedSize(theme::SIDEBAR_WIDTH, theme::SIDEBAR_WIDTH);
    avatar_button_->setCursor(Qt::PointingHandCursor);
    avatar_button_->setToolTip("Not logged in");
    avatar_button_->setStyleSheet(inactive_style());
    avatar_button_->setIconSize(QSize(AVATAR_SIZE, AVATAR_SIZE));
    avatar_button_->hide();
    connect(avatar_button_, &QPushButton::clicked, this, &IconSidebar::profile_clicked);
    layout->addWidget(avatar_button_);

    // Runs after the settings button has joined buttons_, so it is connected too. The page is
    // captured by value, as the loop's reference is gone by the time of a click.
    for (const Button& button : buttons_) {
        connect(button.widget, &QPushButton::clicked, this, [this, page = button.page] { set_active(page); });
    }
    restyle();

    if (app_signals != nullptr) {
        connect(app_signals, &AppSignals::auth_state_changed, this, &IconSidebar::on_auth_state_changed);
    }
}

IconSidebar::~IconSidebar() {
    if (avatar_loader_) avatar_loader_->request_stop();
}

// Leaves the icon and style unset: restyle supplies them, so the caller must add the button to
// buttons_.
QPushButton* IconSidebar::add_button(const char* tool_tip) {
    auto* button = new QPushButton(this);
    button->setFixedSize(theme::SIDEBAR_WIDTH, BUTTON_HEIGHT);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(tool_tip);
    button->setIconSize(QSize(ICON_SIZE, ICON_SIZE));
    return button;
}

void IconSidebar::paintEvent(QPaintEvent*) {
    // A plain widget subclass draws no style-sheet background unless it asks the style to.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

// Returns whether the highlight moved or came back. A page without a button leaves active_ alone,
// so with position 2 active and a profile shown, activating position 2 again still counts as a
// change.
bool IconSidebar::activate(int page_index) {
    const auto found = position_of_page_.find(page_index);
    if (found == position_of_page_.end()) {
        // A page without a button of its own (a profile): no button stands for it.
        if (highlighted_) {
            highlighted_ = false;
            restyle();
        }
        return false;
    }
    const bool changed = found->second != active_ || !highlighted_;
    active_ = found->second;
    highlighted_ = true;
    restyle();
    return changed;
}

// The test comes before activate because that overwrites the state it compares. The signal goes
// out last, so a receiver that asks active_page gets the new page.
void IconSidebar::set_active(int page_index) {
    const auto found = position_of_page_.find(page_index);
    if (found == position_of_page_.end() || (found->second == active_ && highlighted_)) return;
    activate(page_index);
    emit page_changed(page_index);
}

void IconSidebar::set_active_no_emit(int page_index) { activate(page_index); }

void IconSidebar::set_unread_count(int count) { bell_->set_unread_count(count); }

QPushButton* IconSidebar::bell_button() const { return bell_; }

QPushButton* IconSidebar::button_for_page(int page_index) const {
    const auto found = position_of_page_.find(page_index);
    return found == position_of_page_.end() ? nullptr : buttons_[found->second].widget;
}

// While a page without a button shows, this is still the last page that had one. The constructor
// always adds the settings button, so buttons_ is never empty here.
int IconSidebar::active_page() const { return buttons_[active_].page; }

void IconSidebar::restyle() {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const bool active = highlighted_ && i == active_;
        buttons_[i].widget->setStyleSheet(active ? active_style() : inactive_style());
        buttons_[i].widget->setIcon(svg_icon(buttons_[i].icon, active ? theme::ACCENT : theme::TEXT_MUTED, ICON_SIZE));
    }
}

void IconSidebar::on_auth_state_changed(const Payload& payload) {
    const auto* state = payload.get<AuthState>();
    // A missing payload or user id becomes an empty string, which counts as signed out, as does
    // the id 0.
    const std::string user_id = state && state->user_id ? std::to_string(*state->user_id) : std::string();
    if (!state || !state->authenticated || user_id.empty() || user_id == "0") {
        avatar_button_->hide();
        avatar_button_->setToolTip("Not logged in");
        return;
    }
    // The placeholder goes in before the download, so it replaces a former user's picture and
    // stays if no new one arrives.
    avatar_button_->setIcon(QIcon(round_picture(svg_pixmap(icons::USER, theme::TEXT_MUTED, AVATAR_SIZE), AVATAR_SIZE)));
    const std::string username = state->username.value_or("");
    avatar_button_->setToolTip(plain_tool_tip(QString::fromStdString(username.empty() ? "User" : username)));
    avatar_button_->show();
    start_avatar_download(user_id, state->avatar_url.value_or(""));
}

// The wait holds up the GUI thread, so it is limited to AVATAR_HANDOVER_WAIT.
void IconSidebar::start_avatar_download(const std::string& user_id, const std::string& avatar_hash) {
    if (avatar_loader_) {
        avatar_loader_->request_stop();
        avatar_loader_->wait_for(AVATAR_HANDOVER_WAIT);
        // A worker still running stays alive until its thread ends; its result is ignored.
        avatar_loader_.reset();
    }
    const std::string base = config_ != nullptr ? config_->get(&AppConfig::quillane_base_url)
                                                : config_defaults()["quillane_base_url"].get<std::string>();
    avatar_loader_ = AvatarLoader::create(avatar_urls(base, user_id, avatar_hash, cdn_base_));
    // Each download's connection carries its own number, and is made before start so that a quick
    // result is not missed.
    const auto generation = ++avatar_generation_;
    connect(avatar_loader_.get(), &AvatarLoader::loaded, this,
            [this, generation](const QImage& image) { on_avatar_loaded(generation, image); });
    avatar_loader_->start();
}

void IconSidebar::on_avatar_loaded(std::uint64_t generation, const QImage& image) {
    // After a second sign-in the counter is 2, so a picture from download 1 is dropped; a null
    // image leaves the placeholder.
    if (generation != avatar_generation_ || image.isNull()) return;
    avatar_button_->setIcon(QIcon(round_picture(QPixmap::fromImage(image), AVATAR_SIZE)));
}

}  // namespace quillane
