/*
 * Shows one custom grid as an overlay window: a title bar, a canvas of tiles that each run a
 * widget, and a separate edit panel. The grid's entry in the configuration is the source for name,
 * size and position; changes to the size are written there first and then read back by apply_grid.
 * The tiles live in tiles_ in cell units, and place turns them into pixels. During a drag or
 * resize only the cell's geometry moves; the release rounds it to cells, tests for overlaps and
 * saves. Widget code may throw, so calls into it are caught, and tiles are found again by instance
 * after modal dialogs.
 */
#include "overlay/grids/custom_grid_overlay.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

#include "core/config.h"
#include "core/logging.h"
#include "overlay/grids/cell_container.h"
#include "overlay/grids/grid_icons.h"
#include "overlay/grids/grid_widget.h"
#include "overlay/grids/widget_hot_reload.h"
#include "overlay/grids/widget_picker_dialog.h"
#include "overlay/tool_frame.h"

namespace quillane {
namespace {

constexpr const char* GRID_TITLE_BG = "rgba(30, 30, 45, 200)";
constexpr const char* GRID_TAB_HOVER_BG = "rgba(50, 50, 70, 180)";
constexpr const char* GRID_TAB_ACTIVE_BG = "rgba(60, 60, 90, 200)";
constexpr const char* GRID_TEXT_COLOR = "#e0e0e0";
constexpr const char* GRID_TEXT_DIM = "#999999";
constexpr const char* GRID_ACCENT = "#00ccff";
const QColor GRID_BG_COLOR(18, 18, 28, 220);
const QColor GRID_LINE(55, 55, 80, 160);

// The logger is looked up once, at the first call, and the reference is kept.
const Logger& grid_log() {
    static const Logger& log = get_logger("CustomGrid");
    return log;
}

// Callers pass std::current_exception() from inside catch (...); throwing it again here is what
// gives access to the text. An exception not derived from std::exception has none and gets a fixed
// one.
std::string grid_error_text(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

QString panel_button_style() {
    return QString(
               "QPushButton { background: transparent; color: %1; font-size: 13px; font-weight: bold;"
               " border: 1px solid #555; border-radius: 3px; padding: 0px 4px; }"
               "QPushButton:hover { background: %2; border: 1px solid #888; }")
        .arg(GRID_TEXT_COLOR, GRID_TAB_HOVER_BG);
}

QString size_button_style(bool active) {
    if (active)
        return QString(
                   "QPushButton { color: %1; font-size: 10px; font-weight: 700; background: %2;"
                   " border: 1px solid %1; border-radius: 3px; }")
            .arg(GRID_ACCENT, GRID_TAB_ACTIVE_BG);
    // The idle button has a transparent border of the same width as the active one, so its text
    // doesn't jump when the choice changes.
    return QString(
               "QPushButton { color: %1; font-size: 10px; font-weight: 600; background: transparent;"
               " border: 1px solid transparent; border-radius: 3px; }"
               "QPushButton:hover { color: %2; background: %3; }")
        .arg(GRID_TEXT_DIM, GRID_TEXT_COLOR, GRID_TAB_HOVER_BG);
}

// The grid icon: a square frame divided into four squares.
class GridIcon : public QWidget {
public:
    explicit GridIcon(QWidget* parent) : QWidget(parent) {
        setFixedSize(14, 14);
        // Presses on the icon go through to the title bar below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QPen(QColor(GRID_ACCENT), 1.2));
        // The frame runs from 1.5 to 12.5, so its middle is 1.5 + 11 / 2 = 7, where the two lines
        // cross.
        p.drawRect(QRectF(1.5, 1.5, 11, 11));
        p.drawLine(QPointF(7, 1.5), QPointF(7, 12.5));
        p.drawLine(QPointF(1.5, 7), QPointF(12.5, 7));
    }
};

QFrame* panel_separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet("background: #333355; border: none;");
    return line;
}

QLabel* panel_header(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QString("color: %1; font-size: 9px; background: transparent;").arg(GRID_TEXT_DIM));
    return label;
}

}  // namespace

// ---- canvas ----

GridCanvas::GridCanvas(CustomGridOverlay& grid, QWidget* parent) : QWidget(parent), grid_(grid) {
    // Moves without a pressed button arrive only with tracking on, and canvas_move needs them to
    // set the cursor.
    setMouseTracking(true);
}

// Outside edit mode only the ground is drawn. The closing lines would fall just outside the
// canvas: 12 columns of 20 px end at x = 240 while the last pixel is 239, hence the min with
// width() - 1 and height() - 1.
void GridCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), GRID_BG_COLOR);
    if (!grid_.edit_mode_) return;
    QPen pen(GRID_LINE, 1, Qt::DotLine);
    p.setPen(pen);
    const int t = grid_.tile_pixels_;
    const int cols = std::clamp(grid_.cols_, 1, GRID_MAX_COLS);
    const int rows = std::clamp(grid_.rows_, 1, GRID_MAX_ROWS);
    for (int c = 0; c <= cols; ++c) p.drawLine(std::min(c * t, width() - 1), 0, std::min(c * t, width() - 1), height());
    for (int r = 0; r <= rows; ++r)
        p.drawLine(0, std::min(r * t, height() - 1), width(), std::min(r * t, height() - 1));
}

// The canvas keeps no state of its own; the overlay handles its events with the coordinates still
// relative to the canvas.
void GridCanvas::mousePressEvent(QMouseEvent* event) { grid_.canvas_press(event); }
void GridCanvas::mouseMoveEvent(QMouseEvent* event) { grid_.canvas_move(event); }
void GridCanvas::mouseReleaseEvent(QMouseEvent* event) { grid_.canvas_release(event); }
void GridCanvas::mouseDoubleClickEvent(QMouseEvent* event) { grid_.canvas_double_click(event); }

// ---- edit panel ----

