#pragma once
// The services the main window is built with, kept by reference and never owned. The sign-in
// client is reached through the small interface below, which start-up fills from the real
// client; it, the platform backend and the data client may be absent.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "auth/auth_state.h"
#include "core/build_info.h"
#include "ui/widgets/sound_player.h"

namespace quillane {

class AppSignals;
class DataClient;
class Database;
class EventBus;
class FrameDistributor;
class PlatformBackend;
class QuillaneClient;
class SharedConfig;
class TrayNotifier;

// What the window asks of the sign-in client.
class ShellAuth {
public:
    virtual ~ShellAuth() = default;
    // Signs out; publishes the empty sign-in state on the calling thread.
    virtual void logout() = 0;
    // Signs out and runs the whole browser login again, both on a thread the sign-in owns (it
    // stops and joins it when it goes); returns at once. The result arrives as login states.
    virtual void relogin() = 0;
    // The name the signed-in user's profile goes by on the web site: the in-game name when it is
    // set, else the user name; "" while signed out.
    virtual std::string profile_name() const { return {}; }
    // Whether a user is signed in.
    virtual bool signed_in() const { return false; }
    // The whole browser login on the calling thread, which waits until it ends, times out or stop
    // is asked for: never the GUI thread. Nothing on success (the new state follows as a login
    // state), else the text to show. May throw.
    virtual std::optional<std::string> login(std::stop_token stop) {
        static_cast<void>(stop);
        return std::string("Login failed");
    }
    // The current login state.
    virtual AuthState auth_state() const { return {}; }
    // Whether a sign-in outlasts this run (false without a system keyring).
    virtual bool keeps_sign_in() const { return true; }
    // Receives the login address, on the login's thread, when no browser could be opened for it.
    virtual void set_login_address_listener(std::function<void(const std::string& url)> listener) {
        static_cast<void>(listener);
    }
    // The signed-in user's permissions ("inventory:write", ...) and id; none while signed out.
    virtual std::vector<std::string> scopes() const { return {}; }
    virtual std::optional<std::int64_t> user_id() const { return std::nullopt; }
};

struct MainWindowServices {
    SharedConfig& config;
    std::string config_path;
    EventBus& event_bus;
    AppSignals& app_signals;
    ShellAuth* auth = nullptr;
    PlatformBackend* platform = nullptr;
    // The build channel; the hunt page and its button exist only in development builds.
    bool dev_build = is_dev_build();
    // The public game-data client of the title-bar search; without one no search runs.
    DataClient* data_client = nullptr;
    // Makes the tray at the first show; by default the desktop's system tray icon.
    std::function<std::unique_ptr<TrayNotifier>()> make_tray;
    // The UTC clock of the update reminder; by default the system clock.
    std::function<std::chrono::system_clock::time_point()> utc_now;
    // Ends the program after Quit; by default the application's quit on the next loop turn.
    std::function<void()> quit_application;
    // The web client of the notification polls; without one nothing polls.
    QuillaneClient* quillane_client = nullptr;
    // Makes the notification and capture sounds; by default over QSoundEffect.
    SoundFactory make_sound;
    // The folder of the sound files; by default the program's assets folder.
    std::string assets_dir;
    // The local store of the skills page's values; without one nothing is kept.
    Database* database = nullptr;
    // The game frames of the capture dialogs; made after the window, so asked for when needed. It
    // may be empty or answer null.
    std::function<FrameDistributor*()> frame_distributor;
};

}  // namespace quillane
