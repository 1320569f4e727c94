#pragma once
// The audio block of the settings page's Video section: system audio (record it, game-only
// capture, the output device, the game volume) and the microphone (record it, the device, the
// volume, the filter dialog), with two level meters that run while the page is shown.
//
// The device lists are read on "audio-devices" each time the page is shown and fill their combo
// boxes with signals held, so a refill saves nothing; a configured device that is not there shows
// as "(unavailable) <name>" and stays configured. The meters are opened and closed on workers
// ("meter-start", "meter-stop", "meter-game-restart", "meter-mic-restart"); each meter has a
// generation that every start, stop and restart raises, so a meter opened for a start that has
// since been stopped or replaced is closed at once instead of kept. The microphone meter runs at
// unit gain and the bar scales its peak by the volume slider, so the gain counts once.
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "ui/settings/section_layout.h"

class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace quillane {

class LevelBar;
class LevelSource;
class SettingBinding;
struct VideoGroups;

class AudioBlock : public QObject {
    Q_OBJECT

public:
    static constexpr int METER_UPDATE_MS = 50;

    AudioBlock(SettingsContext& context, SectionLayout& section, VideoGroups& groups);
    ~AudioBlock() override;

    // Whether the internal capture group is enabled: the output device also follows game-only capture.
    void set_internal_enabled(bool enabled);
    // Reads the device lists on a worker; the meters start once they are in, while the page shows.
    void refresh_devices();
    void start_meters();
    void stop_meters();
    void restart_game_meter();
    void restart_mic_meter();
    // One 50 ms update of both bars.
    void update_meters();
    void open_filter_dialog();

    LevelBar* system_bar() const { return system_bar_; }
    LevelBar* mic_bar() const { return mic_bar_; }
    QLabel* hint_label() const { return hint_; }
    QLabel* device_label() const { return device_label_; }
    SettingBinding* output_device() const { return output_; }
    SettingBinding* mic_device() const { return mic_; }
    QSlider* game_volume() const { return game_volume_; }
    QSlider* mic_volume() const { return mic_volume_; }
    QPushButton* filter_button() const { return filter_; }
    bool meters_running() const { return timer_ != nullptr; }

private:
    void update_process_audio();
    void adopt_game(std::shared_ptr<LevelSource> meter, unsigned generation);
    void adopt_mic(std::shared_ptr<LevelSource> meter, unsigned generation);
    // Closes them on "meter-stop".
    void close_later(std::vector<std::shared_ptr<LevelSource>> meters);

    SettingsContext& context_;
    SettingBinding* process_ = nullptr;
    SettingBinding* output_ = nullptr;
    SettingBinding* mic_ = nullptr;
    QSlider* game_volume_ = nullptr;
    QSlider* mic_volume_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* device_label_ = nullptr;
    LevelBar* system_bar_ = nullptr;
    LevelBar* mic_bar_ = nullptr;
    QPushButton* filter_ = nullptr;
    QTimer* timer_ = nullptr;  // exists while the meters run
    std::shared_ptr<LevelSource> game_meter_;
    std::shared_ptr<LevelSource> mic_meter_;
    unsigned game_generation_ = 0;
    unsigned mic_generation_ = 0;
    unsigned devices_generation_ = 0;
    bool shown_ = false;
    bool internal_enabled_ = false;
};

}  // namespace quillane
