/*
 * Turns a set of values into a bash or cmd script, reads the staged list of files to remove, and
 * launches the written script as a process that can outlive this one. Both builders put the paths
 * into shell variables through the quoting helpers, then append fixed script text that uses those
 * variables, with the deletions spliced in between the copy and the cleanup. The functions share
 * no state: the caller writes the text to disk between building and spawning. The staging, log and
 * script names are spelled out again in the update checker, so they must change together.
 */
#include "updater/apply_script.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#endif

#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "core/json.h"
#include "core/json_parse.h"
#include "updater/update_manifest.h"

#ifndef _WIN32
// POSIX leaves this declaration to the program; it hands the script this process's environment.
extern char** environ;
#endif

namespace quillane {
namespace {

constexpr std::string_view HEADER = "Quillane update apply script (auto-generated, safe to delete)";

// Takes its argument by value and edits that copy. cmd commands such as del read a slash as the
// start of a switch, so "data/a.bin" has to become "data\a.bin".
std::string windows_path(std::string text) {
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

}  // namespace

// Nothing but the closing quote has a meaning inside bash single quotes, so a quote in the text
// ends the string, adds an escaped quote and opens a new string: it's becomes 'it'\''s'. Empty
// text gives '', which is still one word.
std::string bash_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += "'";
    return out;
}

// A batch file expands percent signs even between double quotes, and a doubled one yields a single
// one: "50%.exe" is written as "50%%.exe". Double quotes pass through unchanged, which is why the
// removal loop below drops paths that hold one.
std::string cmd_set_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

std::string build_bash_apply_script(const ApplyScriptValues& values) {
    std::filesystem::path staging = values.app_dir / "_update";
    std::filesystem::path log = values.app_dir / "_update.log";
    std::filesystem::path self = values.app_dir / "_apply_update.sh";
    std::string s;
    s += "#!/bin/bash\n";
    s += fmt::format("# {}\n", HEADER);
    s += "APP_DIR=" + bash_quote(values.app_dir.string()) + "\n";
    s += "STAGING=" + bash_quote(staging.string()) + "\n";
    s += "EXE=" + bash_quote(values.exe) + "\n";
    s += "LOG=" + bash_quote(log.string()) + "\n";
    s += "SELF=" + bash_quote(self.string()) + "\n";
    s += fmt::format("PID={}\n", values.pid);
    // The first log line truncates the log with >, the later ones append. kill -0 sends no signal
    // and only tests whether the process still exists. With nullglob an empty staging folder gives
    // no loop rounds instead of the literal pattern. COPY_OK starts at 1 and drops to 0 on a
    // failed cd or cp. The text ends inside an open "if", so the rm lines added next run only
    // while COPY_OK is still 1.
    s += R"SCRIPT(log() { printf '[%s] %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$1" >> "$LOG"; }
printf '[%s] %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "Update apply script started" > "$LOG"
log "APP_DIR=$APP_DIR"
log "STAGING=$STAGING"
log "EXE=$EXE"
log "Waiting for process to close (PID: $PID)..."
while kill -0 "$PID" 2>/dev/null; do sleep 1; done
log "Process closed"
COPY_OK=1
cd "$APP_DIR" || COPY_OK=0
log "Copying files from staging..."
shopt -s nullglob
if [ "$COPY_OK" = 1 ]; then
    for entry in "$STAGING"/*; do
        name="${entry##*/}"
        # The new manifest goes last, once everything it describes is in place.
        if [ "$name" = "manifest.json" ] || [ "$name" = "_removals.json" ]; then continue; fi
        cp -Rf -- "$entry" "$APP_DIR"/ >> "$LOG" 2>&1 || COPY_OK=0
    done
fi
if [ "$COPY_OK" = 1 ] && [ -f "$STAGING/manifest.json" ]; then
    cp -f -- "$STAGING/manifest.json" "$APP_DIR/manifest.json" >> "$LOG" 2>&1 || COPY_OK=0