GridEditPanel::GridEditPanel(CustomGridOverlay& grid) : QWidget(nullptr) {
    // The panel is a window without a parent, so the overlay has to move, hide and delete it by
    // hand.
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
    // Showing the panel must not take the keyboard focus from the window in use.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName("gridEditPanel");
    frame->setStyleSheet(QString("#gridEditPanel { background: %1; border-radius: 6px; border: 1px solid #444460; }")
                             .arg(GRID_TITLE_BG));
    outer->addWidget(frame);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(6, 8, 6, 8);
    layout->setSpacing(4);

    layout->addWidget(panel_header("Tile", frame));
    auto* sizes = new QHBoxLayout;
    sizes->setSpacing(2);
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(GRID_TILE_LABELS[static_cast<std::size_t>(i)], frame);
        b->setFixedSize(22, 22);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(GRID_TILE_TOOLTIPS[static_cast<std::size_t>(i)]);
        // The grid is the context object of this and the panel's other connections, so they end
        // with it.
        QObject::connect(b, &QPushButton::clicked, &grid, [&grid, i] { grid.set_tile_size(i); });
        sizes->addWidget(b);
        size_buttons.push_back(b);
    }
    layout->addLayout(sizes);
    layout->addWidget(panel_separator(frame));

    // Builds one stepper with a minus, a value and a plus. The label comes in as a reference to
    // the pointer, so that cols_label and rows_label are filled for show_values.
    auto counter_row = [&](const char* header, QLabel*& label, std::function<void(int)> change) {
        layout->addWidget(panel_header(header, frame));
        auto* row = new QHBoxLayout;
        row->setSpacing(2);
        auto* minus = new QPushButton(QString::fromUtf8("\u2212"), frame);
        auto* plus = new QPushButton("+", frame);
        label = new QLabel(frame);
        label->setFixedWidth(26);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QString("color: %1; font-size: 11px; font-weight: bold; padding: 0px 4px;"
                                     " background: transparent;")
                                 .arg(GRID_TEXT_COLOR));
        for (QPushButton* b : {minus, plus}) {
            b->setFixedSize(22, 22);
            b->setStyleSheet(panel_button_style());
        }
        // change is copied into the lambda, since the parameter is gone once counter_row returns.
        QObject::connect(minus, &QPushButton::clicked, &grid, [change] { change(-1); });
        QObject::connect(plus, &QPushButton::clicked, &grid, [change] { change(+1); });
        row->addWidget(minus);
        row->addWidget(label);
        row->addWidget(plus);
        layout->addLayout(row);
        steppers.push_back(minus);
        steppers.push_back(plus);
    };
    counter_row("W", cols_label, [&grid](int d) { grid.change_cols(d); });
    counter_row("H", rows_label, [&grid](int d) { grid.change_rows(d); });
    layout->addWidget(panel_separator(frame));

    auto action = [&](const char* text, std::string_view icon) {
        auto* b = new QPushButton(grid_icons::icon(icon, GRID_TEXT_DIM, 12), text, frame);
        b->setFixedHeight(22);
        b->setIconSize(QSize(12, 12));
        b->setStyleSheet(panel_button_style());
        layout->addWidget(b);
        return b;
    };
    add = action("Add", grid_icons::PLUS);
    import = action("Import", grid_icons::IMPORT);
    exporter = action("Export", grid_icons::EXPORT);
    QObject::connect(add, &QPushButton::clicked, &grid, [&grid] { grid.add_widget_at(std::nullopt); });
    QObject::connect(import, &QPushButton::clicked, &grid, [&grid] { grid.import_layout(); });
    QObject::connect(exporter, &QPushButton::clicked, &grid, [&grid] { grid.export_layout(); });
    layout->addWidget(panel_separator(frame));

    hot_reload = new QCheckBox("Hot-reload", frame);
    hot_reload->setToolTip("Watch widget source files and reload on save.\nOnly enable while developing widgets.");
    hot_reload->setStyleSheet(QString("QCheckBox { color: %1; font-size: 9px; background: transparent; }"
                                      "QCheckBox::indicator { width: 12px; height: 12px; }")
                                  .arg(GRID_TEXT_DIM));
    QObject::connect(hot_reload, &QCheckBox::toggled, &grid, [&grid](bool on) { grid.set_hotswap(on); });
    layout->addWidget(hot_reload);
    adjustSize();
}

// The index is clamped as in apply_grid, so one of the three buttons is marked whatever value
// comes in.
void GridEditPanel::show_values(int tile_size, int cols, int rows) {
    for (std::size_t i = 0; i < size_buttons.size(); ++i)
        size_buttons[i]->setStyleSheet(size_button_style(static_cast<int>(i) == std::clamp(tile_size, 0, 2)));
    cols_label->setText(QString::number(cols));
    rows_label->setText(QString::number(rows));
}

// ---- the grid ----

CustomGridOverlay::CustomGridOverlay(std::string grid_id, SharedConfig& config, const std::string&, EventBus& event_bus,
                                     DataClient* data_client, ExchangeStore* exchange_store, HuntTracker* hunt_tracker,
                                     OverlayManager* manager, WidgetRegistryOptions registry_options,
                                     GridDialogs dialogs)
    : OverlayWidget(config, "__grid_" + grid_id + "__", manager),
      grid_id_(std::move(grid_id)),
      bus_(event_bus),
      data_client_(data_client),
      exchange_store_(exchange_store),
      hunt_tracker_(hunt_tracker),
      dialogs_(std::move(dialogs)),
      registry_(std::move(registry_options)) {
    // The entry, made with the defaults when the grid has none.
    config_.update([&](AppConfig& c) {
        // An existing entry ends the update unchanged. A new one is recorded right away, because
        // update_entry changes only entries it finds and would otherwise drop later saves.
        if (!c.custom_grids.is_array()) c.custom_grids = Json::array();
        for (const Json& e : c.custom_grids)
            if (e.is_object() && e.value("id", Json()) == Json(grid_id_)) return;
        CustomGridEntry fresh;
        fresh.id = grid_id_;
        c.custom_grids.push_back(entry_to_json(fresh));
    });
    const CustomGridEntry stored = entry();

    // Has to run before restore, which looks up the class of each stored tile in the registry.
    registry_.discover();
    hot_reload_ = new WidgetHotReload(
        registry_, [this](const std::string& id) { hot_swap(id); }, this);

    ToolFrameLook look;
    look.card_name = "gridCard";
    look.card_ground = "transparent";
    look.title_name = "gridTitleBar";
    look.title_ground = GRID_TITLE_BG;
    look.title_height = GRID_TITLE_HEIGHT;
    look.title_colour = GRID_TEXT_COLOR;
    look.button_hover = GRID_TAB_HOVER_BG;
    look.button_checked = GRID_TAB_ACTIVE_BG;
    frame_ = new ToolFrame(*this, look);
    // The grid sizes itself by its canvas; the edit panel goes with the body.
    connect(frame_, &ToolFrame::minified_changed, this, &CustomGridOverlay::follow_minified);
    title_bar_ = frame_->title_bar();
    frame_->add_widget(new GridIcon(title_bar_));
    title_ = frame_->add_title(QPixmap(), QString::fromStdString(stored.name));
    edit_button_ = frame_->add_button(grid_icons::icon(grid_icons::PENCIL, GRID_TEXT_DIM, 12), "Edit layout");
    edit_button_->setCheckable(true);
    edit_button_->setIconSize(QSize(12, 12));
    hide_button_ = frame_->add_close(grid_icons::icon(grid_icons::CROSS, GRID_TEXT_DIM, ToolFrame::ICON_SIDE), "Hide");
    connect(edit_button_, &QPushButton::toggled, this, [this](bool on) { set_edit_mode(on); });
    connect(hide_button_, &QPushButton::clicked, this, [this] { set_wants_visible(false); });

    body_ = frame_->body();
    auto* body_layout = new QVBoxLayout(body_);
    body_layout->setContentsMargins(0, 0, 0, 0);
    body_layout->setSpacing(0);
    canvas_ = new GridCanvas(*this, body_);
    body_layout->addWidget(canvas_);

    // Comes before restore, because add_widget places tiles with the tile_pixels_ set here.
    apply_grid();
    restore();
    // A grid saved on a screen that is gone opens on the desktop (clamped at its final size).
    auto [x, y] = clamp_to_screens(stored.x, stored.y);
    move(x, y);
}

