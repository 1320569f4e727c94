#include "ui/shell/update_dialog.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/json_field.h"
#include "gui_base/icons.h"
#include "gui_base/theme.h"
#include "ui/shell/update_texts.h"
#include "updater/install_info.h"
#include "updater/update_manifest.h"

namespace quillane {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QString label_style(const char* color, int px, bool bold = false) {
    return qs(fmt::format("color: {}; font-size: {}px;{} background: transparent;", color, px,
                          bold ? " font-weight: bold;" : ""));
}

// Versions, file names and errors come from the update service: plain text, never markup.
QLabel* make_label(const QString& text, const char* color, int px, bool bold = false) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(label_style(color, px, bold));
    return label;
}

QFrame* make_separator() {
    auto* line = new QFrame();
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setStyleSheet(qs(fmt::format("background: {}; border: none;", theme::BORDER)));
    return line;
}

QPushButton* make_primary_button(const QString& text) {
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(qs(fmt::format(
        "QPushButton {{ background: {accent}; color: {text}; border: none; border-radius: 4px; "
        "padding: 8px 20px; font-size: 13px; font-weight: bold; }}"
        "QPushButton:hover {{ background: {hover}; }}"
        "QPushButton:disabled {{ background: {border}; color: {muted}; }}",
        fmt::arg("accent", theme::ACCENT), fmt::arg("text", theme::TEXT), fmt::arg("hover", theme::ACCENT_HOVER),
        fmt::arg("border", theme::BORDER), fmt::arg("muted", theme::TEXT_MUTED))));
    return button;
}

QPushButton* make_secondary_button(const QString& text) {
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        qs(fmt::format("QPushButton {{ background: transparent; color: {muted}; border: 1px solid {border}; "
                       "border-radius: 4px; padding: 8px 16px; font-size: 12px; }}"
                       "QPushButton:hover {{ background: {hover}; color: {text}; }}",
                       fmt::arg("muted", theme::TEXT_MUTED), fmt::arg("border", theme::BORDER),
                       fmt::arg("hover", theme::HOVER), fmt::arg("text", theme::TEXT))));
    return button;
}

QPushButton* make_link_button(const QString& text, const char* padding) {
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    button->setStyleSheet(
        qs(fmt::format("QPushButton {{ background: transparent; border: none; color: {accent}; font-size: 12px; "
                       "text-align: left; padding: {padding}; }}"
                       "QPushButton:hover {{ text-decoration: underline; }}",
                       fmt::arg("accent", theme::ACCENT), fmt::arg("padding", padding))));
    return button;
}

// Links in the service's text open only in the browser and only for http and https.
void open_change_link(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    if (is_openable_link(url)) QDesktopServices::openUrl(url);
}

const QString LINK_STYLE = qs(fmt::format("<style>a {{ color: {}; }}</style>", theme::ACCENT));

// The kinds of change badge, each with its colour in the dialog's style sheet.
const char* badge_kind(const std::string& type) {
    if (type == "feat" || type == "fix" || type == "improve" || type == "remove") return type.c_str();
    return "other";
}

// The look of the changelog entries, set once on the dialog: a style sheet of its own on each
// of hundreds of labels would be parsed and applied label by label.
QString entry_style_sheet() {
    std::string sheet = fmt::format(
        "QLabel#entryVersion {{ color: {text}; font-size: 13px; font-weight: bold; }}"
        "QLabel#entryDate {{ color: {muted}; font-size: 11px; }}"
        "QLabel#changeText {{ color: {text}; font-size: 12px; }}"
        "QLabel#emptyText {{ color: {muted}; font-size: 12px; }}"
        "QScrollArea#changelogArea, QWidget#changelogContent {{ background: {primary}; border-radius: 6px; }}"
        "QScrollArea#changelogArea QScrollBar:vertical {{ width: 8px; background: {primary}; }}"
        "QScrollArea#changelogArea QScrollBar::handle:vertical {{ background: {border}; border-radius: 4px; "
        "min-height: 20px; }}"
        "QScrollArea#changelogArea QScrollBar::add-line:vertical, QScrollArea#changelogArea "
        "QScrollBar::sub-line:vertical {{ height: 0px; }}"
        "QLabel#changeBadge {{ background: {dark}; font-size: 10px; font-weight: bold; border-radius: 3px; "
        "padding: 2px 4px; color: {muted}; }}",
        fmt::arg("text", theme::TEXT), fmt::arg("muted", theme::TEXT_MUTED), fmt::arg("dark", theme::MAIN_DARK),
        fmt::arg("primary", theme::PRIMARY), fmt::arg("border", theme::BORDER));
    for (const char* type : {"feat", "fix", "improve", "remove"}) {
        sheet += fmt::format("QLabel#changeBadge[kind=\"{}\"] {{ color: {}; }}", type, change_badge(type).color);
    }
    return qs(sheet);
}

