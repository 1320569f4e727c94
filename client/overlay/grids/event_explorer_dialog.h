#pragma once
// The event explorer: picks a bus event and a field of its payload for an event-driven grid
// widget, from the event manifest, and with a bus shows live payloads of the selected event.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/payload.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTextEdit;
class QTimer;
class QTreeWidget;

namespace quillane {

class EventBus;

// A payload value as the live log writes it: texts in single quotes, lists and mappings as compact
// JSON (", " and ": ") cut after 200 characters, other values as value texts (True, 3, 2.5).
std::string explorer_value_text(const Json& value);

class EventExplorerDialog : public QDialog {
public:
    explicit EventExplorerDialog(EventBus* event_bus = nullptr, std::string initial_event = {},
                                 std::string initial_field = {}, QWidget* parent = nullptr);
    ~EventExplorerDialog() override;

    std::string selected_event;
    std::string selected_field;

    // The flush timer: (is it running?, start it for ms). Default: a 200 ms single-shot QTimer
    // that calls flush(). Tests drive flush() themselves.
    void set_flush_timer(std::function<bool()> active, std::function<void(int)> start);
    // Writes every pending payload into the log.
    void flush();

    // Starts or stops live capture on selected_event.
    void set_capture(bool on);
    bool capturing() const;
    std::size_t pending() const { return pending_.size(); }

    void done(int result) override;

    QLineEdit* filter() const { return filter_; }
    QListWidget* events() const { return list_; }
    QTreeWidget* fields() const { return tree_; }
    QTextEdit* log() const { return log_; }
    QCheckBox* capture_box() const { return capture_; }
    QLabel* event_box() const { return event_box_; }
    QLabel* field_box() const { return field_box_; }
    QLabel* event_string() const { return event_string_; }

private:
    struct Capture;

    void fill_list();
    void show_event(const std::string& event);
    void add_field_row(const std::string& name, const std::string& type, const std::string& description,
                       const char* name_colour, const char* description_colour);
    void start_capture();
    void stop_capture();
    void receive(const Payload& payload);

    EventBus* bus_;
    std::shared_ptr<Capture> capture_state_;
    std::vector<Payload> pending_;
    std::function<bool()> timer_active_;
    std::function<void(int)> timer_start_;
    QTimer* timer_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* description_ = nullptr;
    QLabel* event_string_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QLabel* event_box_ = nullptr;
    QLabel* field_box_ = nullptr;
    QCheckBox* capture_ = nullptr;
    QTextEdit* log_ = nullptr;
};

}  // namespace quillane
