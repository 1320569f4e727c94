#pragma once
// The picture behind a capture preview while no game frame is shown: an image file, or a video
// file that plays from its first frame and starts again at its end. Videos, and pictures in
// formats other than PNG and JPEG, are read by the outside FFmpeg (capture/video_frames.h). The
// capture dialogs own one each and drive the video from their own timers. GUI thread only.
#include <memory>
#include <optional>
#include <string>

#include <QImage>

namespace quillane {

class LoopingVideo;

class PreviewBackground {
public:
    PreviewBackground();
    ~PreviewBackground();
    PreviewBackground(const PreviewBackground&) = delete;
    PreviewBackground& operator=(const PreviewBackground&) = delete;

    // Releases an open video, then opens path. A null image: there is no background (an empty
    // path, or one that is not an existing file). None: the file could be read neither as a video
    // nor as an image, and whatever the canvas shows stays. A video that opens gives its first
    // frame. configured_ffmpeg is the ffmpeg_path setting (empty: found as find_ffmpeg finds it).
    std::optional<QImage> load(const std::string& path, const std::string& configured_ffmpeg = {});
    bool video_open() const { return video_ != nullptr; }
    // The video's next frame, from its start again after its end; a null image when none is read.
    QImage next_frame();
    void release();

private:
    std::unique_ptr<LoopingVideo> video_;
};

}  // namespace quillane