QLabel* named_label(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);  // a change text that needs its links says so itself
    label->setObjectName(name);
    return label;
}

class ChangelogList;
void add_entry(ChangelogList* list, const Json& entry);

// How long one turn of filling a changelog list may take: a thousand changes are hundreds of
// milliseconds of labels to make, style and measure, and the window must answer meanwhile.
constexpr qint64 FILL_SLICE_MS = 4;

// A changelog list: a column of entries, each a header (version and date) over its changes (a
// badge beside a word-wrapped text). It places its labels itself: box layouts would ask each
// word-wrapped change for its minimum, its preferred and its height at several widths, each
// time anything asks, and with a thousand changes that is seconds of text layout. Here each
// change is measured once per list width. Its entries are made in short turns once its area is
// first shown, in their order, so a long changelog never holds the window for long.
class ChangelogList : public QWidget {
public:
    explicit ChangelogList(std::vector<Json> entries) : pending_(std::move(entries)) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        fill_timer_.setSingleShot(true);
        fill_timer_.setInterval(0);
        QObject::connect(&fill_timer_, &QTimer::timeout, this, [this] { fill_step(); });
    }

    // Starts making the entries (the area does at its first show); a call after the first changes nothing.
    void start_filling() {
        if (!filling_started_ && next_ < pending_.size()) fill_timer_.start();
        filling_started_ = true;
    }
    // Entries are still to be made.
    bool filling() const { return next_ < pending_.size(); }
    // Called after each turn that added entries: the area follows the list's new height.
    void on_grown(std::function<void()> grown) { grown_ = std::move(grown); }

    void add_empty(const QString& text) { rows_.push_back({named_label(text, "emptyText", this), nullptr, false}); }
    void add_header(const std::string& version, const std::string& date) {
        QLabel* date_label = date.empty() ? nullptr : named_label(qs(date), "entryDate", this);
        rows_.push_back({named_label(qs("v" + (version.empty() ? std::string("?") : version)), "entryVersion", this),
                         date_label, false});
    }
    void add_change(QLabel* badge, QLabel* text) { rows_.push_back({badge, text, true}); }
    void end_entry() { gaps_after_.push_back(rows_.size()); }
    // A height the list has at least at any width, from its one-line labels alone (those made so far).
    int least_height() const {
        int height = 2 * MARGIN_Y + static_cast<int>(gaps_after_.size()) * (SPACING + ENTRY_GAP);
        for (const Row& row : rows_) height += row.first->sizeHint().height() + SPACING;
        return height;
    }

    // Only the scroll area asks, and it sizes the list by its height for the area's width; a
    // preferred size of its own would lay out every change at a width never shown.
    QSize sizeHint() const override { return {MIN_WIDTH, 0}; }
    QSize minimumSizeHint() const override { return {MIN_WIDTH, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return lay_out(width, false); }

protected:
    bool event(QEvent* event) override {
        // The labels' texts are set once, before any measuring; what changes their size is a new
        // font or style sheet, which reaches the list too. Their own layout requests follow the
        // same change (a new parent restyles every label) and would only measure all again.
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
            measured_.clear();
            placed_width_ = -1;
            updateGeometry();
            if (isVisible()) lay_out(width(), true);
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        lay_out(width(), true);
        QWidget::resizeEvent(event);
    }

private:
    void fill_step() {
        QElapsedTimer slice;
        slice.start();
        const std::size_t first_new = rows_.size();
        // Made, styled and measured within the turn's time: placing and showing them after is cheap.
        while (next_ < pending_.size() && slice.elapsed() < FILL_SLICE_MS) {
            const std::size_t entry_rows = rows_.size();
            add_entry(this, pending_[next_++]);
            // The list itself was styled before these labels came.
            for (std::size_t i = entry_rows; i < rows_.size(); ++i) {
                rows_[i].first->ensurePolished();
                if (rows_[i].second) rows_[i].second->ensurePolished();
            }
            measured(width());
        }
        if (next_ >= pending_.size()) {
            pending_.clear();  // made: the records are no longer needed
            next_ = 0;
        }
        // Placed before they are shown: a label shown without a size of its own would first be
        // laid out at a size of its choosing.
        lay_out(width(), true);
        for (std::size_t i = first_new; i < rows_.size(); ++i) {
            rows_[i].first->show();
            if (rows_[i].second) rows_[i].second->show();
        }
        updateGeometry();
        if (grown_) grown_();
        if (filling()) fill_timer_.start();
    }

    struct Row {
        QLabel* first;   // the version, the badge or the empty text
        QLabel* second;  // the date (may be absent) or the change text
        bool change;
    };
    static constexpr int MIN_WIDTH = 200;
    static constexpr int MARGIN_X = 12, MARGIN_Y = 8, SPACING = 4, HEADER_SPACING = 8, ENTRY_GAP = 8;
    static constexpr int CHANGE_INDENT = 8, BADGE_WIDTH = 68, BADGE_SPACING = 6;

    int text_width(int width) const {
        return std::max(1, width - 2 * MARGIN_X - CHANGE_INDENT - BADGE_WIDTH - BADGE_SPACING);
    }

    const std::vector<int>& measured(int width) const {
        const int wrap = text_width(width);
        // The rows made since a width was measured are measured at it when it is asked for.
        const auto measure_new = [&](std::vector<int>& heights) -> const std::vector<int>& {
            for (std::size_t i = heights.size(); i < rows_.size(); ++i)
                heights.push_back(rows_[i].change ? rows_[i].second->heightForWidth(wrap) : 0);
            return heights;
        };
        for (auto& [measured_width, heights] : measured_) {
            if (measured_width == width) return measure_new(heights);
        }
        ensurePolished();  // measured in the fonts of the dialog's style sheet
        if (measured_.size() >= 3) measured_.erase(measured_.begin());
        return measure_new(measured_.emplace_back(width, std::vector<int>()).second);
    }

    // The list's height at width; with place, the labels are also put where they go. Rows are only
    // added at the end: at the width placed last, only the rows made since are put.
    int lay_out(int width, bool place) const {
        const std::size_t first_placed = width == placed_width_ ? placed_ : 0;
        if (place) {
            placed_width_ = width;
            placed_ = rows_.size();
        }
        const std::vector<int>& text_heights = measured(width);
        int y = MARGIN_Y;
        std::size_t gap = 0;
        bool first_item = true;
        const auto advance = [&](int height, int extra) {
            if (!first_item) y += SPACING;
            first_item = false;
            const int top = y;
            y += height + extra;
            return top;
        };
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const Row& row = rows_[i];
            const bool put = place && i >= first_placed;
            const QSize first = row.first->sizeHint();
            if (row.change) {
                const int height = std::max(first.height(), text_heights[i]);
                const int top = advance(height, 0);
                if (put) {
                    const int x = MARGIN_X + CHANGE_INDENT;
                    row.first->setGeometry(x, top, BADGE_WIDTH, first.height());
                    row.second->setGeometry(x + BADGE_WIDTH + BADGE_SPACING, top, text_width(width), height);
                }
            } else {
                const QSize second = row.second ? row.second->sizeHint() : QSize();
                const int height = std::max(first.height(), second.height());
                const int top = advance(height, 0);
                if (put) {
                    row.first->setGeometry(MARGIN_X, top + (height - first.height()) / 2, first.width(),
                                           first.height());
                    if (row.second) {
                        row.second->setGeometry(MARGIN_X + first.width() + HEADER_SPACING,
                                                top + (height - second.height()) / 2, second.width(), second.height());
                    }
                }
            }
            while (gap < gaps_after_.size() && gaps_after_[gap] == i + 1) {
                y += SPACING + ENTRY_GAP;
                ++gap;
            }
        }
        return y + MARGIN_Y;
    }

    std::vector<Json> pending_;  // the entries, made from next_ on
    std::size_t next_ = 0;
    bool filling_started_ = false;
    QTimer fill_timer_;  // the next turn of making entries
    std::function<void()> grown_;
    std::vector<Row> rows_;
    std::vector<std::size_t> gaps_after_;  // entry ends: the number of rows before each gap
    // The heights of the change texts at the last few widths: the scroll area asks at its width
    // with and without its scroll bar, again at each turn of the layout.
    mutable std::vector<std::pair<int, std::vector<int>>> measured_;
    // The width the rows were last put at, and how many rows were put then.
    mutable int placed_width_ = -1;
    mutable std::size_t placed_ = 0;
};

