/*
 * Compares loadouts in a table, one row each, with the figures computed on a worker thread.
 * update_comparison turns its input into a job holding its own data and queues it; work evaluates
 * the job and leaves the result in a single slot; pick_up_result takes it on the GUI thread and
 * redraws. A generation counter ties these together: each new comparison raises it, and a job or
 * result with an older number is dropped. The queue and the result slot have a mutex each, while
 * the rows, ticks and column choices belong to the GUI thread. Changing the type, mode or columns
 * only redraws the rows already held.
 */
#include "ui/tools/loadout/loadout_compare_widget.h"

#include <cmath>
#include <exception>
#include <utility>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/json_field.h"
#include "core/logging.h"
#include "core/threads.h"
#include "gui_base/theme.h"
#include "loadout/loadout_calculator.h"
#include "loadout/loadout_comparison.h"
#include "loadouts/loadout_records.h"

namespace quillane {

namespace {

const Logger& compare_log() { return get_logger("Compare"); }

QString compare_css(const char* format, auto... args) { return QString::asprintf(format, args...); }

// A template because the weapon and armor tables may differ in length. The pointer refers into the
// table passed in, and is null when no header matches.
template <std::size_t N>
const loadout::CompareColumn* find_column(const std::array<loadout::CompareColumn, N>& columns,
                                          const std::string& header) {
    for (const loadout::CompareColumn& column : columns)
        if (column.header == header) return &column;
    return nullptr;
}

// Brings both kinds of Id to text, so the number 7 and the string "7" compare equal. Any other Id
// gives an empty string, which update_comparison treats as having no id.
std::string compare_id_text(const Json& record) {
    const Json& id = json_member(record, "Id");
    if (id.is_string()) return id.get<std::string>();
    if (id.is_number_integer()) return std::to_string(id.get<std::int64_t>());
    return {};
}

}  // namespace

LoadoutCompareWidget::LoadoutCompareWidget(QWidget* parent, Evaluate evaluate)
    : QWidget(parent), evaluate_(std::move(evaluate)) {
    // The column choice is kept separately per type: the key false holds the weapon headers and
    // true the armor headers.
    for (const loadout::CompareColumn& column : loadout::ALL_WEAPON_COLUMNS)
        if (column.shown_at_start) visible_[false].insert(std::string(column.header));
    for (const loadout::CompareColumn& column : loadout::ALL_ARMOR_COLUMNS)
        if (column.shown_at_start) visible_[true].insert(std::string(column.header));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* bar = new QHBoxLayout();
    bar->setSpacing(6);
    type_box_ = new QComboBox(this);
    type_box_->addItems({"Weapons", "Armor"});
    type_box_->setFixedWidth(100);
    // Connected after addItems, which already moves the index to 0. An earlier connection would
    // call redraw before the table exists.
    connect(type_box_, &QComboBox::currentIndexChanged, this, [this](int index) {
        armor_ = index == 1;
        redraw();
    });
    bar->addWidget(type_box_);
    mode_box_ = new QComboBox(this);
    mode_box_->addItems({"Values", "Delta"});
    mode_box_->setFixedWidth(80);
    connect(mode_box_, &QComboBox::currentIndexChanged, this, [this](int index) {
        delta_ = index == 1;
        redraw();
    });
    bar->addWidget(mode_box_);
    columns_button_ = new QPushButton("Columns", this);
    connect(columns_button_, &QPushButton::clicked, this, [this] { open_columns_menu(); });
    bar->addWidget(columns_button_);
    sets_button_ = new QPushButton("Sets", this);
    sets_button_->setCheckable(true);
    sets_button_->setFixedHeight(26);
    sets_button_->setEnabled(false);
    sets_button_->setToolTip("Compare the combinations of this loadout's gear sets");
    connect(sets_button_, &QPushButton::toggled, this, [this](bool shown) { section_panel_->setVisible(shown); });
    bar->addWidget(sets_button_);
    status_ = new QLabel(this);
    status_->setStyleSheet(compare_css("color: %s; font-size: 11px;", theme::TEXT_MUTED));
    bar->addWidget(status_);
    bar->addStretch(1);
    layout->addLayout(bar);

    section_panel_ = new QWidget(this);
    section_layout_ = new QHBoxLayout(section_panel_);
    section_layout_->setContentsMargins(4, 4, 4, 4);
    section_layout_->setSpacing(2);
    // The stretch stays last: update_set_options inserts its boxes from index 0, so they line up
    // on the left in front of it.
    section_layout_->addStretch(1);
    section_panel_->hide();
    layout->addWidget(section_panel_);

    table_ = new QTableWidget(this);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->hide();
    table_->setStyleSheet(
        compare_css("QTableWidget { background: %s; alternate-background-color: %s; color: %s; border: 1px solid %s;"
                    " gridline-color: %s; } QTableWidget::item:hover { background: %s; }"
                    " QHeaderView::section { background: %s; color: %s; border: none; padding: 4px; }",
                    theme::MAIN_DARK, theme::PRIMARY, theme::TEXT, theme::BORDER, theme::BORDER, theme::HOVER,
                    theme::SECONDARY, theme::TEXT));
    // Table rows and rows_ share their order, so the row number indexes rows_ directly. Rows of
    // whole loadouts carry no set indices and a click on them does nothing; a combination's row
    // sends an object mapping each section to its set index.
    connect(table_, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (row < 0 || row >= static_cast<int>(rows_.size())) return;
        const CompareRow& clicked = rows_[static_cast<std::size_t>(row)];
        if (clicked.set_indices.empty()) return;
        Json indices = Json::object();
        for (const auto& [section, index] : clicked.set_indices) indices[section] = index;
        emit set_switch_requested(indices);
    });
    layout->addWidget(table_, 1);
    // A child of the table and not in any layout, so place_notice has to position it by hand.
    notice_ = new QLabel(table_);
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setStyleSheet(compare_css("color: %s; font-size: 13px; background: transparent;", theme::TEXT_MUTED));
    notice_->hide();
    redraw();
}

