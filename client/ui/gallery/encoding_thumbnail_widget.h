#pragma once
// The stand-in tile of a clip that capture is still encoding: the clip badge, a progress bar and
// "Encoding..." or the percentage. The gallery page creates, moves and destroys it.
#include <string>

#include <QLabel>
#include <QWidget>

#include "gallery/gallery_item.h"

namespace quillane {

class EncodingBadgeLabel : public QLabel {
public:
    EncodingBadgeLabel(int box_width, int box_height, QWidget* parent);
    void set_progress(int progress);
    int progress() const { return progress_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int progress_ = 0;
};

class EncodingThumbnailWidget : public QWidget {
public:
    EncodingThumbnailWidget(const std::string& path, int box_width = THUMB_WIDTH, int box_height = THUMB_HEIGHT,
                            QWidget* parent = nullptr);

    const std::string& path() const { return path_; }
    int progress() const { return image_->progress(); }
    // With total above 0 the progress becomes min(100, written × 100 / total); repaints always.
    void set_progress(long long written, long long total);
    EncodingBadgeLabel* image_area() const { return image_; }

private:
    std::string path_;
    EncodingBadgeLabel* image_ = nullptr;
};

}  // namespace quillane