// The scroll area of a changelog list. It takes the spare height of its page whatever its list
// holds, so its size hint is a plain scroll area's: one worked out from the list would lay out
// every word-wrapped change of both lists, at several widths, each time the dialog's layout asks
// (the stack asks its hidden pages too). The list, built with the dialog, goes into the area when
// the area is first shown, at its final size and with the dialog's style sheet: each change is
// then measured once, at the width it is shown at, and the list of the page not shown at the
// opening waits until its page is.
class ChangelogArea : public QScrollArea {
public:
    explicit ChangelogArea(ChangelogList* list) : list_(list) {
        list_->on_grown([this] { follow_height(); });
    }
    ~ChangelogArea() override {
        if (widget() != list_) delete list_;
    }
    QSize sizeHint() const override { return QAbstractScrollArea::sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        follow_height();
        QScrollArea::resizeEvent(event);
    }
    void showEvent(QShowEvent* event) override {
        follow_height();
        if (widget() != list_) {
            // Sized already, the list is not laid out at its own size hint on the way in.
            list_->resize(viewport()->size());
            setWidget(list_);
            list_->start_filling();
        }
        QScrollArea::showEvent(event);
    }

private:
    void follow_height() {
        // Sure to be taller than the area: the scroll bar is shown from the start, and the list is
        // not measured a second time at the width it would have without one.
        setVerticalScrollBarPolicy(list_->least_height() > viewport()->height() ? Qt::ScrollBarAlwaysOn
                                                                                : Qt::ScrollBarAsNeeded);
    }