LoadoutCompareWidget::~LoadoutCompareWidget() {
    ++generation_;  // a running job stops before its next loadout; the jthread's stop ends its wait
}

void LoadoutCompareWidget::set_js_path(const std::optional<std::string>& path) { js_path_ = path; }

void LoadoutCompareWidget::set_entity_data(std::shared_ptr<const loadout::EntityCatalog> catalog) {
    catalog_ = std::move(catalog);
}

QCheckBox* LoadoutCompareWidget::section_box(const std::string& section) const {
    auto it = section_boxes_.find(section);
    return it == section_boxes_.end() ? nullptr : it->second;
}

// Rebuilds the section boxes for a loadout. The ticks live in ticked_, apart from the boxes, so a
// section ticked before comes back ticked when it is offered again.
void LoadoutCompareWidget::update_set_options(const Json& loadout) {
    for (auto& [section, box] : section_boxes_) {
        section_layout_->removeWidget(box);
        // Deferred because a box's own toggled signal emits set_sections_changed, and a listener
        // may call back into this method while that box is still emitting.
        box->deleteLater();
    }
    section_boxes_.clear();
    const Json& sets = json_member(loadout, "Sets");
    if (!loadout.is_object() || !sets.is_object() || sets.empty()) {
        sets_button_->setEnabled(false);
        return;
    }
    int index = 0;
    for (std::string_view name : loadout::SET_SECTIONS) {
        const Json& list = json_member(sets, name);
        // A section with fewer than two sets has nothing to vary, so it gets no box.
        if (!list.is_array() || list.size() < 2) continue;
        const std::string section(name);
        auto* box = new QCheckBox(QString("%1 (%2 sets)").arg(QString::fromStdString(section)).arg(list.size()),
                                  section_panel_);
        // Set before connecting, so restoring a tick does not emit set_sections_changed.
        box->setChecked(ticked_.count(section) > 0);
        connect(box, &QCheckBox::toggled, this, [this, section](bool on) {
            if (on) {
                ticked_.insert(section);
            } else {
                ticked_.erase(section);
            }
            emit set_sections_changed();
        });
        section_layout_->insertWidget(index++, box);
        section_boxes_[section] = box;
    }
    sets_button_->setEnabled(!section_boxes_.empty());
    // With no section left to vary, the ticks are dropped too, so the next update_comparison goes
    // back to comparing whole loadouts.
    if (section_boxes_.empty()) {
        ticked_.clear();
        sets_button_->setChecked(false);
        section_panel_->hide();
    }
}

