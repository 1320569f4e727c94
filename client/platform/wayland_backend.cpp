/*
 * Answers window queries and focus requests by running a command line tool of the compositor and
 * parsing its text or JSON reply. The compositor is detected once, at construction, and that name
 * picks the branch in the later calls. Finding a window by title also stores its geometry, and on
 * Hyprland its address text, in two maps under cache_mutex_, so that later calls can work from the
 * id alone. A tool that fails or sends an unreadable reply gives an empty result.
 */
#include "platform/wayland_backend.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "core/json.h"
#include "core/json_field.h"
#include "core/json_parse.h"
#include "core/logging.h"
#include "core/text_trim.h"
#include "platform/app_identity.h"
#include "platform/child_process.h"

namespace quillane {
namespace {

const Logger& wayland_backend_log() { return get_named_logger("platform.wayland"); }

// Applies to each tool run, and callers wait for the run, so a query can hold up its thread about
// this long.
constexpr std::chrono::milliseconds TOOL_LIMIT{2000};

std::string wayland_lower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char holding a UTF-8 byte can have.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Runs a tool; its output when it exited with 0. Failures are described in error.
std::optional<std::string> run_tool(const std::vector<std::string>& argv, std::string* error = nullptr) {
    ChildResult r = run_child(argv, TOOL_LIMIT);
    if (r.ok()) return r.output;
    if (error) *error = r.error;
    return std::nullopt;
}

std::vector<std::string> kwin_command(const std::string& script) {
    return {"dbus-send",       "--session",  "--dest=org.kde.KWin",
            "--print-reply",   "/Scripting", "org.kde.kwin.Scripting.evaluateScript",
            "string:" + script};
}

// The value of a dbus-send reply: the text between the first two double quotes of the first
// line that, trimmed, begins with "string" (and, when asked, holds a quote).
std::optional<std::string> reply_string(const std::string& output, bool need_quote) {
    // A reply with a "method return" line and then an indented string "Editor" skips the first
    // line and gives Editor. Both callers turn nullopt into an empty string.
    std::size_t start = 0;
    while (start <= output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string_view line = trim_blanks(std::string_view(output).substr(start, end - start));
        if (line.starts_with("string") && (!need_quote || line.find('"') != std::string_view::npos)) {
            auto first = line.find('"');
            if (first == std::string_view::npos) return std::string();
            auto second = line.find('"', first + 1);
            if (second == std::string_view::npos) return std::string();
            return std::string(line.substr(first + 1, second - first - 1));
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Depth first, a node before its children, "nodes" before "floating_nodes".
const Json* find_node(const Json& node, const std::function<bool(const Json&)>& match) {
    if (!node.is_object()) return nullptr;
    // The result points into the tree passed in, so the parsed Json has to stay alive as long as
    // the node is used.
    if (match(node)) return &node;
    for (const char* key : {"nodes", "floating_nodes"}) {
        auto it = node.find(key);
        if (it == node.end() || !it->is_array()) continue;
        for (const auto& child : *it)
            if (const Json* found = find_node(child, match)) return found;
    }
    return nullptr;
}

// A window coordinate or size; 0 when the tool's number is no screen position.
int coordinate(const Json& value) { return json_whole<int>(value, Fraction::Truncate).value_or(0); }

std::optional<WindowId> parse_address(std::string_view address) {
    // std::from_chars in base 16 does not accept a 0x prefix, so it is cut off first. "0x1f" gives
    // 31; "0x" alone, trailing characters, overflow and zero give nullopt, zero because id 0
    // stands for no window.
    std::string_view digits = address;
    if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
    WindowId value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (ec != std::errc() || end != digits.data() + digits.size() || value == 0) return std::nullopt;
    return value;
}

std::optional<int> parse_int(std::string_view text) {
    // std::from_chars skips no leading blanks, hence the trim. The whole text must be used up:
    // "42" gives 42, "42.5" gives nullopt.
    text = trim_blanks(text);
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

WaylandBackend::WaylandBackend(const EnvLookup& env) : compositor_(detect_compositor(env)) {
    wayland_backend_log().info("Wayland backend initialised (compositor: {})", compositor_);
}

std::string WaylandBackend::detect_compositor(const EnvLookup& env) {
    std::string desktop = wayland_lower(env("XDG_CURRENT_DESKTOP").value_or(""));
    // The variable may hold several names, as in "ubuntu:GNOME", so these are substring tests on
    // the lowered text and the first hit wins. An unrecognised value falls through to the process
    // list, like an unset one.
    if (desktop.find("kde") != std::string::npos || desktop.find("plasma") != std::string::npos) return "kde";
    if (desktop.find("sway") != std::string::npos) return "sway";
    if (desktop.find("hyprland") != std::string::npos) return "hyprland";
    if (desktop.find("gnome") != std::string::npos) return "gnome";
    if (auto processes = run_tool({"ps", "-e", "-o", "comm="})) {
        std::string list = wayland_lower(*processes);
        if (list.find("kwin") != std::string::npos) return "kde";
        if (list.find("sway") != std::string::npos) return "sway";
        if (list.find("hyprland") != std::string::npos) return "hyprland";
        if (list.find("gnome-shell") != std::string::npos) return "gnome";
    }
    return "unknown";
}

// Without the escaping, an apostrophe in a title would end the literal early and break the script
// around it. For example, it's becomes 'it\'s' and a\b becomes 'a\\b'.
std::string WaylandBackend::kwin_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\'') {
            out += "\\'";
        } else {
            out += c;
        }
    }
    out += "'";
    return out;
}

WindowId WaylandBackend::caption_id(std::string_view caption) {
    // FNV-1a: stable for the run (and beyond), and never 0.
    std::uint64_t hash = 1469598103934665603ULL;
    // Only the caption's bytes go in, so two windows with the same caption share one id and one
    // entry in geometry_cache_.
    for (unsigned char c : caption) hash = (hash ^ c) * 1099511628211ULL;
    return hash == 0 ? 1 : hash;
}

// These are the names focused_window has a branch for; a compositor added there has to be added
// here too.
bool WaylandBackend::supports_focus_detection() {
    return compositor_ == "kde" || compositor_ == "sway" || compositor_ == "hyprland";
}

// Has three outcomes: a window; an empty Focused when the tool answered but named no focused
// window; and nullopt when the tool failed, its JSON did not parse or the compositor has no
// branch. The two getters below turn the last two into an empty title and id 0.
std::optional<WaylandBackend::Focused> WaylandBackend::focused_window() {
    std::string error;
    try {
        if (compositor_ == "kde") {
            auto out = run_tool(kwin_command("workspace.activeWindow.caption"), &error);
            if (!out) throw std::runtime_error(error);
            std::string title = reply_string(*out, false).value_or("");
            // Hashes the caption as find_window_by_title_prefix does, so that the two ids can be
            // compared.
            return Focused{title, title.empty() ? 0 : caption_id(title)};
        }
        if (compositor_ == "sway") {
            auto out = run_tool({"swaymsg", "-t", "get_tree"}, &error);
            if (!out) throw std::runtime_error(error);
            Json tree = parse_json_or_throw(*out);
            const Json* node = find_node(tree, [](const Json& n) {
                auto it = n.find("focused");
                return it != n.end() && it->is_boolean() && it->get<bool>();
            });
            if (!node) return Focused{};
            return Focused{
                json_field<std::string>(*node, "name").value_or(""),
                static_cast<WindowId>(json_field<std::int64_t>(*node, "id", Fraction::Truncate).value_or(0))};
        }
        if (compositor_ == "hyprland") {
            auto out = run_tool({"hyprctl", "activewindow", "-j"}, &error);
            if (!out) throw std::runtime_error(error);
            Json window = parse_json_or_throw(*out);
            if (!window.is_object()) return Focused{};
            std::string address = json_field<std::string>(window, "address").value_or("");
            WindowId id = parse_address(address).value_or(0);
            if (id) {
                // Callers carry only the number, while hyprctl wants the address text, so the
                // original spelling is kept for bring_to_foreground. The lock is taken after the
                // tool has finished.
                std::lock_guard lock(cache_mutex_);
                addresses_[id] = address;
            }
            return Focused{json_field<std::string>(window, "title").value_or(""), id};
        }
    } catch (const std::exception& e) {
        wayland_backend_log().debug("Failed to get foreground title: {}", e.what());
    }
    return std::nullopt;
}

std::string WaylandBackend::get_foreground_window_title() {
    auto focused = focused_window();
    return focused ? focused->title : std::string();
}

// An untitled window reports 0 even if the compositor gave it an id. This getter and the title
// getter each run their own query, so focus may move between them.
WindowId WaylandBackend::get_foreground_window_id() {
    auto focused = focused_window();
    if (!focused || focused->title.empty()) return 0;
    return focused->id;
}

std::optional<WindowId> WaylandBackend::find_window_by_title_prefix(std::string_view prefix) {
    try {
        if (compositor_ == "sway") {
            auto out = run_tool({"swaymsg", "-t", "get_tree"});
            if (!out) return std::nullopt;
            Json tree = parse_json_or_throw(*out);
            const Json* node = find_node(tree, [&](const Json& n) {
                std::string name = json_field<std::string>(n, "name").value_or("");
                // Any name starts with an empty prefix, so unnamed nodes have to be ruled out by a
                // test of their own.
                return !name.empty() && name.starts_with(prefix);
            });
            if (!node) return std::nullopt;
            auto id = static_cast<WindowId>(json_field<std::int64_t>(*node, "id", Fraction::Truncate).value_or(0));
            auto rect = node->find("rect");
            if (id != 0 && rect != node->end() && rect->is_object()) {
                WindowGeometry g{json_field<int>(*rect, "x", Fraction::Truncate).value_or(0),
                                 json_field<int>(*rect, "y", Fraction::Truncate).value_or(0),
                                 json_field<int>(*rect, "width", Fraction::Truncate).value_or(0),
                                 json_field<int>(*rect, "height", Fraction::Truncate).value_or(0)};
                std::lock_guard lock(cache_mutex_);
                geometry_cache_[id] = g;
            }
            return id;
        }
        if (compositor_ == "hyprland") {
            auto out = run_tool({"hyprctl", "clients", "-j"});
            if (!out) return std::nullopt;
            Json clients = parse_json_or_throw(*out);
            if (!clients.is_array()) return std::nullopt;
            for (const auto& client : clients) {
                if (!client.is_object() || !json_field<std::string>(client, "title").value_or("").starts_with(prefix))
                    continue;
                std::string address = json_field<std::string>(client, "address").value_or("");
                auto id = parse_address(address);
                if (!id) return std::nullopt;  // an address we could not carry back to hyprctl
                // Held until the return below, so that the address and geometry of an id are
                // stored together.
                std::lock_guard lock(cache_mutex_);
                addresses_[*id] = address;
                auto at = client.find("at");
                auto size = client.find("size");
                if (at != client.end() && size != client.end() && at->is_array() && size->is_array() &&
                    at->size() >= 2 && size->size() >= 2) {
                    geometry_cache_[*id] = WindowGeometry{coordinate((*at)[0]), coordinate((*at)[1]),
                                                          coordinate((*size)[0]), coordinate((*size)[1])};
                }
                return id;
            }
            return std::nullopt;
        }
        if (compositor_ == "kde") {
            std::string script =
                "(function(){var ws=workspace.windowList();for(var i=0;i<ws.length;i++){var w=ws[i];"
                "if(w.caption.startsWith(" +
                kwin_quote(prefix) +
                ")){var g=w.frameGeometry;"
                "return w.caption+'|'+g.x+'|'+g.y+'|'+g.width+'|'+g.height;}}return '';})()";
            auto out = run_tool(kwin_command(script));
            if (!out) return std::nullopt;
            std::string value = reply_string(*out, true).value_or("");
            if (value.empty()) return std::nullopt;
            // The caption comes first and may itself hold "|": the geometry is the last four parts.
            std::vector<std::string_view> parts;
            std::string_view rest = value;
            // Cuts from the right and inserts each part in front, which keeps their order:
            // "a|b|10|20|300|200" gives 10, 20, 300, 200 and leaves "a|b" in rest.
            for (int i = 0; i < 4; ++i) {
                auto bar = rest.rfind('|');
                if (bar == std::string_view::npos) break;
                parts.insert(parts.begin(), rest.substr(bar + 1));
                rest = rest.substr(0, bar);
            }
            std::optional<WindowGeometry> geometry;
            if (parts.size() == 4) {
                auto x = parse_int(parts[0]), y = parse_int(parts[1]), w = parse_int(parts[2]), h = parse_int(parts[3]);
                if (x && y && w && h) geometry = WindowGeometry{*x, *y, *w, *h};
            }
            // When the last four parts are not all whole numbers, say because x is 10.5, the
            // caption is the text before the first bar and no geometry is stored.
            std::string_view caption = geometry ? rest : std::string_view(value).substr(0, value.find('|'));
            // The geometry must stay out of the hash, or the id would change whenever the window
            // moved and no longer match focused_window.
            WindowId id = caption_id(caption);
            if (geometry) {
                std::lock_guard lock(cache_mutex_);
                geometry_cache_[id] = *geometry;
            }
            return id;
        }
    } catch (const std::exception&) {
        // An unreadable reply means no window; such failures are not logged.
    }
    return std::nullopt;
}

// Reads the cache and never asks the compositor. The answer is the position stored by
// find_window_by_title_prefix for this id, so that method has to run first, and again whenever a
// fresh position is needed.
std::optional<WindowGeometry> WaylandBackend::get_window_geometry(WindowId window) {
    std::lock_guard lock(cache_mutex_);
    auto it = geometry_cache_.find(window);
    if (it == geometry_cache_.end()) return std::nullopt;
    return it->second;
}

// An id not seen before is written as hexadecimal, so 255 becomes 0xff. The text is returned by
// value, so the lock is released before hyprctl is started.
std::string WaylandBackend::address_text(WindowId window) {
    std::lock_guard lock(cache_mutex_);
    auto it = addresses_.find(window);
    return it != addresses_.end() ? it->second : fmt::format("0x{:x}", window);
}

// True means that the tool exited with 0. KDE gets false because a caption hash cannot be turned
// back into a window; there release_focus_to activates by title instead.
bool WaylandBackend::bring_to_foreground(WindowId window) {
    std::string error;
    std::optional<std::string> out;
    if (compositor_ == "sway") {
        out = run_tool({"swaymsg", fmt::format("[con_id={}]", window), "focus"}, &error);
    } else if (compositor_ == "hyprland") {
        out = run_tool({"hyprctl", "dispatch", "focuswindow", "address:" + address_text(window)}, &error);
    } else {
        return false;
    }
    if (!out) wayland_backend_log().debug("Failed to bring window to foreground: {}", error);
    return out.has_value();
}

// On KDE a single script finds and activates the window, without an id. On Sway and Hyprland this
// takes two tool runs, and the first also refreshes the cached geometry.
bool WaylandBackend::release_focus_to(std::string_view title_prefix) {
    if (compositor_ == "kde") {
        std::string script =
            "(function(){var ws=workspace.windowList();for(var i=0;i<ws.length;i++){var w=ws[i];"
            "if(w.caption.startsWith(" +
            kwin_quote(title_prefix) +
            ")){workspace.activeWindow=w;return true;}}"
            "return false;})()";
        std::string error;
        auto out = run_tool(kwin_command(script), &error);
        if (!out) wayland_backend_log().debug("Failed to release focus: {}", error);
        return out.has_value();
    }
    auto window = find_window_by_title_prefix(title_prefix);
    return window && bring_to_foreground(*window);
}

bool WaylandBackend::register_hotkey_hook(KeyHook) {
    wayland_backend_log().info("Global hotkeys not available on Wayland. Configure compositor shortcuts instead.");
    return false;
}

// The argument is ignored; the name passed on is fixed.
void WaylandBackend::set_app_id(std::string_view) { set_desktop_file_name("quillane"); }

}  // namespace quillane