    ChangelogList* list_;
};

// list is the list's widget, which the area owns.
QScrollArea* make_scroll_area(ChangelogList* list) {
    auto* area = new ChangelogArea(list);
    area->setObjectName("changelogArea");
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    list->setObjectName("changelogContent");
    return area;
}

void add_entry(ChangelogList* list, const Json& entry) {
    list->add_header(json_field<std::string>(entry, "version").value_or(""),
                     json_field<std::string>(entry, "date").value_or(""));
    const Json& changes = json_member(entry, "changes");
    if (changes.is_array()) {
        for (const Json& change : changes) {
            if (!change.is_object()) continue;
            const std::string type = json_field<std::string>(change, "type").value_or("");
            QLabel* badge = named_label(change_badge(type).text, "changeBadge", list);
            badge->setProperty("kind", badge_kind(type));
            badge->setAlignment(Qt::AlignCenter);
            const std::string source = json_field<std::string>(change, "text").value_or("");
            // Most changes are plain words: a plain label is far cheaper than a rich one, and
            // shows the same where there is no tag and no entity.
            const bool plain = source.find_first_of("<&") == std::string::npos;
            // The style sheet cannot reach link colours inside rich text; the text's own head can.
            QLabel* text = named_label(plain ? qs(source) : LINK_STYLE + safe_change_html(source), "changeText", list);
            text->setTextFormat(plain ? Qt::PlainText : Qt::RichText);
            text->setWordWrap(true);
            if (!plain) {
                text->setOpenExternalLinks(false);
                text->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
                QObject::connect(text, &QLabel::linkActivated, text, &open_change_link);
            }
            list->add_change(badge, text);
        }
    }
    list->end_entry();
}

ChangelogList* make_list(const Json& entries, const QString& empty_text) {
    std::vector<Json> pending;
    pending.reserve(entries.size());
    for (const Json& entry : entries) pending.push_back(entry);
    auto* list = new ChangelogList(std::move(pending));
    if (entries.empty()) list->add_empty(empty_text);
    return list;
}

QVBoxLayout* page_layout(QWidget* page, int spacing) {
    page->setObjectName("updatePage");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(spacing);
    return layout;
}

QString shown_version(const std::string& version) { return qs(version.empty() ? std::string("?") : version); }

}  // namespace

UpdateDialog::UpdateDialog(std::optional<UpdateInfo> update_data, bool changelog_only, QWidget* parent)
    : QDialog(parent), info_(update_data.value_or(UpdateInfo{})), changelog_only_(changelog_only) {
    version_ = info_.version;
    current_version_ = info_.current_version.empty() ? get_local_version() : info_.current_version;
    setWindowTitle(changelog_only_ ? QString("Changelog") : QString("Update Available \u2014 v%1").arg(qs(version_)));
    setMinimumSize(520, 400);
    resize(560, 500);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    stack_ = new QStackedWidget(this);
    stack_->addWidget(build_main_page());
    stack_->addWidget(build_changelog_page());
    stack_->addWidget(build_progress_page());
    root->addWidget(stack_);
    stack_->setCurrentIndex(changelog_only_ ? CHANGELOG_PAGE : MAIN_PAGE);
    // Set last: every widget is then polished once, not again each time its page moves in.
    setStyleSheet(
        // The application's sheet gives every plain widget the primary background: the pages
        // and the stack take the dialog's.
        qs(fmt::format("QDialog, QStackedWidget, QWidget#updatePage {{ background: {}; }} "
                       "QLabel {{ background: transparent; }}",
                       theme::SECONDARY)) +
        entry_style_sheet());
}

