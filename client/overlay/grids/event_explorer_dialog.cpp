/*
 * Shows a filterable list of bus events beside the fields of the chosen one and, given a bus,
 * writes that event's live payloads into a log. Choosing a row stores the event string, refills
 * the field tree and moves a running capture over to the new event. A payload goes from the
 * publisher's thread to the GUI thread, waits in pending_, and is written with its batch when the
 * flush timer fires. The shared Capture record decides on the way whether a delivery still counts.
 * Keys found in live payloads join the field tree, where they can be picked like the documented
 * ones.
 */
#include "overlay/grids/event_explorer_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/event_bus.h"
#include "core/main_thread.h"
#include "core/text_format.h"
#include "core/utf8_text.h"
#include "overlay/grids/event_manifest.h"

namespace quillane {
namespace {

// Set on the dialog, so child widgets inherit it; a widget with its own style sheet overrides the
// properties named there.
constexpr const char* EXPLORER_STYLE = R"(
QDialog { background: #1a1a2e; }
QSplitter::handle { background: #333355; }
QListWidget { background: #141422; color: #cccccc; border: 1px solid #333355; border-radius: 4px; font-size: 12px; }
QListWidget::item:selected { background: #2a3a5a; color: #e0e0e0; }
QListWidget::item:hover { background: #1e2e46; }
QTreeWidget { background: #141422; color: #cccccc; border: 1px solid #333355; border-radius: 4px; font-size: 11px; }
QTreeWidget::item:selected { background: #2a3a5a; }
QHeaderView::section { background: #1e1e30; color: #888; border: none; padding: 3px 6px; font-size: 10px; }
QLabel { color: #cccccc; font-size: 12px; background: transparent; }
QLineEdit { background: #252535; color: #e0e0e0; border: 1px solid #555; border-radius: 4px; padding: 3px 6px;
            font-size: 12px; }
QPushButton { background: #333350; color: #e0e0e0; border: 1px solid #555; border-radius: 4px; padding: 4px 12px;
              font-size: 12px; }
QPushButton:hover { background: #404060; }
QPushButton:pressed { background: #252540; }
QPushButton#primary { background: #305090; border-color: #4070b0; }
QPushButton#primary:hover { background: #3a60a8; }
QTextEdit { background: #141422; color: #aaccaa; border: 1px solid #333355; border-radius: 4px; font-size: 11px;
            font-family: monospace; }
QCheckBox { color: #cccccc; font-size: 12px; }
QGroupBox { color: #00ccff; border: 1px solid #333355; border-radius: 4px; margin-top: 8px; padding-top: 6px;
            font-size: 11px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; top: 2px; }
)";

// Applies to lists and mappings only: explorer_value_text returns a plain string at full length.
constexpr int EXPLORER_JSON_LIMIT = 200;
const QString EXPLORER_DASH = QString::fromUtf8("—");

QString explorer_qstring(const std::string& text) { return QString::fromStdString(text); }

// Walks the value itself because dump() without indentation puts no space after commas and colons.
// {"a":[1,2]} comes out as {"a": [1, 2]}. Text is appended to out, so the recursion shares one
// buffer.
void compact_json(const Json& value, std::string& out) {
    if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const Json& item : value) {
            if (!first) out += ", ";
            first = false;
            compact_json(item, out);
        }
        out += ']';
    } else if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            if (!first) out += ", ";
            first = false;
            // Wrapping the key in Json gives it quotes and escapes. The replace handler
            // substitutes invalid UTF-8, where the default handler would throw.
            out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
            out += ": ";
            compact_json(item, out);
        }
        out += '}';
    } else {
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

QLabel* explorer_caption(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setStyleSheet("color: #888; font-size: 10px;");
    return label;
}

// Log lines are assembled as HTML, so text from a payload must pass through here; otherwise a "<"
// or "&" in it would be read as markup.
QString escaped(const std::string& text) { return explorer_qstring(text).toHtmlEscaped(); }

}  // namespace

// Quotes mark a string apart from other values: the text 3 shows as '3', the number as 3. Quotes
// inside the string are not escaped, so the result is for reading, not for parsing back.
std::string explorer_value_text(const Json& value) {
    if (value.is_string()) return "'" + value.get<std::string>() + "'";
    if (value.is_array() || value.is_object()) {
        std::string out;
        compact_json(value, out);
        // Cut at a character, never inside one: the value's texts are any UTF-8.
        return std::string(utf8_prefix(out, EXPLORER_JSON_LIMIT));
    }
    return value_text(value);
}

// The current subscription, shared with the bus callback's deliveries on their way to the GUI
// thread: a delivery whose generation is no longer the current one, or that arrives after the
// dialog has gone, is dropped.
struct EventExplorerDialog::Capture {
    // Cleared by the destructor, so a delivery that still reaches this record finds no dialog to
    // call.
    EventExplorerDialog* dialog = nullptr;
    // The name the subscription was made with. selected_event has already moved on when a new row
    // restarts the capture, so unsubscribing needs this copy.
    std::string event;
    // Zero means no subscription; capturing() and stop_capture() depend on that.
    SubscriptionId token = 0;
    // Goes up at each start and at each stop of a running capture. The first start makes it 1;
    // choosing another event then stops at 2 and starts at 3, so a delivery tagged 1 that is still
    // queued no longer matches.
    std::uint64_t generation = 0;
};

EventExplorerDialog::EventExplorerDialog(EventBus* event_bus, std::string initial_event, std::string initial_field,
                                         QWidget* parent)
    : QDialog(parent),
      selected_event(std::move(initial_event)),
      selected_field(std::move(initial_field)),
      bus_(event_bus),
      capture_state_(std::make_shared<Capture>()) {
    capture_state_->dialog = this;
    setWindowTitle(QStringLiteral("Event Explorer"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setMinimumSize(700, 500);
    resize(760, 560);
    setStyleSheet(EXPLORER_STYLE);
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(8);
    outer->setContentsMargins(10, 10, 10, 10);

    auto* filter_row = new QHBoxLayout();
    auto* glass = new QLabel(QString::fromUtf8("🔍"), this);
    glass->setFixedWidth(20);
    filter_ = new QLineEdit(this);
    filter_->setPlaceholderText(QString::fromUtf8("Filter events…"));
    filter_row->addWidget(glass);
    filter_row->addWidget(filter_);
    outer->addLayout(filter_row);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setHandleWidth(4);
    auto* left = new QWidget(splitter);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->addWidget(explorer_caption("Events", left));
    list_ = new QListWidget(left);
    left_layout->addWidget(list_);

    auto* right = new QWidget(splitter);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    name_ = new QLabel(right);
    name_->setStyleSheet("color: #00ccff; font-size: 14px; font-weight: bold;");
    name_->setWordWrap(true);
    description_ = new QLabel(right);
    description_->setStyleSheet("color: #aaaacc; font-size: 11px;");
    description_->setWordWrap(true);
    right_layout->addWidget(name_);
    right_layout->addWidget(description_);
    auto* string_row = new QHBoxLayout();
    string_row->addWidget(explorer_caption("Event string:", right));
    event_string_ = new QLabel(right);
    event_string_->setStyleSheet(
        "font-family: monospace; font-size: 11px; color: #e0e0e0; background: #252535; border-radius: 3px;"
        " padding: 2px 6px;");
    string_row->addWidget(event_string_);
    string_row->addStretch();
    right_layout->addLayout(string_row);
    QLabel* known = explorer_caption("Known fields", right);
    // setStyleSheet replaces the sheet the caption came with, so its colour and size are repeated
    // here to add the margin.
    known->setStyleSheet("color: #888; font-size: 10px; margin-top: 4px;");
    right_layout->addWidget(known);
    tree_ = new QTreeWidget(right);
    tree_->setHeaderLabels({"Field", "Type", "Description"});
    tree_->setColumnWidth(0, 130);
    tree_->setColumnWidth(1, 70);
    tree_->setRootIsDecorated(false);
    tree_->setAlternatingRowColors(true);
    tree_->setMaximumHeight(160);
    right_layout->addWidget(tree_);

    auto* selection = new QHBoxLayout();
    selection->addWidget(new QLabel(QStringLiteral("Selected:"), right));
    event_box_ = new QLabel(EXPLORER_DASH, right);
    event_box_->setStyleSheet(
        "font-family: monospace; font-size: 11px; color: #00ccff; background: #1a2a40; border-radius: 3px;"
        " padding: 2px 6px;");
    auto* dot = new QLabel(QString::fromUtf8("·"), right);
    dot->setStyleSheet("color: #666;");
    field_box_ = new QLabel(EXPLORER_DASH, right);
    field_box_->setStyleSheet(
        "font-family: monospace; font-size: 11px; color: #aaddaa; background: #1a2a1a; border-radius: 3px;"
        " padding: 2px 6px;");
    selection->addWidget(event_box_);
    selection->addWidget(dot);
    selection->addWidget(field_box_);
    selection->addStretch();
    right_layout->addLayout(selection);

    // Without a bus this group is not built and capture_ and log_ stay null, which is why later
    // code tests them before use.
    if (bus_) {
        auto* group = new QGroupBox(QStringLiteral("Live Capture"), right);
        auto* group_layout = new QVBoxLayout(group);
        auto* top = new QHBoxLayout();
        capture_ = new QCheckBox(QStringLiteral("Subscribe to selected event"), group);
        auto* clear = new QPushButton(QStringLiteral("Clear"), group);
        clear->setFixedHeight(22);
        top->addWidget(capture_);
        top->addStretch();
        top->addWidget(clear);
        group_layout->addLayout(top);
        auto* hint =
            new QLabel(QStringLiteral("Enable to see real event data. Trigger an in-game action to capture."), group);
        hint->setStyleSheet("color: #666688; font-size: 10px;");
        hint->setWordWrap(true);
        group_layout->addWidget(hint);
        log_ = new QTextEdit(group);
        log_->setReadOnly(true);
        log_->setMaximumHeight(130);
        log_->setPlaceholderText(QString::fromUtf8("Waiting for events…"));
        group_layout->addWidget(log_);
        right_layout->addWidget(group);
        connect(capture_, &QCheckBox::toggled, this, [this](bool on) { set_capture(on); });
        // Empties the text only; payloads waiting in pending_ still appear at the next flush, and
        // rows added to the tree stay.
        connect(clear, &QPushButton::clicked, this, [this] { log_->clear(); });
    }
    right_layout->addStretch();
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setSizes({220, 520});
    outer->addWidget(splitter, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* use = new QPushButton(QStringLiteral("Use Selected"), this);
    // The object name ties this button to the QPushButton#primary rules in the style sheet.
    use->setObjectName("primary");
    buttons->addWidget(cancel);
    buttons->addWidget(use);
    outer->addLayout(buttons);
    // Both buttons end in done(). The picks are stored as rows are clicked, so a cancelled dialog
    // holds them too, and the caller needs the result code to tell the two apart.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(use, &QPushButton::clicked, this, &QDialog::accept);

    timer_ = new QTimer(this);
    // One shot per batch: the timer stays idle after a flush until receive() starts it again.
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { flush(); });
    // receive() reaches the timer only through these two functions, so set_flush_timer can replace
    // it without touching the rest.
    timer_active_ = [this] { return timer_->isActive(); };
    timer_start_ = [this](int ms) { timer_->start(ms); };

    connect(filter_, &QLineEdit::textChanged, this, [this] { fill_list(); });
    // Runs when the current row changes, by mouse, keyboard or setCurrentRow. selected_event has
    // to be stored before start_capture(), which reads it to know what to subscribe to.
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!item) return;
        const std::string event = item->data(Qt::UserRole).toString().toStdString();
        selected_event = event;
        event_box_->setText(explorer_qstring(event));
        show_event(event);
        if (capturing()) start_capture();
    });
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        const QString name = item->text(0);
        // Rows whose name opens with a parenthesis are notes such as "(none documented)", not
        // fields that can be picked.
        if (name.startsWith('(')) return;
        selected_field = name.toStdString();
        field_box_->setText(name);
    });

    // Comes after the connections on purpose: setCurrentRow below fires the handler that fills the
    // event box and the details. An initial event that has no row selects nothing.
    fill_list();
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->data(Qt::UserRole).toString().toStdString() == selected_event) list_->setCurrentRow(i);
    if (!selected_event.empty() && !selected_field.empty()) field_box_->setText(explorer_qstring(selected_field));
}

EventExplorerDialog::~EventExplorerDialog() {
    // Uses the bus through a plain pointer, so the bus must outlive a dialog that is still
    // capturing.
    stop_capture();
    capture_state_->dialog = nullptr;
}

// Stops the built-in timer first, so a flush it had scheduled does not run beside the replacement.
// Payloads already pending stay queued until flush() is called.
void EventExplorerDialog::set_flush_timer(std::function<bool()> active, std::function<void(int)> start) {
    timer_->stop();
    timer_active_ = std::move(active);
    timer_start_ = std::move(start);
}

// Matches the trimmed filter, ignoring case, against the event string and the display name but not
// the description. " GLOBAL " becomes "global" and keeps global, ingested_global and own_global;
// an empty filter keeps every row.
void EventExplorerDialog::fill_list() {
    const QString needle = filter_->text().trimmed().toLower();
    // Rebuilding changes the current item. With signals blocked, typing in the filter leaves
    // selected_event, the details and a running capture as they are.
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (const ManifestEvent& row : event_manifest()) {
        const QString event = explorer_qstring(row.event);
        const QString name = explorer_qstring(row.display_name);
        if (!needle.isEmpty() && !event.toLower().contains(needle) && !name.toLower().contains(needle)) continue;
        auto* item = new QListWidgetItem(name, list_);
        // The row shows the display name, so the bus string travels as item data, where the
        // selection handler reads it.
        item->setData(Qt::UserRole, event);
        item->setToolTip(event + "\n" + explorer_qstring(row.description));
    }
    // With no current row, clicking any row counts as a change and fires the handler, even for the
    // event chosen before.
    list_->setCurrentRow(-1);
}

// Serves documented and live-detected fields alike; the colours tell them apart. The item is
// created with the tree as parent, which then owns it. A null description_colour leaves the style
// sheet's colour.
void EventExplorerDialog::add_field_row(const std::string& name, const std::string& type,
                                        const std::string& description, const char* name_colour,
                                        const char* description_colour) {
    auto* item =
        new QTreeWidgetItem(tree_, {explorer_qstring(name), explorer_qstring(type), explorer_qstring(description)});
    item->setForeground(0, QColor(name_colour));
    item->setForeground(1, QColor("#8888cc"));
    if (description_colour) item->setForeground(2, QColor(description_colour));
}

void EventExplorerDialog::show_event(const std::string& event) {
    const ManifestEvent* row = manifest_event(event);
    // An event outside the manifest leaves the details of the previous one on screen.
    if (!row) return;
    name_->setText(explorer_qstring(row->display_name));
    description_->setText(explorer_qstring(row->description));
    event_string_->setText("\"" + explorer_qstring(row->event) + "\"");
    // Also removes rows that live payloads added for the previous event.
    tree_->clear();
    if (row->fields.empty()) {
        auto* none = new QTreeWidgetItem(tree_, {QStringLiteral("(none documented)"), "", ""});
        none->setForeground(0, QColor("#666688"));
        return;
    }
    for (const ManifestField& field : row->fields)
        add_field_row(field.name, field.type, field.description, "#aaddaa", nullptr);
    tree_->resizeColumnToContents(0);
}

bool EventExplorerDialog::capturing() const { return capture_state_->token != 0; }

void EventExplorerDialog::set_capture(bool on) {
    if (on) start_capture();
    else stop_capture();
}

// Also serves as a restart: an existing subscription is dropped first, so the dialog holds at most
// one.
void EventExplorerDialog::start_capture() {
    if (!bus_ || selected_event.empty()) return;
    stop_capture();
    Capture& state = *capture_state_;
    state.event = selected_event;
    const std::uint64_t generation = ++state.generation;
    // The callback holds the record weakly, so a subscription does not keep it alive. The
    // generation is copied by value, so the publisher's thread reads no field of Capture; the
    // checks run on the GUI thread.
    std::weak_ptr<Capture> weak = capture_state_;
    // Runs on the publisher's thread: it only hands the payload to the GUI thread.
    state.token = bus_->subscribe(state.event, [weak, generation](const Payload& payload) {
        invoke_on_main([weak, generation, payload] {
            std::shared_ptr<Capture> live = weak.lock();
            if (!live || !live->dialog || live->generation != generation || live->token == 0) return;
            live->dialog->receive(payload);
        });
    });
    if (log_)
        log_->append(
            QString("<span style=\"color:#666688\">Subscribed to &quot;%1&quot;</span>").arg(escaped(state.event)));
}

void EventExplorerDialog::stop_capture() {
    Capture& state = *capture_state_;
    if (state.token == 0) return;
    // Raised before unsubscribing, so deliveries already on their way are stale from here on, even
    // if the call below throws.
    ++state.generation;
    try {
        if (bus_) bus_->unsubscribe(state.event, state.token);
    } catch (...) {
        // A failed unsubscribe is ignored: the generation already drops its deliveries.
    }
    // Reached after a failed unsubscribe too, so capturing() turns false either way.
    state.token = 0;
}

void EventExplorerDialog::receive(const Payload& payload) {
    pending_.push_back(payload);
    // A timer already running is not restarted, so a steady stream cannot postpone the log for
    // ever. Payloads at 0, 50 and 190 ms are all written at about 200 ms.
    if (!timer_active_()) timer_start_(200);
}

void EventExplorerDialog::flush() {
    std::vector<Payload> batch;
    // Swapping empties the queue in one step, before anything is written, and also when there is
    // no log to write to.
    batch.swap(pending_);
    if (!log_) return;
    for (const Payload& payload : batch) {
        const Json value = payload.to_json();
        QStringList lines;
        if (value.is_object()) {
            for (const auto& [key, item] : value.items())
                lines << QString(
                             "<span style=\"color:#aaddaa\">%1</span><span style=\"color:#888\"> = </span>"
                             "<span style=\"color:#ddcc88\">%2</span>")
                             .arg(escaped(key), escaped(explorer_value_text(item)));
            // Keys the tree lacks join it, marked as seen live.
            for (const auto& [key, item] : value.items()) {
                // The click handler ignores names that open with a parenthesis, so such a row
                // could never be picked.
                if (key.starts_with("(")) continue;
                // Column 0 holds the field name. The search also finds rows added by earlier
                // payloads, so a key is added once until show_event() clears the tree.
                if (!tree_->findItems(explorer_qstring(key), Qt::MatchExactly, 0).isEmpty()) continue;
                add_field_row(key, manifest_type_word(item), "(detected live)", "#ddaa44", "#666644");
            }
        } else {
            lines << QString("<span style=\"color:#ddcc88\">%1</span>").arg(escaped(explorer_value_text(value)));
        }
        // One appended block per payload, its fields separated by line breaks and closed by a
        // rule; an empty mapping leaves just the rule.
        log_->append(lines.join("<br>") + "<hr style=\"color:#333\">");
    }
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

void EventExplorerDialog::done(int result) {
    // Accept, cancel and the window's close button all end here.
    stop_capture();
    if (capture_) {
        // Keeps the toggled handler from running for a change made in code; the capture has
        // already been stopped above.
        const QSignalBlocker quiet(capture_);
        capture_->setChecked(false);
    }
    QDialog::done(result);
}

}  // namespace quillane