// Starts a new comparison and returns without waiting for it. Ticked sections together with a
// current record give one row per set combination of that record; otherwise each entry of loadouts
// gives a row. The anchor is the row that the Delta mode measures against.
void LoadoutCompareWidget::update_comparison(const Json& loadouts, const Json& current, const Json& active_set_indices,
                                             int current_index) {
    ++comparisons_;
    rows_.clear();
    anchor_stats_.reset();
    cut_ = false;
    // Raising the number makes a running job stop before its next loadout and makes pick_up_result
    // discard a result already on its way. This also holds for an empty list, which queues no job.
    const std::uint64_t generation = ++generation_;
    if (!loadouts.is_array() || loadouts.empty()) {
        evaluating_ = false;
        notice_->hide();
        redraw();
        return;
    }
    Job job;
    job.generation = generation;
    // The worker dereferences the catalog without a check, so a missing one is replaced by an
    // empty one. The shared pointer keeps the job's catalog alive if set_entity_data swaps in
    // another meanwhile.
    job.catalog = catalog_ ? catalog_ : std::make_shared<const loadout::EntityCatalog>(Json::object());
    job.js_path = js_path_;
    if (!ticked_.empty() && current.is_object()) {
        loadout::SetCombinations combinations(current, std::vector<std::string>(ticked_.begin(), ticked_.end()));
        while (std::optional<loadout::SetCombination> made = combinations.next()) {
            // Tested after next() has delivered, so the cut is marked only when there really is
            // one more. Exactly 500 combinations leave job.cut false; with 501 the job keeps 500
            // and sets it.
            if (job.items.size() == loadout::MAX_PERMUTATIONS) {
                job.cut = true;  // a 501st exists
                break;
            }
            // The anchor is the combination whose indices all equal the active ones. With sections
            // A and B active at 0 and 1, A=0 B=1 is the anchor, and A=0 B=0 is not. A section
            // without an integer active index rules the row out.
            bool anchor = active_set_indices.is_object();
            for (const auto& [section, index] : made->set_indices) {
                if (!anchor) break;
                const Json& active = json_member(active_set_indices, section);
                anchor = active.is_number_integer() && active.get<int>() == index;
            }
            job.items.push_back(
                {std::move(made->loadout), std::move(made->label), anchor, std::move(made->set_indices)});
        }
    } else {
        const std::string current_id = compare_id_text(current);
        for (std::size_t i = 0; i < loadouts.size(); ++i) {
            const Json& loadout = loadouts[i];
            const std::string id = compare_id_text(loadout);
            // The current loadout is found by id, and by its position in the list only when it has
            // no id.
            const bool anchor =
                current.is_object() && (current_id.empty() ? static_cast<int>(i) == current_index : id == current_id);
            job.items.push_back({loadout, loadout::compare_loadout_label(loadout), anchor, {}});
        }
    }
    cut_ = job.cut;
    evaluating_ = true;
    notice_->setText(QString("Evaluating %1 loadouts\u2026").arg(job.items.size()));
    status_->setText(notice_->text());
    table_->setRowCount(0);
    place_notice();
    notice_->show();
    notice_->raise();
    {
        std::lock_guard lock(queue_mutex_);
        // Only the newest job matters. Clearing also removes a stop marker from cleanup that has
        // not been read yet, so a worker that is still running goes on to this job.
        queue_.clear();  // stale
        queue_.push_back(std::move(job));
    }
    ++jobs_queued_;
    // The thread is started on first use and again after it has ended. The flag is raised before
    // the start, so a second call does not start another worker while the first is still coming
    // up.
    if (!worker_alive_.load()) {
        if (worker_.joinable()) worker_.join();  // it ended at a stop marker
        worker_alive_ = true;
        QPointer<LoadoutCompareWidget> self(this);
        worker_ = start_jthread("compare-eval", [this, self](std::stop_token stop) { work(stop, self); });
    }
    queue_changed_.notify_all();
}

