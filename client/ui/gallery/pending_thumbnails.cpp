/*
 * Retries clip thumbnails in rounds that pass between two threads. When the timer fires, run_round
 * takes a batch from the retry list on the GUI thread and queues it as a job; work makes the
 * pictures and posts each one to answer, then posts finish_round, which arms the timer again while
 * entries remain. The mutex guards just jobs_, as the list and round_open_ stay on the GUI thread.
 * A job carries its list's generation, so answers made for an earlier list are dropped.
 */
#include "ui/gallery/pending_thumbnails.h"

#include <QMetaObject>
#include <QPointer>

#include "capture/ffmpeg_discovery.h"
#include "core/threads.h"
#include "gallery/thumbnail_making.h"
#include "ui/gallery/thumbnail_loader.h"

namespace quillane {

ClipThumbnailMaker default_clip_thumbnail_maker(std::string ffmpeg_setting) {
    return [setting = std::move(ffmpeg_setting)](const std::string& path, int width, int height) {
        const auto picture = make_clip_thumbnail(path, width, height, find_ffmpeg(setting));
        return picture ? bgr_to_qimage(*picture) : QImage();
    };
}

PendingThumbnails::PendingThumbnails(int box_width, int box_height, ClipThumbnailMaker make, QObject* parent)
    : QObject(parent), box_width_(box_width), box_height_(box_height), make_(std::move(make)) {
    timer_.setSingleShot(true);
    timer_.setInterval(PendingRetries::RETRY_INTERVAL_MS);
    connect(&timer_, &QTimer::timeout, this, &PendingThumbnails::run_round);
}

PendingThumbnails::~PendingThumbnails() {
    if (thread_.joinable()) {
        thread_.request_stop();
        wake_.notify_all();
        thread_.join();
    }
}

void PendingThumbnails::clear() {
    retries_.clear();
    timer_.stop();
    // The old round's finish_round will be ignored for its generation, so the flag is lowered
    // here; left up, it would keep the timer from starting for the new list.
    round_open_ = false;
}

void PendingThumbnails::add(const std::string& path) { retries_.add(path); }

void PendingThumbnails::start_if_needed() {
    if (!retries_.empty() && !round_open_ && !timer_.isActive()) timer_.start();
}

void PendingThumbnails::run_round() {
    timer_.stop();
    PendingRetries::Round round = retries_.take_round();
    for (const auto& path : round.give_up) emit gave_up(QString::fromStdString(path));
    // No job is queued in this case, so no finish_round will follow and the end of the round is
    // told at once.
    if (round.retry.empty()) {
        emit round_done();
        return;
    }
    round_open_ = true;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({round.generation, std::move(round.retry)});
    }
    if (!thread_.joinable()) thread_ = start_jthread("gallery-retry", [this](std::stop_token stop) { work(stop); });
    wake_.notify_all();
}

void PendingThumbnails::work(std::stop_token stop) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        for (const auto& path : job.paths) {
            if (stop.stop_requested()) return;
            QImage image = make_ ? make_(path, box_width_, box_height_) : QImage();
            // The object is alive while this thread runs (its destructor joins it); a call still
            // queued when it goes is dropped with it.
            QMetaObject::invokeMethod(
                this, [this, generation = job.generation, path, image] { answer(generation, path, image); },
                Qt::QueuedConnection);
        }
        // Posted after the pictures from the same thread, so Qt delivers it after them and the
        // round stays open until they have been answered.
        QMetaObject::invokeMethod(
            this, [this, generation = job.generation] { finish_round(generation); }, Qt::QueuedConnection);
    }
}

void PendingThumbnails::answer(std::uint64_t generation, const std::string& path, const QImage& image) {
    // A path forgotten while its picture was being made is no longer in the list, so the late
    // picture is not shown.
    if (generation != retries_.generation() || !retries_.contains(path)) return;
    if (image.isNull()) {
        retries_.failed(path);
        return;
    }
    retries_.succeeded(path);
    emit image_made(QString::fromStdString(path), image);
}

void PendingThumbnails::finish_round(std::uint64_t generation) {
    if (generation != retries_.generation()) return;
    round_open_ = false;
    start_if_needed();
    emit round_done();
}

}  // namespace quillane
