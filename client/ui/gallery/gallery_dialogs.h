#pragma once
// The gallery page's windows: the screenshot preview (the picture, its global and its notes,
// stored however the window closes) and the video window (one player per clip, sized to the
// video once it is known, destroyed when closed).
#include <string>

#include <QDialog>
#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace quillane {

class Database;
class VideoPlayerWidget;

// "Global: kill — Atrox Young (1234.56 PED) [ATH, HoF]"; empty without a global type.
std::string preview_global_line(const std::string& type, const std::string& target, double value, bool ath, bool hof);

class ScreenshotPreviewDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int MIN_WIDTH = 800;
    static constexpr int MIN_HEIGHT = 600;
    static constexpr int IMAGE_WIDTH = 780;
    static constexpr int IMAGE_HEIGHT = 520;

    ScreenshotPreviewDialog(const std::string& path, Database* db, QWidget* parent);

    QLabel* image_label() const { return image_; }
    QLabel* global_label() const { return global_; }
    QPlainTextEdit* notes_field() const { return notes_; }

private:
    void store_notes();

    std::string path_;
    Database* db_;
    QLabel* image_ = nullptr;
    QLabel* global_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
};

class VideoWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int MIN_VIDEO_W = 480;
    static constexpr int MIN_VIDEO_H = 300;
    static constexpr int MAX_START_WIDTH = 1200;

    VideoWindow(const std::string& path, QWidget* parent = nullptr);
    ~VideoWindow() override;

    VideoPlayerWidget* player() const { return player_; }
    // The window's size for a video of width by height, with the controls bar's height.
    static QSize size_for(int video_width, int video_height, int controls_height);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    VideoPlayerWidget* player_ = nullptr;
};

}  // namespace quillane