// Runs on the worker thread until a stop marker or a stop request. It touches no widget: its
// output leaves through result_ and a call queued to the GUI thread.
void LoadoutCompareWidget::work(std::stop_token stop, QPointer<LoadoutCompareWidget> self) {
    std::unique_ptr<loadout::LoadoutCalculator> calculator;
    std::optional<std::string> calculator_path;
    // Clears the flag on every way out of the function, so update_comparison knows that it has to
    // start a new thread.
    struct Alive {
        std::atomic<bool>& flag;
        ~Alive() { flag = false; }
    } alive{worker_alive_};
    while (!stop.stop_requested()) {
        Job job;
        {
            std::unique_lock lock(queue_mutex_);
            // Returns false only when a stop was requested and the queue is empty. The lock covers
            // just taking the job, so the GUI thread can queue another during the evaluation.
            if (!queue_changed_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        if (job.stop) return;
        // A supplied evaluate_ replaces the calculator, which is then not created. Otherwise one
        // calculator serves successive jobs as long as their js path stays the same.
        if (!evaluate_ && (!calculator || calculator_path != job.js_path)) {
            try {
                calculator = std::make_unique<loadout::LoadoutCalculator>();
                calculator_path = job.js_path;
            } catch (const std::exception& error) {
                compare_log().error("Failed to create LoadoutCalculator in worker: {}", error.what());
                calculator.reset();
                continue;
            }
        }
        Result result;
        result.generation = job.generation;
        result.cut = job.cut;
        bool stopped = false;
        for (WorkItem& item : job.items) {
            // Checked before each loadout, so an outdated job costs at most the evaluation already
            // under way.
            if (generation_.load() != job.generation || stop.stop_requested()) {
                stopped = true;
                break;
            }
            CompareRow row{item.label, compare_id_text(item.loadout), item.anchor, item.set_indices, std::nullopt};
            // A loadout that fails keeps its row without stats, so one bad record does not end the
            // job or shift the others.
            try {
                row.stats = evaluate_ ? evaluate_(item.loadout, *job.catalog)
                                      : calculator->evaluate(item.loadout, *job.catalog);
            } catch (const std::exception& error) {
                compare_log().warning("Evaluating {} failed: {}", item.label, error.what());
            }
            // If the anchor itself failed, this stays empty and the Delta mode shows plain values.
            // Should several rows be marked as anchor, the last one counts.
            if (item.anchor) result.anchor = row.stats;
            result.rows.push_back(std::move(row));
        }
        if (stopped || generation_.load() != job.generation) continue;
        {
            std::lock_guard lock(result_mutex_);
            result_ = std::move(result);  // a result not picked up yet is replaced
        }
        // Posted to the application object so that the lambda runs on its thread. The QPointer is
        // tested there, and is null if the widget was deleted before the call was delivered.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [self] {
                    if (self) self->pick_up_result();
                },
                Qt::QueuedConnection);
    }
}

// Takes the result out of the slot, leaving it empty. When two calls are queued but the second
// result replaced the first, the first call shows it and the second finds nothing.
void LoadoutCompareWidget::pick_up_result() {
    std::optional<Result> picked;
    {
        std::lock_guard lock(result_mutex_);
        picked.swap(result_);
    }
    // The check that decides, on the thread that starts comparisons. If job 4 finished and the
    // counter then went to 5, its result is dropped here.
    if (!picked || picked->generation != generation_.load()) return;
    rows_ = std::move(picked->rows);
    anchor_stats_ = std::move(picked->anchor);
    cut_ = picked->cut;
    evaluating_ = false;
    ++jobs_shown_;
    notice_->hide();
    redraw();
}

// Asks the worker to end without waiting for it: the raised number interrupts the current job and
// the marker ends the loop. A later update_comparison can start a thread again.
void LoadoutCompareWidget::cleanup() {
    ++generation_;
    if (!worker_.joinable()) return;
    {
        std::lock_guard lock(queue_mutex_);
        Job stop;
        stop.stop = true;
        queue_.push_back(std::move(stop));
    }
    queue_changed_.notify_all();
}

// The headers to show for the current type, in the order of the column table and not of the chosen
// set. Name is always among them.
std::vector<std::string> LoadoutCompareWidget::visible_columns() const {
    std::vector<std::string> shown;
    const std::set<std::string>& chosen = visible_.at(armor_);
    auto take = [&](const auto& columns) {
        for (const loadout::CompareColumn& column : columns)
            if (column.header == "Name" || chosen.count(std::string(column.header)) > 0)
                shown.emplace_back(column.header);
    };
    if (armor_) {
        take(loadout::ALL_ARMOR_COLUMNS);
    } else {
        take(loadout::ALL_WEAPON_COLUMNS);
    }
    return shown;
}

// Changes the current type's choice only. Name cannot be hidden, since it is what identifies a
// row.
void LoadoutCompareWidget::set_column_visible(const std::string& header, bool visible) {
    if (header == "Name") return;
    if (visible) {
        visible_[armor_].insert(header);
    } else {
        visible_[armor_].erase(header);
    }
    redraw();
}