fi
if [ "$COPY_OK" = 1 ]; then
    log "Copy complete"
)SCRIPT";
    // The list is filtered here again because the function accepts any list, not just one from
    // read_removals. With -f a file that is already gone is no error.
    for (const auto& removal : values.removals) {
        if (!is_usable_path(removal)) continue;
        s += "    rm -f -- \"$APP_DIR\"/" + bash_quote(removal) + "\n";
    }
    // Closes the "if" left open above. The lines after "fi" run on both outcomes, so the program
    // is started again after a failed copy too. Bash keeps reading the script through its open
    // descriptor after the file is unlinked.
    s += R"SCRIPT(    log "Cleaning up staging directory..."
    rm -rf -- "$STAGING"
    rm -f -- "$APP_DIR/_removals.json"
else
    log "ERROR: copy failed, staging directory kept and no files removed"
fi
rm -f -- "$SELF"
log "Starting $EXE..."
"$APP_DIR/$EXE" > /dev/null 2>&1 < /dev/null &
log "Apply script finished"
exit 0
)SCRIPT";
    return s;
}

std::string build_cmd_apply_script(const ApplyScriptValues& values) {
    std::string app_dir = windows_path(values.app_dir.string());
    std::string s;
    s += "@echo off\r\n";
    s += fmt::format("rem {}\r\n", HEADER);
    // Values are set while delayed expansion is off (only %% needs doubling inside the quotes) and
    // used as !NAME!, whose content cmd never expands again.
    s += "setlocal DisableDelayedExpansion\r\n";
    s += "set \"EXE=" + cmd_set_text(values.exe) + "\"\r\n";
    s += "set \"APP_DIR=" + cmd_set_text(app_dir) + "\"\r\n";
    s += "set \"STAGING=" + cmd_set_text(app_dir + "\\_update") + "\"\r\n";
    s += "set \"LOG=" + cmd_set_text(app_dir + "\\_update.log") + "\"\r\n";
    // Counts only the removals that are kept, so the variables run RM0, RM1 and so on without
    // gaps. A double quote in a path would end the quoted set argument early.
    int index = 0;
    std::vector<std::string> names;
    for (const auto& removal : values.removals) {
        if (!is_usable_path(removal) || removal.find('"') != std::string::npos) continue;
        std::string name = fmt::format("RM{}", index++);
        s += "set \"" + name + "=" + cmd_set_text(windows_path(removal)) + "\"\r\n";
        names.push_back(name);
    }
    s += "setlocal EnableDelayedExpansion\r\n";
    // The loop waits on the image name, so a second running copy of the program also holds it
    // back; ping serves as a pause of about a second. "if errorlevel 8" is true for 8 and above,
    // which is where robocopy's failure codes begin; lower codes report kinds of success. Both
    // failure branches jump to :restart, past the deletions and the cleanup.
    s += R"SCRIPT(echo [%date% %time%] Update apply script started> "!LOG!"
echo [%date% %time%] EXE=!EXE!>> "!LOG!"
echo [%date% %time%] APP_DIR=!APP_DIR!>> "!LOG!"
echo [%date% %time%] STAGING=!STAGING!>> "!LOG!"
echo [%date% %time%] Waiting for process to close...>> "!LOG!"
:wait
tasklist /FI "IMAGENAME eq !EXE!" 2>NUL | find /I "!EXE!" >NUL
if not errorlevel 1 (
    ping -n 2 127.0.0.1 >NUL
    goto wait
)
echo [%date% %time%] Process closed>> "!LOG!"
cd /d "!APP_DIR!"
echo [%date% %time%] Copying files from staging...>> "!LOG!"
rem Everything but the new manifest first; the manifest only once the rest is in place.
robocopy "!STAGING!" "!APP_DIR!" /E /IS /IT /NP /NJH /NJS /XF "!STAGING!\manifest.json" "!STAGING!\_removals.json" >> "!LOG!"
if errorlevel 8 (
    echo [%date% %time%] ERROR: copy failed with errorlevel !errorlevel!>> "!LOG!"
    goto restart
)
if exist "!STAGING!\manifest.json" copy /Y "!STAGING!\manifest.json" "!APP_DIR!\manifest.json" >> "!LOG!"
if errorlevel 1 (
    echo [%date% %time%] ERROR: manifest copy failed>> "!LOG!"
    goto restart
)
echo [%date% %time%] Copy complete>> "!LOG!"
)SCRIPT";
    // Refers to each path by its variable, so for RM0 the line tests and deletes "!APP_DIR!\!RM0!"
    // and the path's own characters are not parsed again.
    for (const auto& name : names) {
        s += fmt::format("if exist \"!APP_DIR!\\!{0}!\" del /F /Q \"!APP_DIR!\\!{0}!\"\r\n", name);
    }
    // The last line must stay a single line: (goto) ends the batch context, so cmd does not look
    // for a next line in the file that del has just removed.
    s += R"SCRIPT(echo [%date% %time%] Cleaning up staging directory...>> "!LOG!"
