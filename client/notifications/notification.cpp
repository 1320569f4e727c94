/*
 * Writes a notification as a JSON object with the same nine keys whether or not it has a server
 * id, and supplies the random ids that new notifications carry.
 */
#include "notifications/notification.h"

#include "core/iso_time.h"
#include "core/uuid.h"

namespace quillane {

void to_json(Json& j, const Notification& n) {
    j = Json::object();
    j["id"] = n.id;
    j["source"] = n.source;
    j["title"] = n.title;
    j["body"] = n.body;
    j["timestamp"] = format_local_stamp(n.timestamp);
    j["read"] = n.read;
    j["priority"] = n.priority;
    j["metadata"] = n.metadata;
    if (n.server_id) j["server_id"] = *n.server_id;
    else j["server_id"] = nullptr;
}

std::string new_notification_id() { return new_random_uuid(); }

}  // namespace quillane