CustomGridOverlay::~CustomGridOverlay() {
    // Reloading stops first, so that no hot swap changes tiles_ during the teardown.
    hot_reload_->set_enabled(false);
    delete panel_;
    teardown_widgets();
    // The cells go before the instances they share, while the plug-ins are still loaded.
    for (GridTile& tile : tiles_) delete tile.cell;
    tiles_.clear();
}

// Returns a copy, so callers can keep it while the configuration changes. Without a matching entry
// it gives the defaults under this grid's id.
CustomGridEntry CustomGridOverlay::entry() const {
    return config_.read([&](const AppConfig& c) {
        if (c.custom_grids.is_array())
            for (const Json& e : c.custom_grids)
                if (e.is_object() && e.value("id", Json()) == Json(grid_id_)) return entry_from_json(e);
        CustomGridEntry fresh;
        fresh.id = grid_id_;
        return fresh;
    });
}

// Does nothing when no entry has this id. The callback runs inside the configuration's update and
// gets the stored object itself, so keys it doesn't touch stay as they are.
void CustomGridOverlay::update_entry(const std::function<void(Json&)>& change) {
    config_.update([&](AppConfig& c) {
        if (!c.custom_grids.is_array()) return;
        for (Json& e : c.custom_grids)
            if (e.is_object() && e.value("id", Json()) == Json(grid_id_)) change(e);
    });
}

QString CustomGridOverlay::title() const { return title_->text(); }

void CustomGridOverlay::rename(const std::string& name) {
    update_entry([&](Json& e) { e["name"] = name; });
    title_->setText(QString::fromStdString(name));
}

void CustomGridOverlay::set_hotswap(bool on) {
    hot_reload_->set_enabled(on);
    if (panel_ && panel_->hot_reload->isChecked() != on) {
        // A call from the check box itself finds the box already in the wanted state. For a call
        // from elsewhere the blocker keeps toggled from coming back here.
        const QSignalBlocker quiet(panel_->hot_reload);
        panel_->hot_reload->setChecked(on);
    }
}

// Reads the entry again and brings everything that depends on it into line: the canvas, the pixels
// of each tile, the panel's numbers and the window. Whoever changes cols, rows or tile_size in the
// entry has to call it afterwards.
void CustomGridOverlay::apply_grid() {
    const CustomGridEntry e = entry();
    cols_ = e.cols;
    rows_ = e.rows;
    tile_size_ = std::clamp(e.tile_size, 0, 2);
    tile_pixels_ = grid_tile_pixels(tile_size_);
    // A 12 x 12 grid of small tiles gives 12 * 20 = 240 px each way. The clamp keeps the canvas
    // within 1 to 50 tiles even if the entry holds other numbers.
    canvas_->setFixedSize(std::clamp(cols_, 1, GRID_MAX_COLS) * tile_pixels_,
                          std::clamp(rows_, 1, GRID_MAX_ROWS) * tile_pixels_);
    for (GridTile& tile : tiles_) place(tile);
    if (panel_) panel_->show_values(tile_size_, cols_, rows_);
    canvas_->update();
    update_size();
}

// The window is the canvas plus the 24 px title bar, so a canvas of 240 x 240 makes it 240 x 264.
// While minified the height belongs to follow_minified, which calls this again on the way back and
// so picks up changes made in between.
void CustomGridOverlay::update_size() {
    if (minified_) return;
    setFixedSize(canvas_->width(), GRID_TITLE_HEIGHT + canvas_->height());
    if (panel_ && panel_->isVisible()) place_panel();
}

// The panel's size is settled first; it then stands 4 px to the right of the window, level with
// its top.
void CustomGridOverlay::place_panel() {
    if (!panel_) return;
    panel_->adjustSize();
    panel_->move(x() + width() + 4, y());
}

void CustomGridOverlay::set_minified(bool minified) { frame_->set_minified(minified); }

void CustomGridOverlay::follow_minified(bool minified) {
    // Set before the branches, because update_size and show_panel_if_editing both do nothing while
    // it is true.
    minified_ = minified;
    if (minified) {
        setFixedSize(width(), GRID_TITLE_HEIGHT);
        if (panel_) panel_->hide();
    } else {
        update_size();
        show_panel_if_editing();
    }
}

// Makes a widget from its class, sets it up, wraps it in a cell and appends the tile. No widget
// instance means no tile and a null result; a failure in setup or create_widget is only logged,
// and the tile is still added. It neither checks for overlaps nor saves: both are up to the
// caller.
GridTile* CustomGridOverlay::add_widget(const GridWidgetClassPtr& cls, const Json& settings, int col, int row,
                                        int colspan, int rowspan) {
    // The base class's own id marks no usable widget.
    if (!cls || cls->widget_id == GridWidget::WIDGET_ID) return nullptr;
    GridTile tile;
    tile.widget_id = cls->widget_id;
    try {
        tile.widget = cls->create(settings.is_object() ? settings : Json::object());
    } catch (...) {
        grid_log().error("Widget {} could not be made: {}", cls->widget_id, grid_error_text(std::current_exception()));
        return nullptr;
    }
    if (!tile.widget) return nullptr;
    try {
        tile.widget->setup(WidgetContext{bus_, data_client_, exchange_store_, hunt_tracker_, &config_});
    } catch (...) {
        grid_log().error("Widget {} setup() failed: {}", cls->widget_id, grid_error_text(std::current_exception()));
    }
    // Stays null when create_widget throws. The cell is made all the same, so the tile keeps its
    // place and is saved with its settings.
    QWidget* content = nullptr;
    try {
        content = tile.widget->create_widget(canvas_);
    } catch (...) {
        grid_log().error("Widget {} create_widget() failed: {}", cls->widget_id,
                         grid_error_text(std::current_exception()));
    }
    tile.cell = new CellContainer(tile.widget, content, QString::fromStdString(cls->display_name), canvas_);
    tile.cell->set_edit_mode(edit_mode_);
    tile.col = col;
    tile.row = row;
    // A span of 0, as in a slot stored without one, takes the class's default, and the outer max
    // keeps it at 1 or more. With a default of 3, a stored 0 gives 3 and a stored 5 stays 5.
    tile.colspan = std::max(1, colspan > 0 ? colspan : cls->default_colspan);
    tile.rowspan = std::max(1, rowspan > 0 ? rowspan : cls->default_rowspan);
    tile.min_colspan = std::max(1, cls->min_colspan);
    // 0 means no upper bound, so unlike the lower bounds it is stored as it is.
    tile.max_colspan = cls->max_colspan;
    tile.min_rowspan = std::max(1, cls->min_rowspan);
    tile.max_rowspan = cls->max_rowspan;
    tiles_.push_back(std::move(tile));
    GridTile& placed = tiles_.back();
    place(placed);
    placed.cell->show();
    // Points into tiles_, so it holds only until a tile is next added or removed.
    return &placed;
}

