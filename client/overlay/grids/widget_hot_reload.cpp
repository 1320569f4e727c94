/*
 * Collects file change signals into a set and reloads the files together when a single-shot timer
 * expires. on_file_changed() fills the set and starts the timer, run_batch() empties it, and
 * set_enabled() controls both along with the list of watched paths. The registry and whatever the
 * callback uses must outlive this object.
 */
#include "overlay/grids/widget_hot_reload.h"

#include <QFileInfo>

#include <fmt/format.h>

#include "core/logging.h"
#include "overlay/grids/widget_registry.h"

namespace quillane {
namespace {

const Logger& hot_reload_log() {
    static const Logger& log = get_logger("CustomGrid");
    return log;
}

}  // namespace

WidgetHotReload::WidgetHotReload(WidgetRegistry& registry, std::function<void(const std::string&)> hot_swap,
                                 QObject* parent)
    : QObject(parent), registry_(registry), hot_swap_(std::move(hot_swap)) {
    timer_.setSingleShot(true);
    timer_.setInterval(BATCH_MS);
    connect(&timer_, &QTimer::timeout, this, &WidgetHotReload::run_batch);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &WidgetHotReload::on_file_changed);
}

void WidgetHotReload::set_enabled(bool on) {
    if (on) {
        enabled_ = true;
        QStringList files;
        for (const std::string& path : registry_.get_watched_paths()) files << QString::fromStdString(path);
        if (!files.isEmpty()) watcher_.addPaths(files);
        hot_reload_log().info("Hotswap enabled — watching {} file(s)", watcher_.files().size());
        return;
    }
    // Qt warns about an empty path list, hence the test here and the one before addPaths().
    if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
    // Stopping the timer and clearing the set together ensures that no batch from before the
    // switch-off runs later.
    timer_.stop();
    pending_.clear();
    if (enabled_) hot_reload_log().info("Hotswap disabled");
    enabled_ = false;
}

void WidgetHotReload::on_file_changed(const QString& path) {
    if (!enabled_) return;
    pending_.insert(path);
    // Editors that save by replacing the file make the watcher drop it.
    if (!watcher_.files().contains(path) && QFileInfo::exists(path)) watcher_.addPath(path);
    // A running timer is left alone: changes at 0, 100 and 250 ms are reloaded once, at about 300
    // ms. The set merges repeated signals for one path.
    if (!timer_.isActive()) timer_.start();
}

void WidgetHotReload::run_batch() {
    // Needed for direct calls, where the timer may still be running and would fire again for an
    // empty batch.
    timer_.stop();
    std::set<QString> batch;
    // The batch is taken out before reloading, so a change reported meanwhile joins a new batch
    // and does not alter the set being iterated.
    batch.swap(pending_);
    for (const QString& path : batch) {
        const std::string name = QFileInfo(path).fileName().toStdString();
        auto [ids, error] = registry_.reload_file(path.toStdString());
        // Counts attempts, including those that end in an error.
        ++reloads_;
        if (!error.empty()) {
            hot_reload_log().warning("Hotswap {} failed: {}", name, error);
            continue;
        }
        // A replaced file may have been dropped by the watcher after the change was seen.
        if (!watcher_.files().contains(path) && QFileInfo::exists(path)) watcher_.addPath(path);
        if (ids.empty()) {
            hot_reload_log().info("Hotswap {}: no widget classes found", name);
            continue;
        }
        hot_reload_log().info("Hotswap {}: reloaded {}", name, fmt::format("{}", fmt::join(ids, ", ")));
        for (const std::string& id : ids) hot_swap_(id);
    }
}

}  // namespace quillane
