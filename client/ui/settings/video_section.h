#pragma once
// The Video section of the settings page: the switch of video capture (which first makes sure that
// the media components and FFmpeg are there), clipping, the clip, encoder and FFmpeg settings with
// the FFmpeg status and the encoder list, the OBS block and the audio block, and the rules that
// enable the section's controls from the capture, OBS and clipping switches.
//
// Building the page starts no FFmpeg: the status line is filled on "ffmpeg-status" when the page
// is first shown (and after a Browse choice or a switch-on), and the encoders are probed on
// "encoder-probe" the first time the encoder list opens or capture is switched on. Nothing is
// downloaded unless the capture switch's media check asks the user.
#include <memory>
#include <vector>

#include <QObject>

#include "ui/settings/section_layout.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace quillane {

class AudioBlock;
class ObsBlock;
class SettingBinding;

// The controls each switch rule enables.
struct VideoGroups {
    std::vector<QWidget*> obs;        // while capture is on
    std::vector<QWidget*> internal;   // while capture is on and OBS off
    std::vector<QWidget*> clip_only;  // while capture or OBS is on, and clipping
    QWidget* clip_switch = nullptr;   // while capture or OBS is on
};

// "Your system has 8 cores → auto = 2 threads." for the encoder threads' tooltip: the automatic
// count is a quarter of the processors, at least 1, and 4 when their number is unknown (0).
int automatic_encoder_threads(int processors);

class VideoSection : public QObject {
    Q_OBJECT

public:
    VideoSection(SettingsContext& context, QWidget* parent);
    ~VideoSection() override;

    QGroupBox* box() const { return box_; }
    ObsBlock* obs() const { return obs_.get(); }
    AudioBlock* audio() const { return audio_.get(); }
    QLabel* ffmpeg_status() const { return ffmpeg_status_; }
    QPushButton* video_config_button() const { return video_config_; }
    QPushButton* clip_conditions_button() const { return clip_conditions_; }
    QPushButton* ffmpeg_browse_button() const { return ffmpeg_browse_; }
    const VideoGroups& groups() const { return groups_; }
    bool encoders_probed() const { return probed_; }

    // The enable rules, after any of the three switches changed.
    void update_enable_groups();
    // Finds FFmpeg and reads its version on "ffmpeg-status"; the newest check's answer shows.
    void refresh_ffmpeg_status();
    // Lists the working encoders on "encoder-probe", once.
    void probe_encoders();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SettingsContext& context_;
    QGroupBox* box_ = nullptr;
    VideoGroups groups_;
    SettingBinding* capture_ = nullptr;
    SettingBinding* clip_ = nullptr;
    SettingBinding* encoder_ = nullptr;
    SettingBinding* ffmpeg_path_ = nullptr;
    QLabel* ffmpeg_status_ = nullptr;
    QPushButton* video_config_ = nullptr;
    QPushButton* clip_conditions_ = nullptr;
    QPushButton* ffmpeg_browse_ = nullptr;
    std::unique_ptr<ObsBlock> obs_;
    std::unique_ptr<AudioBlock> audio_;
    unsigned status_generation_ = 0;
    bool status_checked_ = false;
    bool probed_ = false;
};

}  // namespace quillane