// Turns cells into pixels: at 30 px, a 2 x 1 tile at column 3, row 2 gets the rectangle (90, 60)
// with 60 x 30. It takes the tile's stored cells and not the cell's current geometry, so it also
// snaps a refused drag or resize back.
void CustomGridOverlay::place(GridTile& tile) {
    const int t = tile_pixels_;
    const int width = tile.colspan * t;
    const int height = tile.rowspan * t;
    tile.cell->setGeometry(tile.col * t, tile.row * t, width, height);
    try {
        tile.widget->on_resize(width, height);
    } catch (...) {
        // A widget that fails to rescale is still placed.
    }
}

std::vector<GridRect> CustomGridOverlay::rects() const {
    std::vector<GridRect> out;
    out.reserve(tiles_.size());
    for (const GridTile& t : tiles_) out.push_back(t.rect());
    return out;
}

// The tile at index is left out of the test, or it would collide with its own old place whenever
// it moves by less than its size.
bool CustomGridOverlay::fits_elsewhere(const GridRect& r, std::size_t index) const {
    return !grid_overlaps_any(r, rects(), index);
}

// False means that no tile was made, because the id is unknown or the widget could not be created.
// restore keeps such a slot for later, while import_layout lets it go.
bool CustomGridOverlay::place_from_slot(const GridLayoutSlot& slot, bool log_unknown) {
    GridWidgetClassPtr cls = registry_.get_by_id(slot.id);
    if (!cls) {
        if (log_unknown) grid_log().warning("Unknown widget ID '{}' \u2014 skipping", slot.id);
        return false;
    }
    return add_widget(cls, slot.config, slot.col, slot.row, slot.colspan, slot.rowspan) != nullptr;
}

// Kept slots count too, since save_widgets writes them along with the tiles. 2400 tiles and 100
// kept slots fill the 50 * 50 = 2500.
bool CustomGridOverlay::full() const { return tiles_.size() + kept_slots_.size() >= GRID_MAX_TILES; }

// Goes through the stored slots in order. Entries slot_from_json can't read are skipped and not
// counted as refused. Nothing is saved here, so the record stays untouched until the first
// save_widgets.
void CustomGridOverlay::restore() {
    std::size_t refused = 0;
    for (const Json& stored : entry().widgets) {
        std::optional<GridLayoutSlot> slot = slot_from_json(stored);
        if (!slot) continue;
        if (full()) {
            ++refused;
            continue;
        }
        // A tile this run cannot place stays as stored, for the run whose plug-in loads.
        if (!place_from_slot(*slot, true)) kept_slots_.push_back(stored);
    }
    if (refused > 0)
        grid_log().warning("Grid '{}': {} stored tile(s) left out; a grid holds at most {} tiles", grid_id_, refused,
                           GRID_MAX_TILES);
}

// Takes one tile out without saving, so that hot_swap and import_layout can remove several and
// save once; remove_slot is the variant that saves.
void CustomGridOverlay::remove_tile(std::size_t index) {
    if (index >= tiles_.size()) return;
    // The tile leaves the list before its teardown runs, so widget code that calls back finds a
    // list without it. The local copy keeps the instance alive until the end.
    GridTile tile = std::move(tiles_[index]);
    tiles_.erase(tiles_.begin() + static_cast<std::ptrdiff_t>(index));
    // A drag or resize of this tile ends here; otherwise the pointer would refer to an instance
    // that may be gone.
    if (dragged_ == tile.widget.get()) dragged_ = nullptr;
    if (resized_ == tile.widget.get()) resized_ = nullptr;
    try {
        tile.widget->teardown();
    } catch (...) {
        grid_log().warning("Widget teardown() failed: {}", grid_error_text(std::current_exception()));
    }
    tile.cell->hide();
    // Deleted from the event loop, since the removal can start inside an event that still involves
    // the cell.
    tile.cell->deleteLater();
}

void CustomGridOverlay::teardown_widgets() {
    for (GridTile& tile : tiles_) {
        try {
            tile.widget->teardown();
        } catch (...) {
            // A tile that fails to stop must not keep the others running.
            grid_log().warning("Widget {} teardown() failed: {}", tile.widget_id,
                               grid_error_text(std::current_exception()));
        }
    }
}

// Replaces each tile of the reloaded class by a new one in the same cells and with the settings of
// the old instance.
void CustomGridOverlay::hot_swap(const std::string& widget_id) {
    GridWidgetClassPtr cls = registry_.get_by_id(widget_id);
    if (!cls) return;
    // The tiles to re-create, taken first: the new tiles join the end of the list.
    std::vector<const GridWidget*> targets;
    for (const GridTile& tile : tiles_)
        if (tile.widget_id == widget_id) targets.push_back(tile.widget.get());
    for (const GridWidget* target : targets) {
        // Searched again each round: removing and appending shift the positions and can move the
        // whole list in memory. The instance's address is what stays the same for tiles not yet
        // replaced.
        auto it =
            std::find_if(tiles_.begin(), tiles_.end(), [&](const GridTile& t) { return t.widget.get() == target; });
        if (it == tiles_.end()) continue;
        Json settings;
        try {
            settings = it->widget->get_config();
        } catch (...) {
            settings = Json::object();
        }
        // Copied together with the settings before remove_tile, which makes the iterator invalid.
        const GridRect r = it->rect();
        remove_tile(static_cast<std::size_t>(it - tiles_.begin()));
        add_widget(cls, settings, r.col, r.row, r.colspan, r.rowspan);
    }
    // One save after the last swap covers all replaced tiles.
    if (!targets.empty()) save_widgets();
}

