#include "ui/gallery/thumbnail_loader.h"

#include <exception>

#include <QDeadlineTimer>

#include <opencv2/core/mat.hpp>

#include "core/logging.h"
#include "core/threads.h"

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
    : QThread(parent), request_(std::move(request)) {
    static const int registered = qRegisterMetaType<quillane::GalleryItemList>();
    static_cast<void>(registered);
    setObjectName("gallery-scan");
    // Seen on the GUI thread, where retire() runs, so the two agree on who deletes the loader.
    connect(
        this, &QThread::finished, this,
        [this] {
            finished_posted_ = true;
            if (retired_) deleteLater();
        },
        Qt::QueuedConnection);
}

ThumbnailLoader::~ThumbnailLoader() {
    // Only ever deleted once its thread has ended; wait() returns at once then.
    wait();
}

void ThumbnailLoader::run() {
    set_current_thread_name("gallery-scan");
    try {
        LoaderSink sink(*this);
        run_gallery_scan(request_, sink, cancelled_);
    } catch (const std::exception& error) {
        loader_log().warning("Gallery scan failed: {}", error.what());
    }
}

void ThumbnailLoader::retire(QObject* receiver) {
    cancel();
    if (receiver) disconnect(this, nullptr, receiver, nullptr);
    retired_ = true;
    // The end already seen (the thread is past its last signal) or the thread ended: delete now;
    // a queued end notice still waiting goes with the object. Otherwise that notice deletes it.
    if (finished_posted_ || !isRunning()) {
        wait();
        delete this;
    }
}

void ThumbnailLoader::close(QObject* receiver, int wait_ms) {
    cancel();
    if (isRunning()) wait(QDeadlineTimer(wait_ms));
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
