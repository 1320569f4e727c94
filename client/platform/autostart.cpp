/*
 * Turns the start at log-in on and off. launch_command builds the argument list; on Windows it is
 * joined and stored as a run value, elsewhere desktop_entry quotes it into a file in the autostart
 * folder. No state is kept here: is_enabled looks at that value or file again on each call. The
 * working folder and a relative configuration path are resolved when set_enabled runs, so a change
 * of folder before that call ends up in the registration.
 */
#include "platform/autostart.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#include "core/logging.h"
#include "core/paths.h"
#ifdef _WIN32
#include "platform/win32_api.h"
#include "platform/win32_rules.h"
#endif

namespace quillane::autostart {
namespace {

// Characters that force an Exec argument into double quotes.
constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`";
// Characters that need a backslash inside the double quotes.
constexpr std::string_view ESCAPED_IN_QUOTES = "\"`$\\";

std::string own_executable() {
#ifdef _WIN32
    return win32::module_file_name();
#else
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
#endif
}

// The general escapes of a desktop entry string value, applied over the quoting.
std::string escape_string_value(std::string_view text) {
    // Runs after quote_exec_argument, so a reader undoes this layer first. The argument a$b is
    // quoted to "a\$b" and stored as "a\\$b"; a single backslash ends up as four.
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

#ifndef _WIN32
const Logger& autostart_log() { return get_named_logger("autostart"); }

// Lets is_enabled_xdg ignore case, outer blanks and a trailing carriage return: "  Hidden=TRUE\r"
// becomes "hidden=true".
std::string trimmed_lower(std::string line) {
    auto not_space = [](unsigned char c) { return !std::isspace(c); };
    line.erase(line.begin(), std::find_if(line.begin(), line.end(), not_space));
    line.erase(std::find_if(line.rbegin(), line.rend(), not_space).base(), line.end());
    std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
    return line;
}

void set_enabled_xdg(bool enabled, bool minimized, const std::string& config_path) {
    auto path = desktop_file_path();
    std::error_code error;
    if (enabled) {
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) {
            autostart_log().warning("Failed to write autostart desktop file: {}", error.message());
            return;
        }
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        std::error_code no_folder;
        // When the current folder cannot be read, no_folder takes the error and the path is empty,
        // so desktop_entry leaves out its Path line.
        file << desktop_entry(launch_command(minimized, {}, config_path), std::filesystem::current_path(no_folder));
        // Closing flushes what is still buffered, so the check after it also catches a write that
        // fails only then, as on a full disk.
        file.close();
        if (!file) {
            autostart_log().warning("Failed to write autostart desktop file: {}", "cannot write " + path.string());
            return;
        }
        autostart_log().info("Auto-start enabled (XDG): {}", path.string());
    } else {
        // Removing a file that is not there sets no error, so disabling twice succeeds.
        std::filesystem::remove(path, error);
        if (error) {
            autostart_log().warning("Failed to remove autostart desktop file: {}", error.message());
            return;
        }
        autostart_log().info("Auto-start disabled (XDG)");
    }
}

// An entry counts as enabled when its file opens and no line says Hidden=true, the key that marks
// a desktop entry as deleted; other keys are not looked at.
bool is_enabled_xdg() {
    std::ifstream file(desktop_file_path());
    if (!file) return false;
    std::string line;
    while (std::getline(file, line))
        if (trimmed_lower(line) == "hidden=true") return false;
    return true;
}
#endif

}  // namespace

std::vector<std::string> launch_command(bool minimized, std::string executable, const std::string& config_path) {
    std::vector<std::string> command{executable.empty() ? own_executable() : std::move(executable)};
    // The comparison is by text: "./config.json" differs from the default and is passed on, from
    // /home/u as /home/u/config.json.
    if (!config_path.empty() && config_path != DEFAULT_CONFIG_PATH) {
        std::error_code error;
        const auto absolute = std::filesystem::absolute(config_path, error);
        command.emplace_back("--config");
        command.push_back(error ? config_path : absolute.lexically_normal().string());
    }
    if (minimized) command.emplace_back("--minimized");
    return command;
}

std::string quote_exec_argument(std::string_view argument) {
    std::string text;
    for (char c : argument) {
        if (c == '%') {
            text += "%%";  // a lone percent sign would start a field code
        } else {
            text += c;
        }
    }
    // Percent signs are doubled by now but are not reserved: 100% becomes 100%% without quotes. An
    // empty argument goes on to become "", since bare it would vanish from the line.
    if (!text.empty() && text.find_first_of(RESERVED) == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (ESCAPED_IN_QUOTES.find(c) != std::string_view::npos) quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string desktop_entry(const std::vector<std::string>& command, const std::filesystem::path& working_folder) {
    std::string exec;
    for (const auto& part : command) {
        if (!exec.empty()) exec += ' ';
        exec += quote_exec_argument(part);
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quillane\n"
           "Comment=Quillane Desktop Client\n"
           "Exec=" +
           escape_string_value(exec) + "\n" +
           (working_folder.empty() ? std::string() : "Path=" + escape_string_value(working_folder.string()) + "\n") +
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::filesystem::path desktop_file_path(const EnvLookup& env) {
    auto config_home = env("XDG_CONFIG_HOME");
    std::filesystem::path base =
        config_home && !config_home->empty() ? std::filesystem::path(*config_home) : home_dir() / ".config";
    return base / "autostart" / "quillane.desktop";
}

void set_enabled(bool enabled, bool minimized, const std::string& config_path) {
#ifdef _WIN32
    win32::set_run_value(enabled, win32_rules::join_run_command(launch_command(minimized, {}, config_path)));
#else
    set_enabled_xdg(enabled, minimized, config_path);
#endif
}

bool is_enabled() {
#ifdef _WIN32
    return win32::run_value_exists();
#else
    return is_enabled_xdg();
#endif
}

}  // namespace quillane::autostart
