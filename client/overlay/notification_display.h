#pragma once
// What the toasts and the notifications overlay show of a notification besides its texts: the
// colour and label of its source in the overlays' palette, and the button that opens its address.
// Ages are the centre's time_ago. Plain C++ with no widget.
#include <optional>
#include <string>
#include <string_view>

#include "gui_base/notification_texts.h"

namespace quillane {

// The centre's source style in the overlays' palette: trade chat in the overlay accent, an
// unknown source dim with the label "?".
SourceStyle overlay_source_style(std::string_view source);

struct NotificationAction {
    std::string label;
    std::string type;  // "url" or "overlay"
    std::string data;  // the address, or the overlay's name
};

// True for an address whose scheme, in any case, is "http://" or "https://".
bool is_web_address(std::string_view address);

// The address "Open on Quillane" opens: the notification's url when it is a web address on the
// host of base_url, else the service's home page.
std::string quillane_address(const Notification& notification, std::string_view base_url);

// The toast's button: "Watch" for a stream with a web address, "Open on Quillane" for the
// service's own notifications, "Exchange" for the exchange's.
std::optional<NotificationAction> toast_action(const Notification& notification, std::string_view base_url);

// The overlay row's button: the toast's, without the exchange one.
std::optional<NotificationAction> overlay_action(const Notification& notification, std::string_view base_url);

}  // namespace quillane