bool UpdateDialog::filling() const {
    // Both lists are ChangelogLists, made above.
    const int page = stack_->currentIndex();
    if (page == MAIN_PAGE) return static_cast<const ChangelogList*>(whats_new_list_)->filling();
    if (page == CHANGELOG_PAGE) return static_cast<const ChangelogList*>(changelog_list_)->filling();
    return false;
}

QWidget* UpdateDialog::build_main_page() {
    auto* page = new QWidget();
    QVBoxLayout* layout = page_layout(page, 12);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* icon = new QLabel();
    icon->setFixedSize(32, 32);
    icon->setPixmap(svg_pixmap(icons::UPDATE, theme::ACCENT, 32));
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(make_label(QString("Quillane v%1").arg(shown_version(version_)), theme::TEXT, 18, true));
    QStringList parts{QString("Current: v%1").arg(qs(current_version_))};
    if (info_.download_size != 0) parts << qs(format_size(static_cast<double>(info_.download_size)));
    if (info_.file_count != 0) parts << QString("%1 files").arg(info_.file_count);
    subtitle_ = make_label(parts.join(" \u2022 "), theme::TEXT_MUTED, 12);
    titles->addWidget(subtitle_);
    header->addLayout(titles, 1);
    layout->addLayout(header);

    layout->addWidget(make_separator());
    layout->addWidget(make_label("What's new", theme::TEXT, 13, true));
    // Only the service's changelog tells what the update brings.
    ChangelogList* list = make_list(newer_changelog_entries(info_.changelog, current_version_),
                                    "Changelog not available for this version.");
    whats_new_list_ = list;
    layout->addWidget(make_scroll_area(list), 1);

    full_changelog_button_ = make_link_button("View Full Changelog", "4px 0px");
    connect(full_changelog_button_, &QPushButton::clicked, this, [this] { stack_->setCurrentIndex(CHANGELOG_PAGE); });
    layout->addWidget(full_changelog_button_, 0, Qt::AlignLeft);
    layout->addWidget(make_separator());

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    dismiss_button_ = make_secondary_button("Dismiss");
    remind_button_ = make_secondary_button("Remind Later");
    update_button_ = make_primary_button("Update Now");
    buttons->addWidget(dismiss_button_);
    buttons->addWidget(remind_button_);
    buttons->addStretch();
    buttons->addWidget(update_button_);
    layout->addLayout(buttons);

    connect(update_button_, &QPushButton::clicked, this, &UpdateDialog::on_update);
    connect(remind_button_, &QPushButton::clicked, this, [this] {
        emit remind_requested();
        close();
    });
    connect(dismiss_button_, &QPushButton::clicked, this, [this] {
        emit dismiss_requested(qs(version_));
        close();
    });
    return page;
}

QWidget* UpdateDialog::build_changelog_page() {
    auto* page = new QWidget();
    QVBoxLayout* layout = page_layout(page, 12);
    auto* header = new QHBoxLayout();
    if (!changelog_only_) {
        back_button_ = make_link_button("\u2190 Back", "4px 8px");
        connect(back_button_, &QPushButton::clicked, this, [this] { stack_->setCurrentIndex(MAIN_PAGE); });
        header->addWidget(back_button_);
    }
    header->addWidget(make_label("Changelog", theme::TEXT, 16, true));
    header->addStretch();
    layout->addLayout(header);
    layout->addWidget(make_separator());

    ChangelogList* list =
        make_list(merge_changelogs(load_bundled_changelog(), info_.changelog), "No changelog data available.");
    changelog_list_ = list;
    layout->addWidget(make_scroll_area(list), 1);

    if (changelog_only_) {
        auto* row = new QHBoxLayout();
        row->addStretch();
        close_button_ = make_secondary_button("Close");
        connect(close_button_, &QPushButton::clicked, this, &QDialog::close);
        row->addWidget(close_button_);
        layout->addLayout(row);
    }
    return page;
}