void LoadoutCompareWidget::open_columns_menu() {
    QMenu menu(this);
    auto add = [&](const auto& columns) {
        for (const loadout::CompareColumn& column : columns) {
            if (column.header == "Name") continue;
            const std::string header(column.header);
            QAction* action = menu.addAction(QString::fromStdString(header));
            action->setCheckable(true);
            // Set before connecting, otherwise opening the menu would run set_column_visible and a
            // redraw for each checked column.
            action->setChecked(visible_[armor_].count(header) > 0);
            connect(action, &QAction::toggled, this, [this, header](bool on) { set_column_visible(header, on); });
        }
    };
    if (armor_) {
        add(loadout::ALL_ARMOR_COLUMNS);
    } else {
        add(loadout::ALL_WEAPON_COLUMNS);
    }
    menu.exec(columns_button_->mapToGlobal(QPoint(0, columns_button_->height())));
}

// Rebuilds the table from rows_, the chosen columns and the mode, without evaluating anything.
// During an evaluation rows_ is empty, so only the headers appear beneath the notice.
void LoadoutCompareWidget::redraw() {
    const std::vector<std::string> headers = visible_columns();
    table_->setUpdatesEnabled(false);
    table_->clear();
    table_->setColumnCount(static_cast<int>(headers.size()));
    QStringList labels;
    for (const std::string& header : headers) labels << QString::fromStdString(header);
    table_->setHorizontalHeaderLabels(labels);
    table_->setRowCount(static_cast<int>(rows_.size()));
    const QColor accent(theme::ACCENT);
    const QColor anchor_fill(theme::ACCENT_LIGHT);
    const QColor good(theme::SUCCESS);
    const QColor bad(theme::ERROR);
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        const CompareRow& row = rows_[static_cast<std::size_t>(r)];
        for (int c = 0; c < static_cast<int>(headers.size()); ++c) {
            const std::string& header = headers[static_cast<std::size_t>(c)];
            auto* item = new QTableWidgetItem();
            if (header == "Name") {
                item->setText(QString::fromStdString(row.name));
                if (row.is_anchor) item->setForeground(accent);
            } else {
                // Always found, because visible_columns takes its headers from the same table for
                // the same type.
                const loadout::CompareColumn* column = armor_ ? find_column(loadout::ALL_ARMOR_COLUMNS, header)
                                                              : find_column(loadout::ALL_WEAPON_COLUMNS, header);
                const std::string field(column->field);
                const loadout::LoadoutStats* stats = row.stats ? &*row.stats : nullptr;
                const std::optional<double> value = stats ? loadout::stat_number(*stats, field) : std::nullopt;
                const std::optional<double> anchor =
                    anchor_stats_ ? loadout::stat_number(*anchor_stats_, field) : std::nullopt;
                // A difference needs a number on both sides and a column with a better direction.
                // Any other cell shows its plain value even in Delta mode.
                if (delta_ && value && anchor && column->better != loadout::Better::None) {
                    const double difference = *value - *anchor;
                    item->setText(QString::fromStdString(loadout::format_delta(field, difference)));
                    // Differences up to 0.001 keep the normal color, as does the anchor's own row
                    // at 0. Where lower is better, 3.0 against an anchor of 3.5 gives -0.5 and is
                    // colored as good.
                    if (std::abs(difference) > 0.001) {
                        const bool better = column->better == loadout::Better::Higher ? difference > 0 : difference < 0;
                        item->setForeground(better ? good : bad);
                    }
                } else {
                    item->setText(QString::fromStdString(loadout::format_value(field, stats)));
                }
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            if (row.is_anchor) item->setBackground(anchor_fill);
            // The table takes ownership of the item, and the next clear() deletes it.
            table_->setItem(r, c, item);
        }
    }
    QHeaderView* header = table_->horizontalHeader();
    for (int c = 0; c < static_cast<int>(headers.size()); ++c)
        header->setSectionResizeMode(c, c == 0 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    header->setStretchLastSection(true);
    table_->setUpdatesEnabled(true);
    // Leaves the "Evaluating" text in place when the user changes the type, mode or columns before
    // the result arrives.
    if (evaluating_) return;
    if (!ticked_.empty()) {
        const std::size_t count = rows_.size();
        QString text = count == 1 ? QString("1 permutation") : QString("%1 permutations").arg(count);
        if (cut_) text += QString(" (limited to %1)").arg(loadout::MAX_PERMUTATIONS);
        status_->setText(text);
    } else {
        status_->clear();
    }
}

// The notice is a child of the table, so the viewport's geometry is already in its coordinates. It
// has to be repeated after each resize, as no layout does it.
void LoadoutCompareWidget::place_notice() { notice_->setGeometry(table_->viewport()->geometry()); }

void LoadoutCompareWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place_notice();
}

}  // namespace quillane
