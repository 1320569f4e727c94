#pragma once
// Hot reload of a grid's plug-in files: while it is on, a change of a watched file joins a batch
// that is reloaded 300 ms after the batch's first change (later changes do not push it back), and
// every id the reload registered is handed to the grid to re-create its tiles.
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <functional>
#include <set>
#include <string>

namespace quillane {

class WidgetRegistry;

class WidgetHotReload : public QObject {
    Q_OBJECT

public:
    static constexpr int BATCH_MS = 300;

    WidgetHotReload(WidgetRegistry& registry, std::function<void(const std::string& widget_id)> hot_swap,
                    QObject* parent = nullptr);

    // Watches every file the registry can reload, or stops watching and forgets the batch.
    void set_enabled(bool on);
    bool enabled() const { return enabled_; }
    QStringList watched_files() const { return watcher_.files(); }
    bool batch_pending() const { return timer_.isActive(); }
    int reload_count() const { return reloads_; }

    // A change of one watched file (the watcher's signal; tests call it directly).
    void on_file_changed(const QString& path);
    // Reloads the pending files now (the timer's expiry).
    void run_batch();

private:
    WidgetRegistry& registry_;
    std::function<void(const std::string&)> hot_swap_;
    QFileSystemWatcher watcher_;
    QTimer timer_;
    std::set<QString> pending_;
    bool enabled_ = false;
    int reloads_ = 0;  // files reloaded, for tests and the log
};

}  // namespace quillane