// Writes the whole widgets list anew. The settings come from the live instances, so changes a
// widget made to itself are included; a get_config that throws or gives no object is stored as an
// empty object.
void CustomGridOverlay::save_widgets() {
    Json widgets = Json::array();
    for (const GridTile& tile : tiles_) {
        Json settings;
        try {
            settings = tile.widget->get_config();
        } catch (...) {
            settings = Json::object();
        }
        if (!settings.is_object()) settings = Json::object();
        widgets.push_back(
            slot_to_json({tile.widget_id, tile.col, tile.row, tile.colspan, tile.rowspan, std::move(settings)}));
    }
    // Appended as they were read, so tiles this run could not place survive the save. They move
    // behind the placed ones.
    for (const Json& kept : kept_slots_) widgets.push_back(kept);
    // The list is finished by now, so no widget code runs inside the configuration's update.
    update_entry([&](Json& e) { e["widgets"] = widgets; });
}

// ---- dialogs ----

void CustomGridOverlay::notice(const char* kind, const QString& title, const QString& text) {
    if (dialogs_.notice) return dialogs_.notice(this, kind, title, text);
    // Compared as a string_view, because == on two char pointers would compare addresses.
    if (std::string_view(kind) == "critical") QMessageBox::critical(this, title, text);
    else if (std::string_view(kind) == "warning") QMessageBox::warning(this, title, text);
    else QMessageBox::information(this, title, text);
}

