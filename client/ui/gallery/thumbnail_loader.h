#pragma once
// The gallery scan on a Qt thread of its own, for the page and the overlay: the list first
// (items_ready), then each thumbnail as a QImage (thumbnail_ready), then the list with the pending
// marks (loaded, only when not cancelled). A view owns its loader until it retires it: retire()
// cancels the scan, disconnects the view's handlers and deletes the loader at once when its thread
// has ended, else when it ends; the view never waits for it. The thread uses the store and the
// thumbnail cache, which live as long as the process.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <QImage>
#include <QMetaType>
#include <QString>
#include <QThread>

#include "gallery/gallery_scan.h"

namespace cv {
class Mat;
}

namespace quillane {

// A scan's list, shared read-only with the views, which copy what they keep.
using GalleryItemList = std::shared_ptr<const std::vector<GalleryItem>>;

class ThumbnailLoader : public QThread {
    Q_OBJECT

public:
    explicit ThumbnailLoader(GalleryScanRequest request, QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    // Asks the scan to stop between two items; any thread.
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }

    // Cancels, disconnects receiver's handlers of the three signals and deletes this loader now
    // (its thread has ended) or once its thread ends. GUI thread; the loader is not used after.
    void retire(QObject* receiver);
    // Cancels and waits up to wait_ms for the thread; one still running is retired. GUI thread.
    void close(QObject* receiver, int wait_ms = 500);

signals:
    void items_ready(quillane::GalleryItemList items);
    void thumbnail_ready(const QString& path, const QImage& image);
    void loaded(quillane::GalleryItemList items);

protected:
    void run() override;

private:
    GalleryScanRequest request_;
    std::atomic<bool> cancelled_{false};
    bool retired_ = false;          // GUI thread
    bool finished_posted_ = false;  // GUI thread: the end of the thread was seen
};

// A decoded JPEG, or a null image when Qt cannot decode the bytes.
QImage jpeg_to_qimage(const std::vector<std::uint8_t>& jpeg);
// An RGB copy of a BGR picture.
QImage bgr_to_qimage(const cv::Mat& picture);

}  // namespace quillane

Q_DECLARE_METATYPE(quillane::GalleryItemList)
