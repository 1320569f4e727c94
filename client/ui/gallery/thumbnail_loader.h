#pragma once
// The gallery scan as a job "gallery-scan" on the pictures queue, for the page and the overlay: the
// list first (items_ready), then each thumbnail as a QImage (thumbnail_ready), then the list with
// the pending marks (loaded, only when not cancelled); the signals come from the queue's thread. A
// view owns its loader until it retires it: retire() cancels the scan, disconnects the view's
// handlers and deletes the loader at once when its job has ended, else when it ends; the view never
// waits for it. The job uses the loader, the store and the thumbnail cache, which live as long as
// the process.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QString>

#include "gallery/gallery_scan.h"

namespace cv {
class Mat;
}

namespace quillane {

// A scan's list, shared read-only with the views, which copy what they keep.
using GalleryItemList = std::shared_ptr<const std::vector<GalleryItem>>;

class ThumbnailLoader : public QObject {
    Q_OBJECT

public:
    explicit ThumbnailLoader(GalleryScanRequest request, QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    // Queues the scan (once). GUI thread.
    void start();

    // Asks the scan to stop between two items; any thread.
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }

    // Cancels, disconnects receiver's handlers of the three signals and deletes this loader now
    // (its job has ended or never began) or once its job ends. GUI thread; the loader is not used
    // after.
    void retire(QObject* receiver);
    // Cancels and waits up to wait_ms for the job; one still running is retired. GUI thread.
    void close(QObject* receiver, int wait_ms = 500);

signals:
    void items_ready(quillane::GalleryItemList items);
    void thumbnail_ready(const QString& path, const QImage& image);
    void loaded(quillane::GalleryItemList items);

private:
    void run();
    void on_finished();
    // Waits up to wait_ms for the job to end; true when it has (or never began).
    bool wait_for_job(int wait_ms);

    GalleryScanRequest request_;
    std::atomic<bool> cancelled_{false};
    bool started_ = false;          // GUI thread
    bool retired_ = false;          // GUI thread
    bool finished_posted_ = false;  // GUI thread: the end of the job was seen
    std::mutex mutex_;              // guards running_
    std::condition_variable ended_;
    bool running_ = false;  // queued or running
};

// A decoded JPEG, or a null image when Qt cannot decode the bytes.
QImage jpeg_to_qimage(const std::vector<std::uint8_t>& jpeg);
// An RGB copy of a BGR picture.
QImage bgr_to_qimage(const cv::Mat& picture);

}  // namespace quillane

Q_DECLARE_METATYPE(quillane::GalleryItemList)
