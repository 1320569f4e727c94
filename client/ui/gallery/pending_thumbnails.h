#pragma once
// The retry of clip thumbnails that could not be made yet, as both views run it: the retry list
// (gallery/pending_retries.h) on a single-shot timer of 2 s, and the making on the "gallery-retry"
// thread, which hands each picture back as a QImage by a queued call, so the GUI thread only sets
// pixmaps. image_made and gave_up tell the view what to show; retried thumbnails are not stored in
// the cache (the next scan stores them).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QObject>
#include <QTimer>

#include "gallery/pending_retries.h"

namespace quillane {

// Makes a clip's thumbnail in a box of width by height; a null image when it cannot yet.
using ClipThumbnailMaker = std::function<QImage(const std::string& path, int width, int height)>;

// The real maker: the preview image or the first frame, scaled as the scan scales; FFmpeg from the
// configured path.
ClipThumbnailMaker default_clip_thumbnail_maker(std::string ffmpeg_setting);

class PendingThumbnails : public QObject {
    Q_OBJECT

public:
    PendingThumbnails(int box_width, int box_height, ClipThumbnailMaker make, QObject* parent = nullptr);
    // Stops the thread and joins it (a try under way ends first).
    ~PendingThumbnails() override;

    // A new list: drops the entries and ignores the answers still coming for them.
    void clear();
    // Adds a shown tile's path; the timer starts with start_if_needed.
    void add(const std::string& path);
    // Drops a path's entry (its capture was deleted).
    void forget(const std::string& path) { retries_.succeeded(path); }
    // Starts the timer when entries wait and no round is under way.
    void start_if_needed();
    const PendingRetries& retries() const { return retries_; }
    QTimer& timer() { return timer_; }

    // One timeout (the timer's, or a test's): gives up the exhausted entries and hands the rest to
    // the thread.
    void run_round();

signals:
    void image_made(const QString& path, const QImage& image);
    void gave_up(const QString& path);
    // A round was answered in full (tests wait on it).
    void round_done();

private:
    struct Job {
        std::uint64_t generation = 0;
        std::vector<std::string> paths;
    };
    void answer(std::uint64_t generation, const std::string& path, const QImage& image);
    void finish_round(std::uint64_t generation);
    void work(std::stop_token stop);

    int box_width_;
    int box_height_;
    ClipThumbnailMaker make_;
    PendingRetries retries_;  // GUI thread
    QTimer timer_;
    bool round_open_ = false;  // GUI thread: a round waits for its answers

    std::mutex mutex_;  // guards jobs_
    std::condition_variable_any wake_;
    std::deque<Job> jobs_;
    std::jthread thread_;  // last: stopped and joined before the rest goes; started at the first round
};

}  // namespace quillane