bool CustomGridOverlay::ask(const QString& title, const QString& text) {
    if (dialogs_.question) return dialogs_.question(this, title, text);
    return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Null means cancelled, and the callers then change nothing.
GridWidgetClassPtr CustomGridOverlay::pick() {
    if (dialogs_.pick_widget) return dialogs_.pick_widget(this, registry_);
    WidgetPickerDialog picker(registry_, this);
    if (picker.exec() != QDialog::Accepted) return nullptr;
    return picker.selected_class();
}

// ---- edit operations ----

void CustomGridOverlay::set_edit_mode(bool on) {
    // Keeps the button and the mode together. A call from code first sets the button; its toggled
    // signal calls this again with the states equal, and that second call does the work. A click
    // arrives with the button already changed and goes straight on.
    if (edit_button_->isChecked() != on) {
        edit_button_->setChecked(on);  // comes back here through toggled
        return;
    }
    edit_mode_ = on;
    for (GridTile& tile : tiles_) tile.cell->set_edit_mode(on);
    if (!on) canvas_->unsetCursor();
    dragged_ = resized_ = nullptr;
    canvas_->update();
    if (on) {
        // Made at the first edit only, so the check box has to catch up with a hot reload switched
        // on before.
        if (!panel_) {
            panel_ = new GridEditPanel(*this);
            panel_->hot_reload->setChecked(hot_reload_->enabled());
        }
        panel_->show_values(tile_size_, cols_, rows_);
        place_panel();
        panel_->show();
    } else if (panel_) {
        panel_->hide();
    }
    update_size();
}

// Places a picked widget at the given cell or, without one, at the first free position. The limit
// is checked after the dialog, as the tiles may have changed while it was open.
void CustomGridOverlay::add_widget_at(std::optional<std::pair<int, int>> target) {
    GridWidgetClassPtr cls = pick();
    if (!cls) return;
    if (full()) {
        notice("information", "No Space", "No free space for this widget.");
        return;
    }
    // The default span is cut to the grid: a class 6 columns wide gets 4 in a grid of 4. The inner
    // max keeps clamp's upper bound from falling below its lower one.
    const int colspan = std::clamp(cls->default_colspan, 1, std::max(1, cols_));
    const int rowspan = std::clamp(cls->default_rowspan, 1, std::max(1, rows_));
    std::pair<int, int> at;
    if (target) {
        at = *target;
    } else {
        auto free = grid_free_position(rects(), cols_, rows_, colspan, rowspan);
        if (!free) {
            notice("information", "No Space", "No free space for this widget.");
            return;
        }
        at = *free;
    }
    // A target near the edge is shifted back so that the whole tile fits: with 12 columns and a
    // span of 4, a click in column 10 gives column 12 - 4 = 8.
    const int col = std::clamp(at.first, 0, std::max(0, cols_ - colspan));
    const int row = std::clamp(at.second, 0, std::max(0, rows_ - rowspan));
    if (add_widget(cls, Json::object(), col, row, colspan, rowspan)) save_widgets();
}

void CustomGridOverlay::replace_slot(std::size_t index) {
    if (index >= tiles_.size()) return;
    // The picker is modal: a hot reload while it is open re-creates tiles and moves them in the
    // list, so the tile is found again afterwards by its instance, and gone means nothing to do.
    const std::shared_ptr<GridWidget> chosen = tiles_[index].widget;
    GridWidgetClassPtr cls = pick();
    if (!cls) return;
    const auto it = std::find_if(tiles_.begin(), tiles_.end(), [&](const GridTile& t) { return t.widget == chosen; });
    if (it == tiles_.end()) return;
    // Taken before remove_slot, which erases the tile and makes the iterator invalid.
    const int col = it->col;
    const int row = it->row;
    remove_slot(static_cast<std::size_t>(it - tiles_.begin()));
    const int colspan = std::clamp(cls->default_colspan, 1, std::max(1, cols_));
    const int rowspan = std::clamp(cls->default_rowspan, 1, std::max(1, rows_));
    // The new tile starts with empty settings and its own class's default size at the old corner,
    // moved inward where it would stick out.
    add_widget(cls, Json::object(), std::clamp(col, 0, std::max(0, cols_ - colspan)),
               std::clamp(row, 0, std::max(0, rows_ - rowspan)), colspan, rowspan);
    save_widgets();
}

void CustomGridOverlay::configure_slot(std::size_t index) {
    if (index >= tiles_.size()) return;
    // The dialog is modal and may outlive the tile's place in the list (see replace_slot): only
    // copies are used once it has run.
    const std::shared_ptr<GridWidget> widget = tiles_[index].widget;
    const std::string widget_id = tiles_[index].widget_id;
    const GridTile& t = tiles_[index];
    // The last two values are the room from the tile's corner to the grid's edge: in 12 columns, a
    // tile at column 9 can be at most 3 wide. They are plain copies, so the dialog doesn't depend
    // on t.
    const GridSlotHints hints{t.colspan, t.rowspan, std::max(1, cols_ - t.col), std::max(1, rows_ - t.row)};
    std::optional<Json> result;
    try {
        result = widget->configure(this, hints);
    } catch (...) {
        grid_log().warning("Widget {} configure() failed: {}", widget_id, grid_error_text(std::current_exception()));
        return;
    }
    // No result means cancelled: nothing is applied or saved.
    if (!result) return;
    // The dialog may have changed the tiles; find this one again.
    auto it = std::find_if(tiles_.begin(), tiles_.end(), [&](const GridTile& g) { return g.widget == widget; });
    if (it == tiles_.end()) return;
    const std::size_t at = static_cast<std::size_t>(it - tiles_.begin());
    Json settings = result->is_object() ? *result : Json::object();
    Json slot = Json::object();
    // The size travels inside the settings under this key. It is taken out here, so the widget
    // gets only its own settings in on_config_changed.
    if (auto s = settings.find("__slot__"); s != settings.end()) {
        if (s->is_object()) slot = *s;
        settings.erase(s);
    }
    if (slot.contains("colspan") || slot.contains("rowspan")) {
        GridRect target = it->rect();
        // A value that is missing, zero or no whole number leaves the current span. Anything else
        // passes through the clamps below, so at column 9 of 12 a requested 8 becomes 3.
        auto requested = [&](const char* key, int current) {
            const auto v = slot.contains(key) ? json_whole<int>(slot[key], Fraction::Truncate) : std::nullopt;
            return v && *v != 0 ? *v : current;
        };
        target.colspan = std::clamp(requested("colspan", target.colspan), 1, std::max(1, cols_ - target.col));
        target.rowspan = std::clamp(requested("rowspan", target.rowspan), 1, std::max(1, rows_ - target.row));
        // A size that would cover another tile is dropped and the old one stays, while the other
        // settings are still applied.
        if (fits_elsewhere(target, at)) {
            it->colspan = target.colspan;
            it->rowspan = target.rowspan;
        }
        place(*it);
    }
    try {
        // Called after the resize, so the widget takes its new settings at its final size. The
        // save follows, because it reads them back through get_config.
        widget->on_config_changed(settings);
    } catch (...) {
        grid_log().warning("Widget {} on_config_changed() failed: {}", it->widget_id,
                           grid_error_text(std::current_exception()));
    }
    save_widgets();
}

void CustomGridOverlay::remove_slot(std::size_t index) {
    if (index >= tiles_.size()) return;
    remove_tile(index);
    save_widgets();
}

// Moves a tile by whole cells and stops at the edge: with a span of 2 in 12 columns, column 10
// plus 1 is clamped back to 10. If the target covers another tile, nothing moves and nothing is
// saved.
void CustomGridOverlay::move_slot(std::size_t index, int dcol, int drow) {
    if (index >= tiles_.size()) return;
    GridTile& t = tiles_[index];
    GridRect target = t.rect();
    target.col = std::clamp(t.col + dcol, 0, std::max(0, cols_ - t.colspan));
    target.row = std::clamp(t.row + drow, 0, std::max(0, rows_ - t.rowspan));
    if (!fits_elsewhere(target, index)) return;
    t.col = target.col;
    t.row = target.row;
    place(t);
    save_widgets();
}

void CustomGridOverlay::set_tile_size(int index) {
    index = std::clamp(index, 0, 2);
    if (index == tile_size_) return;
    // Written to the entry first, because apply_grid takes the size from there and sets tile_size_
    // itself.
    update_entry([&](Json& e) { e["tile_size"] = index; });
    apply_grid();
}

// Starts from the stored value and not from cols_. At 50, a further +1 stays 50; at 4, a -1 stays
// 4.
void CustomGridOverlay::change_cols(int delta) {
    const int value = std::clamp(entry().cols + delta, GRID_MIN_COLS, GRID_MAX_COLS);
    update_entry([&](Json& e) { e["cols"] = value; });
    apply_grid();
}

void CustomGridOverlay::change_rows(int delta) {
    const int value = std::clamp(entry().rows + delta, GRID_MIN_ROWS, GRID_MAX_ROWS);
    update_entry([&](Json& e) { e["rows"] = value; });
    apply_grid();
}

// Writes the placed tiles with their present settings to a file of the user's choice. The
// configuration isn't touched.
void CustomGridOverlay::export_layout() {
    const QString path =
        dialogs_.save_file
            ? dialogs_.save_file(this, "Export Layout", GRID_LAYOUT_FILE_NAME, "JSON Files (*.json)")
            : QFileDialog::getSaveFileName(this, "Export Layout", GRID_LAYOUT_FILE_NAME, "JSON Files (*.json)");
    if (path.isEmpty()) return;
    GridLayout layout{cols_, rows_, tile_size_, {}};
    for (const GridTile& tile : tiles_) {
        Json settings;
        try {
            settings = tile.widget->get_config();
        } catch (...) {
            settings = Json::object();
        }
        layout.widgets.push_back({tile.widget_id, tile.col, tile.row, tile.colspan, tile.rowspan,
                                  settings.is_object() ? settings : Json::object()});
    }
    if (auto error = write_layout_file(path.toStdString(), layout_file_text(layout)))
        notice("critical", "Export Failed", QString::fromStdString(*error));
}

// Reads a file, asks what has to be asked, and only then replaces the tiles. A cancelled dialog,
// an unreadable or invalid file and a declined replacement all return before anything is changed.
void CustomGridOverlay::import_layout() {
    const QString path = dialogs_.open_file
                             ? dialogs_.open_file(this, "Import Layout", "JSON Files (*.json)")
                             : QFileDialog::getOpenFileName(this, "Import Layout", QString(), "JSON Files (*.json)");
    if (path.isEmpty()) return;
    GridLayoutRead read = read_layout_file(path.toStdString());
    if (!read.error.empty()) return notice("critical", "Import Failed", QString::fromStdString(read.error));
    if (read.invalid || !read.layout) return notice("warning", "Import Failed", "Invalid layout file.");
    if (!tiles_.empty() && !ask("Replace Layout", "This will replace your current layout. Continue?")) return;

    // A layout file comes from anywhere: the files and addresses its tiles would read are shown
    // before any tile is enabled, and declined tiles are left out.
    std::vector<GridLayoutSlot> known_tiles;
    QStringList references;
    for (GridLayoutSlot& slot : read.layout->widgets) {
        // Tiles of unknown classes are dropped before the question, so it lists only what could
        // really be placed.
        if (!registry_.get_by_id(slot.id)) continue;
        const std::vector<std::string> refs = grid_slot_references(slot);
        for (const std::string& r : refs)
            if (!references.contains(QString::fromStdString(r))) references << QString::fromStdString(r);
        // The slot is moved out, but the emptied element stays in the list, so the count in the
        // closing notice is still right.
        known_tiles.push_back(std::move(slot));
    }
    bool allow_references = true;
    if (!references.isEmpty())
        allow_references =
            ask("Layout Reads Files", "Tiles of this layout read these files and network addresses:\n\n" +
                                          references.join("\n") + "\n\nEnable these tiles?");

    // From the end to the front, so each removal takes the last tile and no index shifts. The kept
    // slots go as well, since the file replaces the whole layout.
    for (std::size_t i = tiles_.size(); i-- > 0;) remove_tile(i);
    kept_slots_.clear();
    update_entry([&](Json& e) {
        // A field missing in the file leaves the grid's own value; the number in read.layout would
        // be just a default.
        if (read.has_cols) e["cols"] = read.layout->cols;
        if (read.has_rows) e["rows"] = read.layout->rows;
        if (read.has_tile_size) e["tile_size"] = read.layout->tile_size;
    });
    // Runs between removal and placing: the old tiles are no longer laid out, and the new ones get
    // the right pixel size from the start.
    apply_grid();
    // When the question is declined, the references of each slot are worked out again, and only
    // tiles without any are placed.
    for (const GridLayoutSlot& slot : known_tiles)
        if (allow_references || grid_slot_references(slot).empty()) place_from_slot(slot, false);
    save_widgets();
    // The total is put together from both parts: 2500 tiles read and 30 refused are reported as
    // 2530. Each %2 is filled by the same arg call.
    if (read.refused_tiles > 0)
        notice("warning", "Import Layout",
               QString("This layout has %1 tiles; a grid holds at most %2. The first %2 were read and the other %3 "
                       "left out.")
                   .arg(read.layout->widgets.size() + read.refused_tiles)
                   .arg(GRID_MAX_TILES)
                   .arg(read.refused_tiles));
}

// ---- canvas mouse ----

std::optional<std::size_t> CustomGridOverlay::slot_at(QPoint canvas_pos) const {
    // Tested before dividing, because integer division cuts toward zero: -5 / 20 is 0 and would
    // hit the first column.
    if (canvas_pos.x() < 0 || canvas_pos.y() < 0) return std::nullopt;
    const int col = canvas_pos.x() / tile_pixels_;
    const int row = canvas_pos.y() / tile_pixels_;
    // The point is treated as a rectangle of one cell, so the overlap test also answers which tile
    // covers it. At 20 px, the point (65, 10) is cell (3, 0).
    for (std::size_t i = 0; i < tiles_.size(); ++i)
        if (grid_rects_overlap({col, row, 1, 1}, tiles_[i].rect())) return i;
    return std::nullopt;
}

// Offers the tile actions over a tile and only the adding over a free cell. Empty strings in the
// list stand for separators. The answer is matched by its text, so a label has to be changed both
// in the list and in the comparison.
void CustomGridOverlay::open_context_menu(QPoint canvas_pos, QPoint global_pos) {
    const std::optional<std::size_t> index = slot_at(canvas_pos);
    QMenu menu(this);
    menu.setStyleSheet(
        "QMenu { background: #1e1e2d; color: #e0e0e0; border: 1px solid #555; }"
        "QMenu::item { padding: 4px 20px; } QMenu::item:selected { background: #333355; }");
    QStringList entries;
    if (index) {
        entries << QString::fromUtf8("Configure\u2026") << QString() << QString::fromUtf8("Replace\u2026") << QString()
                << "Move left"
                << "Move right"
                << "Move up"
                << "Move down" << QString() << "Remove";
    } else {
        entries << QString::fromUtf8("Add Widget here\u2026");
    }
    for (const QString& text : entries) {
        if (text.isEmpty()) menu.addSeparator();
        else if (text == "Remove") menu.addAction(style()->standardIcon(QStyle::SP_DialogDiscardButton), text);
        else menu.addAction(text);
    }
    QString chosen;
    // When set, this callback takes the place of the menu and gets the same choices without the
    // separators.
    if (menu_answer_) {
        QStringList offered;
        for (const QString& text : entries)
            if (!text.isEmpty()) offered << text;
        chosen = menu_answer_(offered);
    } else if (QAction* action = menu.exec(global_pos)) {
        chosen = action->text();
    }
    if (chosen.isEmpty()) return;
    if (!index) {
        if (chosen == QString::fromUtf8("Add Widget here\u2026"))
            add_widget_at(std::pair{canvas_pos.x() / tile_pixels_, canvas_pos.y() / tile_pixels_});
        return;
    }
    if (chosen == QString::fromUtf8("Configure\u2026")) configure_slot(*index);
    else if (chosen == QString::fromUtf8("Replace\u2026")) replace_slot(*index);
    else if (chosen == "Move left") move_slot(*index, -1, 0);
    else if (chosen == "Move right") move_slot(*index, 1, 0);
    else if (chosen == "Move up") move_slot(*index, 0, -1);
    else if (chosen == "Move down") move_slot(*index, 0, 1);
    else if (chosen == "Remove") remove_slot(*index);
}

void CustomGridOverlay::canvas_press(QMouseEvent* event) {
    event->accept();  // never a drag of the window
    if (!edit_mode_) return;
    const QPoint pos = event->position().toPoint();
    // Right and left button share this hit test; a right press is handled before the test for a
    // tile, as the menu also opens over free cells.
    const std::optional<std::size_t> index = slot_at(pos);
    if (event->button() == Qt::RightButton) {
        open_context_menu(pos, event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton || !index) return;
    GridTile& t = tiles_[*index];
    // Relative to the tile's corner, as grid_edge_at expects. For a drag the same point is kept,
    // so the tile stays under the pointer where it was gripped.
    const QPoint local = pos - t.cell->pos();
    const std::string edge = grid_edge_at(local.x(), local.y(), t.colspan * tile_pixels_, t.rowspan * tile_pixels_);
    if (!edge.empty()) {
        // The instance is remembered and not the index, which could change before the release. The
        // start rectangle is kept because each move computes the new one from it and not from the
        // step before.
        resized_ = t.widget.get();
        resize_edge_ = edge;
        resize_start_ = t.rect();
    } else {
        dragged_ = t.widget.get();
        drag_offset_ = local;
    }
    t.cell->raise();
}

// With the left button down it moves or resizes the cell on screen only; the tile's col, row and
// spans stay until canvas_release. Without it, it sets the cursor.
void CustomGridOverlay::canvas_move(QMouseEvent* event) {
    event->accept();
    if (!edit_mode_) return;
    const QPoint pos = event->position().toPoint();
    auto find = [&](const GridWidget* w) {
        return std::find_if(tiles_.begin(), tiles_.end(), [&](const GridTile& g) { return g.widget.get() == w; });
    };
    if (event->buttons() & Qt::LeftButton) {
        if (dragged_) {
            if (auto it = find(dragged_); it != tiles_.end()) {
                // A tile at x = 120 gripped at 130 has the offset 10, so with the pointer at 175
                // it stands at 165. The clamps keep it on the canvas: 40 px wide on 240 px, it
                // goes no further than 200.
                const QPoint p = pos - drag_offset_;
                const int x = std::clamp(p.x(), 0, std::max(0, canvas_->width() - it->cell->width()));
                const int y = std::clamp(p.y(), 0, std::max(0, canvas_->height() - it->cell->height()));
                it->cell->move(x, y);
            }
        } else if (resized_) {
            if (auto it = find(resized_); it != tiles_.end()) {
                // The preview is in whole cells, so the edge jumps from line to line while the
                // pointer moves freely.
                const GridRect r = grid_resize_rect(
                    resize_start_, resize_edge_, pos.x(), pos.y(), tile_pixels_,
                    {it->min_colspan, it->max_colspan, it->min_rowspan, it->max_rowspan, cols_, rows_});
                const int t = tile_pixels_;
                it->cell->setGeometry(r.col * t, r.row * t, r.colspan * t, r.rowspan * t);
            }
        }
        return;
    }
    // The cursor tells what a press would do.
    const std::optional<std::size_t> index = slot_at(pos);
    if (!index) return canvas_->unsetCursor();
    const GridTile& t = tiles_[*index];
    const QPoint local = pos - t.cell->pos();
    const std::string edge = grid_edge_at(local.x(), local.y(), t.colspan * tile_pixels_, t.rowspan * tile_pixels_);
    // The default holds where no edge is hit: there a press would move the tile.
    Qt::CursorShape shape = Qt::SizeAllCursor;
    if (edge == "e" || edge == "w") shape = Qt::SizeHorCursor;
    else if (edge == "n" || edge == "s") shape = Qt::SizeVerCursor;
    else if (edge == "ne" || edge == "sw") shape = Qt::SizeBDiagCursor;
    else if (edge == "nw" || edge == "se") shape = Qt::SizeFDiagCursor;
    canvas_->setCursor(shape);
}

// Ends a drag or resize: the cell's pixels are read back as cells, checked, and taken over only if
// they cover no other tile. A release with no drag or resize running does nothing.
void CustomGridOverlay::canvas_release(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    auto find = [&](const GridWidget* w) {
        return std::find_if(tiles_.begin(), tiles_.end(), [&](const GridTile& g) { return g.widget.get() == w; });
    };
    const int t = tile_pixels_;
    if (dragged_) {
        auto it = find(dragged_);
        // Cleared before the lookup, so the drag is over even if its tile has been removed
        // meanwhile.
        dragged_ = nullptr;
        if (it == tiles_.end()) return;
        const std::size_t index = static_cast<std::size_t>(it - tiles_.begin());
        // Rounded to the nearest cell: a tile dropped at x = 165 with 20 px tiles is at 8.25 and
        // goes to column 8.
        auto [col, row] = grid_drop_position(it->cell->x(), it->cell->y(), t, it->rect(), cols_, rows_);
        GridRect target = it->rect();
        target.col = col;
        target.row = row;
        if (fits_elsewhere(target, index)) {
            it->col = col;
            it->row = row;
        }
        // Runs in both cases: it aligns an accepted tile to the lattice and sends a refused one
        // back to its old cells.
        place(*it);
        save_widgets();
    } else if (resized_) {
        auto it = find(resized_);
        resized_ = nullptr;
        if (it == tiles_.end()) return;
        const std::size_t index = static_cast<std::size_t>(it - tiles_.begin());
        const QRect g = it->cell->geometry();
        // At 30 px, a cell at x = 60 that is 90 wide reads as column 2 with a span of 3.
        GridRect r{pixels_to_tiles(g.x(), t), pixels_to_tiles(g.y(), t), pixels_to_tiles(g.width(), t),
                   pixels_to_tiles(g.height(), t)};
        // The corner is clamped first, because the room left for the span depends on it: from
        // column 2 of 12, at most 10 columns remain.
        r.col = std::clamp(r.col, 0, std::max(0, cols_ - 1));
        r.row = std::clamp(r.row, 0, std::max(0, rows_ - 1));
        r.colspan = std::clamp(r.colspan, 1, std::max(1, cols_ - r.col));
        r.rowspan = std::clamp(r.rowspan, 1, std::max(1, rows_ - r.row));
        // Corner and spans are taken over together, since a resize at the left or top edge changes
        // both.
        if (fits_elsewhere(r, index)) {
            it->col = r.col;
            it->row = r.row;
            it->colspan = r.colspan;
            it->rowspan = r.rowspan;
        }
        place(*it);
        save_widgets();
    }
}

// Opens the settings of the tile under the pointer, as the menu's first entry does.
void CustomGridOverlay::canvas_double_click(QMouseEvent* event) {
    event->accept();
    if (!edit_mode_ || event->button() != Qt::LeftButton) return;
    if (auto index = slot_at(event->position().toPoint())) configure_slot(*index);
}

// ---- window ----

void CustomGridOverlay::mousePressEvent(QMouseEvent* event) {
    // Only the title bar drags (a click there minifies, by the frame); the canvas keeps its presses.
    if (event->button() == Qt::LeftButton && event->position().y() <= GRID_TITLE_HEIGHT) {
        OverlayWidget::mousePressEvent(event);
        return;
    }
    // Accepted, so that a press below the title bar doesn't travel on to a parent.
    event->accept();
}

void CustomGridOverlay::moveEvent(QMoveEvent* event) {
    OverlayWidget::moveEvent(event);
    // The panel is a window of its own and has to be carried along.
    if (panel_ && panel_->isVisible()) place_panel();
}

// Brings the panel back after a hide or after minifying, but only if the grid is still in edit
// mode, full size and visible.
void CustomGridOverlay::show_panel_if_editing() {
    if (!panel_ || !edit_mode_ || minified_ || !isVisible()) return;
    place_panel();
    panel_->show();
}

void CustomGridOverlay::showEvent(QShowEvent* event) {
    OverlayWidget::showEvent(event);
    show_panel_if_editing();
}

void CustomGridOverlay::hideEvent(QHideEvent* event) {
    // The hide button, the manager's hiding with the game, or the user's overlay switch: a panel
    // that stayed would float alone, always on top.
    if (panel_) panel_->hide();
    OverlayWidget::hideEvent(event);
}

// Closing is the point where the layout is saved; the destructor only stops the widgets.
void CustomGridOverlay::closeEvent(QCloseEvent* event) {
    hot_reload_->set_enabled(false);
    // Edit mode ends while the panel still exists, because set_edit_mode hides it.
    if (edit_mode_) set_edit_mode(false);
    delete panel_;
    // The destructor deletes panel_ again, which does nothing on null, and the checks elsewhere
    // see that there is no panel.
    panel_ = nullptr;
    // Saved before the teardown, so get_config asks widgets that are still running.
    save_widgets();
    for (GridTile& tile : tiles_) {
        try {
            tile.widget->teardown();
        } catch (...) {
            grid_log().warning("Widget teardown on close failed: {}", grid_error_text(std::current_exception()));
        }
    }
    OverlayWidget::closeEvent(event);
}

// The pair stored here is what the constructor clamps to the screens and moves to at the next
// start.
void CustomGridOverlay::save_position() {
    QPoint p = pos();
    update_entry([&](Json& e) { e["position"] = Json::array({p.x(), p.y()}); });
}

}  // namespace quillane
