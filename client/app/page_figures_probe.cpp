/*
 * Reads what the hunt page and its overlay currently show, straight from their labels and tables,
 * and reports it as JSON. On each timer tick write calls figures, which asks the sources for the
 * page and the overlay anew and passes them to the free functions that read the widgets. An absent
 * widget gives null, an empty text or an empty list, so the report keeps its keys. Since widgets
 * are read directly, all of this belongs on the GUI thread.
 */
#include "app/page_figures_probe.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <array>
#include <cstdlib>
#include <utility>

#include "app/view_schedule.h"
#include "core/logging.h"
#include "ui/hunt/dashboard_cards.h"
#include "ui/hunt/dashboard_panels.h"
#include "ui/hunt/hunt_dashboard_view.h"
#include "ui/hunt/hunt_loot_table.h"
#include "ui/hunt/hunt_overlay.h"
#include "ui/hunt/hunt_page.h"
#include "ui/hunt/hunt_view_texts.h"
#include "ui/hunt/recent_kills_model.h"

namespace quillane {
namespace {

std::string text_of(const QLabel* label) { return label ? label->text().toStdString() : std::string(); }

// Each summary cell as {column title: text}.
template <typename Column, typename Row>
Json cells(const TableColumns<Column, Row>& columns, const std::array<QLabel*, COLUMN_COUNT<Column>>& values) {
    // Titles and labels are paired by position, so values must be in the order of columns. Two
    // columns with the same title would share one key, and the later text would win.
    Json out = Json::object();
    for (std::size_t i = 0; i < columns.size(); ++i) out[columns[i].title] = text_of(values[i]);
    return out;
}

// Each row as {column title: cell text}.
Json table_rows(const QTableWidget* table) {
    Json rows = Json::array();
    // An absent table gives the same empty array as a table without rows.
    if (!table) return rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        Json cells_of_row = Json::object();
        for (int column = 0; column < table->columnCount(); ++column) {
            const QTableWidgetItem* header = table->horizontalHeaderItem(column);
            const QTableWidgetItem* item = table->item(row, column);
            // Qt returns null for a header or cell that was never set. Such a column is keyed by
            // its index, for example "2", and such a cell is an empty text, so each row has an
            // entry for it.
            cells_of_row[header ? header->text().toStdString() : std::to_string(column)] =
                item ? item->text().toStdString() : std::string();
        }
        rows.push_back(std::move(cells_of_row));
    }
    return rows;
}

// The statistics block's rows, in its value_label order.
constexpr std::array<const char*, 5> STATS_TITLES{"Return", "Duration", "Avg kill cost", "Globals / HoFs",
                                                  "MU consumed"};

Json dashboard_figures(const HuntDashboardView& dashboard) {
    Json stats = Json::object();
    // The index picks both the title and the label: 0 is "Return" and 4 is "MU consumed". If the
    // block's rows change order, STATS_TITLES must change with them, or figures appear under the
    // wrong titles.
    for (std::size_t i = 0; i < STATS_TITLES.size(); ++i)
        stats[STATS_TITLES[i]] = text_of(dashboard.stats_block()->value_label(static_cast<int>(i)));
    return Json{
        {"scope", dashboard.session_scope() ? "session" : "hunt"},
        {"return_mode", dashboard.signed_return() ? "signed_ped" : "percent"},
        {"shown", dashboard.isVisible()},
        {"refreshing", dashboard.refreshing()},
        {"lookups_pending", dashboard.lookups_pending()},
        {"stats", std::move(stats)},
        {"tools", table_rows(dashboard.tools_table())},
        {"recent_kills", dashboard.recent_kills()->rowCount()},
    };
}

}  // namespace

Json hunt_page_figures(const HuntPage& page) {
    // A null session_id means the page has no active session; the other figures are still read.
    Json out{
        {"session_id", page.active_session_id() ? Json(*page.active_session_id()) : Json(nullptr)},
        {"tab", page.tabs()->tabText(page.tabs()->currentIndex()).toStdString()},
        {"rebuilding", page.rebuilding()},
        {"session_summary", cells(hunt_view::session_figures::COLUMNS, page.session_summary_values())},
        {"hunt_summary", cells(hunt_view::hunt_figures::COLUMNS, page.hunt_summary_values())},
        {"loot_tables",
         {{"session", table_rows(page.session_loot_table())}, {"hunt", table_rows(page.hunt_loot_table())}}},
    };
    // Null when the page has no dashboard, which differs from a dashboard that exists with "shown"
    // false.
    out["dashboard"] = page.dashboard() ? dashboard_figures(*page.dashboard()) : Json(nullptr);
    return out;
}

Json hunt_overlay_figures(const HuntOverlay& overlay) {
    return Json{
        {"shown", overlay.isVisible()},
        {"kills", text_of(overlay.kills_label())},
        {"loot", text_of(overlay.loot_label())},
        {"cost", text_of(overlay.cost_label())},
        {"return", text_of(overlay.return_label())},
    };
}

std::unique_ptr<PageFiguresProbe> PageFiguresProbe::from_environment(Sources sources) {
    // An unset variable and an empty one both mean no probe, so the caller must check the result
    // for null.
    const char* path = std::getenv(PAGE_FIGURES_VARIABLE);
    if (path == nullptr || *path == '\0') return nullptr;
    return std::make_unique<PageFiguresProbe>(path, std::move(sources));
}

PageFiguresProbe::PageFiguresProbe(std::filesystem::path report, Sources sources)
    : report_(std::move(report)), sources_(std::move(sources)) {
    timer_.setInterval(WRITE_EVERY);
    QObject::connect(&timer_, &QTimer::timeout, [this] { write(); });
}

// Does nothing if stop already ran. Otherwise stop calls the sources one last time, so whatever
// they refer to must still be alive here.
PageFiguresProbe::~PageFiguresProbe() { stop(); }

void PageFiguresProbe::start() {
    // A second start while running leaves the clock and the report file as they are.
    if (running_) return;
    running_ = true;
    clock_.start();
    get_logger("PageFigures").info("Page figures probe on: figures go to {}", report_.string());
    file_ = std::make_unique<ReportFile>(report_, "page-figures");
    timer_.start();
}

void PageFiguresProbe::stop() {
    if (!running_) return;
    // The order matters: the flag is cleared first so that the last report says "final" is true,
    // and the file is released only after write, which skips a missing file.
    running_ = false;
    timer_.stop();
    write();
    file_.reset();
}

Json PageFiguresProbe::figures() const {
    // Both the source function and the widget it returns may be missing. Asking on every report
    // lets a page or overlay that is created later show up in the next one.
    const HuntPage* page = sources_.page ? sources_.page() : nullptr;
    const HuntOverlay* overlay = sources_.overlay ? sources_.overlay() : nullptr;
    return Json{
        {"running_s", static_cast<double>(clock_.elapsed()) / 1000.0},
        {"final", !running_},
        {"page", page ? hunt_page_figures(*page) : Json(nullptr)},
        {"overlay", overlay ? hunt_overlay_figures(*overlay) : Json(nullptr)},
        {"schedule", sources_.schedule ? sources_.schedule->to_json() : Json(nullptr)},
    };
}

void PageFiguresProbe::write() {
    // file_ exists only from start until stop, so a call outside that span writes nothing.
    if (file_) file_->hand_over(figures().dump(2));
}

}  // namespace quillane
