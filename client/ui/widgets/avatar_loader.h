#pragma once
// One download of the signed-in user's avatar, as a job on the pictures queue. The job only
// downloads and decodes into a QImage (usable off the GUI thread); the receiver turns it into a
// pixmap on the GUI thread. The first address that answers 200 with an image wins; when none
// does, an empty image is emitted.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QObject>

namespace quillane {

// Discord's content host; the avatar paths below are fixed on it.
inline constexpr const char* DISCORD_CDN_BASE = "https://cdn.discordapp.com";

// The addresses to try, in order: the service's own picture of the user (only for an id of
// digits), the user's Discord avatar (only for such an id and a hash of [A-Za-z0-9_]), then
// Discord's default avatar (user id modulo 5; 0 for an id that is not a number).
std::vector<std::string> avatar_urls(const std::string& service_base, const std::string& user_id,
                                     const std::string& avatar_hash, const std::string& cdn_base = DISCORD_CDN_BASE);

class AvatarLoader : public QObject, public std::enable_shared_from_this<AvatarLoader> {
    Q_OBJECT

public:
    // Created on the GUI thread. Connect to loaded() before start().
    static std::shared_ptr<AvatarLoader> create(std::vector<std::string> urls);

    // Starts the worker; it keeps the loader alive until it ends.
    void start();

    // Asks the worker to stop before its next address.
    void request_stop();

    // Waits up to timeout for the worker to end; true when it has.
    bool wait_for(std::chrono::milliseconds timeout);

signals:
    // Emitted on the worker thread: the decoded picture, or a null image when no address gave one.
    void loaded(const QImage& image);

private:
    struct State;
    explicit AvatarLoader(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

}  // namespace quillane
