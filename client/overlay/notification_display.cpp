/*
 * Chooses the colour and the button for a notification from its source and its metadata.
 * toast_action handles the exchange itself and leaves the rest to overlay_action, which picks by
 * source. Addresses come from metadata and must pass is_web_address before a button carries them.
 */
#include "overlay/notification_display.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include <QUrl>

#include "core/config.h"
#include "notifications/notification.h"

namespace quillane {

namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    // The cast matters: tolower is undefined for a negative char, which a byte of UTF-8 text can
    // be.
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// Metadata that is no object, a missing key and a value that is no string all give an empty text,
// which is_web_address then refuses.
std::string metadata_text(const Notification& notification, const char* key) {
    if (!notification.metadata.is_object()) return {};
    auto it = notification.metadata.find(key);
    return it != notification.metadata.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<NotificationAction> stream_action(const Notification& notification) {
    std::string address = metadata_text(notification, "channel_url");
    if (!is_web_address(address)) return std::nullopt;
    return NotificationAction{"Watch", "url", std::move(address)};
}

}  // namespace

SourceStyle overlay_source_style(std::string_view source) {
    SourceStyle style = source_style(source);
    if (source == SOURCE_TRADE_CHAT) {
        style.colour = "#00ccff";
    } else if (style.label == "?") {
        style.colour = "#999999";
    }
    return style;
}

bool is_web_address(std::string_view address) {
    return starts_with_nocase(address, "https://") || starts_with_nocase(address, "http://");
}

std::string quillane_address(const Notification& notification, std::string_view base_url) {
    // The fallback is the default of a fresh AppConfig, not the base_url passed in.
    const std::string home = AppConfig{}.quillane_base_url;
    const std::string address = metadata_text(notification, "url");
    if (!is_web_address(address)) return home;
    const QString host = QUrl(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size()))).host();
    const QString base_host = QUrl(QString::fromUtf8(base_url.data(), static_cast<qsizetype>(base_url.size()))).host();
    // Without the test for an empty host, an address with no host would match a base_url that has
    // none either. Only hosts are compared, so the scheme, port and path may differ.
    if (host.isEmpty() || host.compare(base_host, Qt::CaseInsensitive) != 0) return home;
    return address;
}

std::optional<NotificationAction> toast_action(const Notification& notification, std::string_view base_url) {
    if (notification.source == SOURCE_EXCHANGE) return NotificationAction{"Exchange", "overlay", "exchange"};
    return overlay_action(notification, base_url);
}

std::optional<NotificationAction> overlay_action(const Notification& notification, std::string_view base_url) {
    if (notification.source == SOURCE_STREAM) return stream_action(notification);
    if (notification.source == SOURCE_QUILLANE)
        return NotificationAction{"Open on Quillane", "url", quillane_address(notification, base_url)};
    return std::nullopt;
}

}  // namespace quillane
