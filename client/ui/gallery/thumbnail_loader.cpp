#include "ui/gallery/thumbnail_loader.h"

#include <chrono>
#include <exception>
#include <utility>

#include <opencv2/core/mat.hpp>

#include "core/logging.h"
#include "core/work_queue.h"
#include "core/work_queues.h"

namespace quillane {

namespace {

const Logger& loader_log() { return get_logger("Gallery"); }

// Hands the engine's reports on as the loader's signals.
class LoaderSink : public GalleryScanSink {
public:
    explicit LoaderSink(ThumbnailLoader& loader) : loader_(loader) {}

    void items_ready(const std::vector<GalleryItem>& items) override {
        emit loader_.items_ready(std::make_shared<const std::vector<GalleryItem>>(items));
    }
    bool thumbnail_ready(const GalleryItem& item, const std::vector<std::uint8_t>& jpeg) override {
        QImage image = jpeg_to_qimage(jpeg);
        if (image.isNull()) return false;
        emit loader_.thumbnail_ready(QString::fromStdString(item.path), image);
        return true;
    }
    void loaded(const std::vector<GalleryItem>& items) override {
        emit loader_.loaded(std::make_shared<const std::vector<GalleryItem>>(items));
    }

private:
    ThumbnailLoader& loader_;
};

}  // namespace

ThumbnailLoader::ThumbnailLoader(GalleryScanRequest request, QObject* parent)
    : QObject(parent), request_(std::move(request)) {
    static const int registered = qRegisterMetaType<quillane::GalleryItemList>();
    static_cast<void>(registered);
}

ThumbnailLoader::~ThumbnailLoader() {
    // Only ever deleted once its job has ended; this returns at once then.
    wait_for_job(-1);
}

void ThumbnailLoader::start() {
    if (std::exchange(started_, true)) return;
    {
        std::lock_guard lock(mutex_);
        running_ = true;
    }
    const bool queued = work_queue(WorkKind::Pictures)->post("gallery-scan", [this](std::stop_token) {
        run();
        // Seen on the GUI thread, where retire() runs, so the two agree on who deletes the loader;
        // posted before the end is told, so it is in the loader's queue when close() deletes it.
        QMetaObject::invokeMethod(
            this, [this] { on_finished(); }, Qt::QueuedConnection);
        // Told under the lock: once it is let go the loader may be deleted, and the job is done.
        std::lock_guard lock(mutex_);
        running_ = false;
        ended_.notify_all();
    });
    if (queued) return;
    // Refused (at shutdown): nothing comes, and the loader may go at once.
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    finished_posted_ = true;
}

void ThumbnailLoader::run() {
    try {
        LoaderSink sink(*this);
        run_gallery_scan(request_, sink, cancelled_);
    } catch (const std::exception& error) {
        loader_log().warning("Gallery scan failed: {}", error.what());
    }
}

void ThumbnailLoader::on_finished() {
    finished_posted_ = true;
    if (retired_) deleteLater();
}

bool ThumbnailLoader::wait_for_job(int wait_ms) {
    std::unique_lock lock(mutex_);
    if (wait_ms < 0) {
        ended_.wait(lock, [this] { return !running_; });
        return true;
    }
    return ended_.wait_for(lock, std::chrono::milliseconds(wait_ms), [this] { return !running_; });
}

void ThumbnailLoader::retire(QObject* receiver) {
    cancel();
    if (receiver) disconnect(this, nullptr, receiver, nullptr);
    retired_ = true;
    // The end already seen (the job is past its last signal) or the job ended: delete now; a
    // queued end notice still waiting goes with the object. Otherwise that notice deletes it.
    if (finished_posted_ || wait_for_job(0)) delete this;
}

void ThumbnailLoader::close(QObject* receiver, int wait_ms) {
    cancel();
    wait_for_job(wait_ms);
    retire(receiver);
}

QImage jpeg_to_qimage(const std::vector<std::uint8_t>& jpeg) {
    QImage image;
    if (!jpeg.empty()) image.loadFromData(jpeg.data(), static_cast<int>(jpeg.size()), "JPEG");
    return image;
}

QImage bgr_to_qimage(const cv::Mat& picture) {
    if (picture.empty() || picture.type() != CV_8UC3) return {};
    const QImage view(picture.data, picture.cols, picture.rows, static_cast<qsizetype>(picture.step),
                      QImage::Format_BGR888);
    return view.convertToFormat(QImage::Format_RGB888);
}

}  // namespace quillane