QWidget* UpdateDialog::build_progress_page() {
    auto* page = new QWidget();
    progress_layout_ = page_layout(page, 16);
    progress_layout_->addStretch();
    progress_title_ = make_label("Downloading update...", theme::TEXT, 14, true);
    progress_title_->setAlignment(Qt::AlignCenter);
    progress_layout_->addWidget(progress_title_);
    progress_detail_ = make_label("", theme::TEXT_MUTED, 12);
    progress_detail_->setAlignment(Qt::AlignCenter);
    progress_layout_->addWidget(progress_detail_);
    progress_bar_ = new QProgressBar();
    progress_bar_->setRange(0, 100);
    progress_bar_->setValue(0);
    progress_bar_->setFixedHeight(8);
    progress_bar_->setTextVisible(false);
    progress_bar_->setStyleSheet(
        qs(fmt::format("QProgressBar {{ background: {}; border: none; border-radius: 4px; }}"
                       "QProgressBar::chunk {{ background: {}; border-radius: 4px; }}",
                       theme::PRIMARY, theme::ACCENT)));
    progress_layout_->addWidget(progress_bar_);
    progress_file_ = make_label("", theme::TEXT_MUTED, 11);
    progress_file_->setAlignment(Qt::AlignCenter);
    progress_file_->setWordWrap(true);
    progress_file_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    progress_layout_->addWidget(progress_file_);
    progress_layout_->addStretch();
    return page;
}

void UpdateDialog::on_update_progress(const UpdateProgressInfo& info) {
    state_ = DownloadState::Downloading;
    const std::int64_t current = info.downloaded + 1;
    const int percent =
        info.total > 0 ? static_cast<int>(std::clamp<std::int64_t>(current * 100 / info.total, 0, 100)) : 0;
    progress_bar_->setValue(percent);
    progress_title_->setText("Downloading update...");
    progress_title_->setStyleSheet(label_style(theme::TEXT, 14, true));
    progress_detail_->setText(QString("File %1 of %2").arg(current).arg(info.total));
    progress_file_->setText(qs(info.current_file));
    stack_->setCurrentIndex(PROGRESS_PAGE);
}

void UpdateDialog::on_update_ready(const UpdateReadyInfo& info) {
    state_ = DownloadState::Ready;
    progress_bar_->setValue(100);
    progress_title_->setText(QString("Update v%1 ready").arg(shown_version(info.version)));
    progress_title_->setStyleSheet(label_style(theme::TEXT, 14, true));
    progress_detail_->setText("Click 'Update Now' to install and restart.");
    progress_file_->clear();
    if (apply_button_ == nullptr) {
        apply_button_ = make_primary_button("Update Now");
        connect(apply_button_, &QPushButton::clicked, this, &UpdateDialog::on_update);
        auto* row = new QHBoxLayout();
        row->addStretch();
        row->addWidget(apply_button_);
        row->addStretch();
        // Before the closing stretch.
        progress_layout_->insertLayout(progress_layout_->count() - 1, row);
    }
    stack_->setCurrentIndex(PROGRESS_PAGE);
}

void UpdateDialog::on_update_error(const UpdateErrorInfo& info) {
    state_ = DownloadState::Error;
    progress_title_->setText("Update failed");
    progress_title_->setStyleSheet(label_style(theme::ERROR, 14, true));
    progress_detail_->clear();
    progress_file_->setText(info.error.empty() ? QString("Unknown error") : qs(info.error));
    progress_bar_->setValue(0);
    stack_->setCurrentIndex(PROGRESS_PAGE);
}

void UpdateDialog::on_update() {
    update_button_->setEnabled(false);
    update_button_->setText("Updating...");
    switch (state_) {
        case DownloadState::Ready:
            progress_bar_->setValue(100);
            progress_title_->setText(QString("Applying update v%1...").arg(shown_version(version_)));
            progress_detail_->setText("Restarting...");
            progress_file_->clear();
            break;
        case DownloadState::Downloading: break;
        case DownloadState::Idle:
        case DownloadState::Error:
            progress_title_->setText("Downloading update...");
            progress_title_->setStyleSheet(label_style(theme::TEXT, 14, true));
            progress_detail_->setText("Connecting to server...");
            progress_file_->clear();
            break;
    }
    stack_->setCurrentIndex(PROGRESS_PAGE);
    emit update_requested();
}

}  // namespace quillane
