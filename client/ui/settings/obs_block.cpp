/*
 * Adds the OBS rows to a section that the caller owns, and keeps the status label beneath them up
 * to date. Host, port and the two switches are bindings that go through the configuration, while
 * the password field is handled by hand through the credential store. The connection test runs on
 * a worker with copies of the values now in the fields, so unsaved edits are tested too. Test
 * results, password errors and the bridged connect and disconnect events all write to the same
 * label, and the latest one wins.
 */
#include "ui/settings/obs_block.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "capture/capture_events.h"
#include "capture/obs_client.h"
#include "core/config.h"
#include "core/log_scrub.h"
#include "core/payload.h"
#include "gui_base/theme.h"
#include "ui/settings/setting_binding.h"
#include "ui/settings/settings_services.h"
#include "ui/settings/settings_workers.h"
#include "ui/settings/video_section.h"
#include "ui/shell/app_signals.h"

namespace quillane {

namespace {
constexpr const char* OBS_SUCCESS_COLOUR = "#4caf50";
}  // namespace

// The section is used only during construction, while the context is kept by reference and must
// outlive this object.
ObsBlock::ObsBlock(SettingsContext& context, SectionLayout& section, VideoGroups& groups) : context_(context) {
    QWidget* box = section.box();
    auto* heading = new QLabel("OBS Studio", box);
    heading->setStyleSheet("font-weight: bold;");
    section.add_wide(heading);
    enabled_ = section.add(check_row(
        QUILLANE_SETTING(obs_enabled), "Use OBS Studio for video capture",
        "Delegate video recording and replay buffer to OBS Studio.\nOBS must be running with obs-websocket enabled "
        "(built-in since OBS 28).\nScreenshots will still be handled by Quillane."));
    section.note("Requires OBS 28+ with Replay Buffer enabled. Replaces internal video capture, audio, and webcam.");
    SettingRow host = text_row(QUILLANE_SETTING(obs_host), "Host:", "localhost");
    // Replaces the row's own write so that surrounding spaces are dropped and a blank host is
    // stored as OBS_DEFAULT_HOST. It must be set before the row is moved into the section.
    host.write = [](AppConfig& c, const QVariant& v) {
        const std::string text = v.toString().trimmed().toStdString();
        c.obs_host = text.empty() ? OBS_DEFAULT_HOST : text;
    };
    host_ = section.add(std::move(host));
    port_ = section.add(spin_row(QUILLANE_SETTING(obs_port), "Port:", 1, 65535));
    password_ = new QLineEdit(box);
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText("(from OBS WebSocket settings)");
    password_->setMaximumWidth(SettingBinding::INPUT_WIDTH);
    // The password never enters the configuration: the keyring keeps it.
    stored_password_ = QString::fromStdString(load_obs_password(context.services.credentials.get()));
    // setText does not emit editingFinished, so loading the password does not cause it to be
    // stored again. The field and stored_password_ start out equal.
    password_->setText(stored_password_);
    section.add_row("Password:", password_);
    QHBoxLayout* status_line = section.add_line();
    status_ = muted_label(QString(), box);
    status_->setWordWrap(false);
    test_ = small_button("Test Connection", box);
    status_line->addWidget(status_, 1);
    status_line->addWidget(test_);
    replay_ = section.add(check_row(
        QUILLANE_SETTING(obs_manage_replay_buffer), "Auto start/stop Replay Buffer with game",
        "Start the OBS Replay Buffer when Entropia Universe opens,\nstop it when the game or this client exits."));
    // Hands the block's input controls to the caller's groups; the status label is not among them.
    groups.obs = {enabled_->control(), host_->control(), port_->control(), password_, test_, replay_->control()};

    // The first tick asks once; the question counts as asked from the save that follows.
    enabled_->set_guard([this](const QVariant& value) -> std::optional<QVariant> {
        // Unticking, and ticking once the question has been recorded as asked, pass straight
        // through. The answer only sets the replay row: the guard returns the value unchanged, so
        // answering no still turns OBS on.
        if (value.toBool() && !context_.services.config.get(&AppConfig::obs_replay_buffer_asked)) {
            const bool manage = context_.services.prompts.question(
                context_.page, "Replay Buffer Management",
                "Should this client automatically start and stop the OBS\nReplay Buffer when Entropia Universe opens "
                "and closes?\n\nYou can change this later in the OBS settings.",
                true);
            replay_->set_value(manage);
        }
        return value;
    });
    // The flag is set only when the configuration being saved has OBS enabled. If the user ticks
    // the switch and unticks it before a save, the flag stays false and the next tick asks again.
    context.add_save_step([](AppConfig& c) {
        if (c.obs_enabled) c.obs_replay_buffer_asked = true;
    });
    // editingFinished comes on Enter and also when the field loses focus, often with nothing
    // changed; store_password compares the text for that reason.
    connect(password_, &QLineEdit::editingFinished, this, &ObsBlock::store_password);
    connect(test_, &QPushButton::clicked, this, &ObsBlock::test_connection);
    AppSignals& bridge = context.services.app_signals;
    connect(&bridge, &AppSignals::obs_connected, this, [this](const Payload& payload) {
        const auto* info = payload.get<ObsConnectedInfo>();
        // Details that are absent are shown as question marks, so a payload without info reads
        // "Connected to ?:?".
        show_status(QString("Connected to %1:%2")
                        .arg(info && !info->host.empty() ? QString::fromStdString(info->host) : QString("?"))
                        .arg(info ? QString::number(info->port) : QString("?")),
                    OBS_SUCCESS_COLOUR);
    });
    connect(&bridge, &AppSignals::obs_disconnected, this, [this](const Payload& payload) {
        const auto* info = payload.get<ObsDisconnectedInfo>();
        // A null colour selects the muted one: a disconnect is shown as information, not as an
        // error.
        show_status("Disconnected: " +
                        (info && !info->reason.empty() ? QString::fromStdString(info->reason) : QString("unknown")),
                    nullptr);
    });
}

// A null colour means the theme's muted text colour.
void ObsBlock::show_status(const QString& text, const char* colour) {
    status_->setText(text);
    status_->setStyleSheet(QString("color: %1; font-size: 11px;").arg(colour ? colour : theme::TEXT_MUTED));
}

void ObsBlock::store_password() {
    const QString text = password_->text();
    if (text == stored_password_) return;
    // On failure stored_password_ keeps its old value, so the next time editing finishes the same
    // text is tried again.
    if (!save_obs_password(context_.services.credentials.get(), text.toStdString())) {
        show_status(OBS_PASSWORD_NOT_STORED_TEXT, theme::ERROR);
        return;
    }
    stored_password_ = text;
}

void ObsBlock::test_connection() {
    // Each test takes the next number and its callbacks compare it with the current one. After two
    // quick clicks the current number is 2, so the answer to test 1 is dropped whether it
    // succeeded or failed.
    const unsigned generation = ++test_generation_;
    show_status("Connecting...", nullptr);
    const QString typed = host_->value().toString().trimmed();
    // Applies the same trimming and default as the host row's write, so the test uses the host
    // that a save would store.
    const std::string host = typed.isEmpty() ? std::string(OBS_DEFAULT_HOST) : typed.toStdString();
    const int port = static_cast<int>(port_->value().toLongLong());
    const std::string password = password_->text().toStdString();
    // The tester is copied, and the job captures everything by value, so the worker thread touches
    // neither the widgets nor this object.
    const auto tester = context_.services.platform.obs_test;
    context_.workers.run<ObsVersions>(
        "obs-test", this, [tester, host, port, password](std::stop_token) { return tester(host, port, password); },
        [this, generation](ObsVersions versions) {
            // An earlier test that answers late is not the one the user is looking at.
            if (generation != test_generation_) return;
            show_status(QString("Connected! OBS %1, WebSocket %2")
                            .arg(QString::fromStdString(versions.obs), QString::fromStdString(versions.websocket)),
                        OBS_SUCCESS_COLOUR);
        },
        [this, generation](const QString& error) {
            if (generation != test_generation_) return;
            // The job was given the password, so its error text goes through scrub_secrets before
            // it is shown.
            show_status("Connection failed: " + QString::fromStdString(scrub_secrets(error.toStdString())),
                        theme::ERROR);
        });
}

}  // namespace quillane