if exist "!STAGING!" rmdir /S /Q "!STAGING!"
if exist "!APP_DIR!\_removals.json" del /F /Q "!APP_DIR!\_removals.json"
:restart
echo [%date% %time%] Starting !EXE!...>> "!LOG!"
start "" "!APP_DIR!\!EXE!"
echo [%date% %time%] Apply script finished>> "!LOG!"
(goto) 2>nul & del "%~f0"
)SCRIPT";
    // The raw text above uses bare line feeds; cmd wants CR LF.
    std::string out;
    // Adds a carriage return only where none precedes the line feed, so the lines built above with
    // CR LF do not end up with two.
    for (char c : s) {
        if (c == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
        out += c;
    }
    return out;
}

// Entries that are not strings or not usable paths are skipped one by one, but an exception
// discards the whole list, so a damaged file leads to no deletions instead of some.
std::vector<std::string> read_removals(const std::filesystem::path& staging) {
    std::vector<std::string> removals;
    try {
        std::ifstream in(staging / "_removals.json", std::ios::binary);
        if (!in) return removals;
        Json list = parse_json_or_throw(in);
        if (!list.is_array()) return removals;
        for (const auto& entry : list) {
            if (entry.is_string() && is_usable_path(entry.get<std::string>()))
                removals.push_back(entry.get<std::string>());
        }
    } catch (...) {
        removals.clear();
    }
    return removals;
}

// Reports only whether the process could be started; the script's own result goes to its log.
std::string spawn_apply_script(const std::filesystem::path& script, const std::filesystem::path& app_dir) {
#ifdef _WIN32
    // cmd.exe /c "<script>", in the install folder, in a process group of its own, without a
    // console window and without this process's handles.
    wchar_t system[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    // On success the length excludes the terminator; for a buffer that is too small it is the size
    // needed, so a value of MAX_PATH or more means the buffer holds no usable path.
    if (length == 0 || length >= MAX_PATH) return "the system folder could not be found";
    const std::wstring cmd = std::wstring(system, length) + L"\\cmd.exe";
    std::wstring line = L"\"" + cmd + L"\" /c \"" + script.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer
    // and not a literal.
    if (!::CreateProcessW(cmd.c_str(), line.data(), nullptr, nullptr, FALSE,
                          CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW, nullptr, app_dir.c_str(), &startup, &process)) {
        return std::system_category().message(static_cast<int>(::GetLastError()));
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {};
#else
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The folder changes in the child alone; this process keeps its working folder.
    posix_spawn_file_actions_addchdir_np(&actions, app_dir.c_str());
    // Only standard input, output and error survive, and those point at /dev/null.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // A new session takes the script out of the program's process group and away from its
    // terminal, so signals sent to those do not end it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string bash = "/bin/bash";
    std::string path = script.string();
    // argv needs mutable pointers, and both strings must live until posix_spawn returns.
    char* argv[] = {bash.data(), path.data(), nullptr};
    pid_t pid = 0;
    int result = posix_spawn(&pid, bash.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (result != 0) return std::strerror(result);
    return {};
#endif
}

}  // namespace quillane
