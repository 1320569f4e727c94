/*
 * Holds one optional string for the whole process behind a mutex; readers get a copy, so none
 * outlives the lock.
 */
#include "platform/app_identity.h"

#include <mutex>

namespace quillane {
namespace {
std::mutex g_mutex;  // guards g_name
std::optional<std::string> g_name;
}  // namespace

void set_desktop_file_name(std::string_view name) {
    std::lock_guard lock(g_mutex);
    g_name = std::string(name);
}

std::optional<std::string> desktop_file_name() {
    std::lock_guard lock(g_mutex);
    return g_name;
}

}  // namespace quillane
