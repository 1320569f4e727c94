/*
 * Runs the program by fork and exec, and looks at SQLite stores from outside while or after it
 * runs. A test can poll output_has or count_of through eventually to find its moment, then signal
 * the child or wait for it, and compare two stores with dump_store and dump_difference. The store
 * readers open read-only and report a store they cannot open by value: an empty dump, or -1 for a
 * count.
 */
#pragma once
// The program as a child process for the store and chat-log fault tests: its own working folder
// and environment, its console output in a file (a child that is killed or waits never blocks on
// a full pipe), and waits that end on the process or on a condition, with generous limits.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/program_paths.h"
#include "support/sanitizer_env.h"
#include "support/temp_dir.h"

namespace quillane::testing {

// Owns the child from fork to reaping. A set status_ means that it was reaped; after that neither
// signal nor the destructor touches its pid.
class StoreChild {
public:
    StoreChild(const std::filesystem::path& cwd, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::filesystem::path& output)
        : output_(output) {
        std::vector<std::string> argv_texts{quillane_program()};
        argv_texts.insert(argv_texts.end(), args.begin(), args.end());
        std::vector<std::string> env_texts;
        for (const auto& [name, value] : env) env_texts.push_back(name + "=" + value);
        // Has to run before the pointers below are taken, since a growing list can move its
        // strings.
        add_sanitizer_environment(env_texts);
        std::vector<char*> argv;
        for (auto& a : argv_texts) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env_texts) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string dir = cwd.string();
        const std::string out = output.string();
        // All strings and arrays are ready before this point. If the parent has other threads, the
        // child may only make async-signal-safe calls before exec, and an allocation there could
        // wait forever on a lock.
        pid_ = ::fork();
        if (pid_ == 0) {
            // Opened before the change of folder, so a relative path means the same file here as
            // in output(). Appending keeps what an earlier child wrote to it.
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            // Setup failures end the child with 127, which wait then returns like any exit code.
            // _exit skips the exit handlers and unflushed buffers copied from the parent.
            if (fd < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            // Input comes from the null device, so a read ends at once instead of waiting on the
            // test's terminal.
            const int null_in = ::open("/dev/null", O_RDONLY);
            if (null_in >= 0) ::dup2(null_in, 0);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~StoreChild() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    StoreChild(const StoreChild&) = delete;
    StoreChild& operator=(const StoreChild&) = delete;

    // The exit code (a signal as its negative number) once the process ended; absent at the limit.
    std::optional<int> wait(std::chrono::seconds limit = std::chrono::seconds(120)) {
        if (status_) return status_;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (true) {
            int status = 0;
            // Does not block: it returns 0 while the child runs, which leaves the time limit to
            // the check below.
            const pid_t got = ::waitpid(pid_, &status, WNOHANG);
            if (got == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
                return status_;
            }
            // Tested after waitpid, so even a limit of zero notices a child that has already
            // ended.
            if (std::chrono::steady_clock::now() >= end) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void signal(int number) {
        if (pid_ > 0 && !status_) ::kill(pid_, number);
    }
    // The file does not exist until the child has opened it, and a test may ask earlier; that
    // reads as no output.
    std::string output() const { return std::filesystem::exists(output_) ? read_file(output_) : ""; }
    bool output_has(const std::string& text) const { return output().find(text) != std::string::npos; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path output_;
};

// Waits until the condition holds, checking it now and then; false at the limit.
inline bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is checked before the limit, so it runs at least once, and success on the last
    // pass still counts.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Every table of a store as text, one entry per row in row order: what two runs must agree on.
using StoreDump = std::map<std::string, std::vector<std::string>>;

// Paths inside folder are written as "<folder>", so that stores of two folders compare.
inline StoreDump dump_store(const std::string& db_path, const std::string& folder = "") {
    StoreDump dump;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it must be closed as
        // well.
        sqlite3_close(db);
        return dump;
    }
    std::vector<std::string> tables;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &list, nullptr);
    while (list && sqlite3_step(list) == SQLITE_ROW) {
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    }
    sqlite3_finalize(list);
    for (const auto& table : tables) {
        // Creates the entry even for a table without rows, so an empty table and a missing one
        // stay different in a comparison.
        auto& rows = dump[table];
        sqlite3_stmt* stmt = nullptr;
        const std::string ordered = "SELECT * FROM \"" + table + "\" ORDER BY rowid";
        const std::string plain = "SELECT * FROM \"" + table + "\"";
        bool sort_after = false;
        // Tables made WITHOUT ROWID have no such column, and preparing the ordered query fails for
        // them. They are read unordered and their finished texts sorted, which gives two stores
        // the same order.
        if (sqlite3_prepare_v2(db, ordered.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            stmt = nullptr;
            sqlite3_prepare_v2(db, plain.c_str(), -1, &stmt, nullptr);
            sort_after = true;
        }
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const auto* text = sqlite3_column_text(stmt, i);
                // A null value becomes the word NULL and each column ends in a bar, so the values
                // 1 and null give "1|NULL|".
                row += text ? reinterpret_cast<const char*>(text) : "NULL";
                row += '|';
            }
            // Replaces each occurrence in the row. An empty folder must skip the loop, since an
            // empty text is found at position 0 every time and it would not end.
            for (std::size_t at; !folder.empty() && (at = row.find(folder)) != std::string::npos;) {
                row.replace(at, folder.size(), "<folder>");
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        if (sort_after) std::sort(rows.begin(), rows.end());
    }
    sqlite3_close(db);
    return dump;
}

// The first difference between two dumps, empty when they are equal.
inline std::string dump_difference(const StoreDump& expected, const StoreDump& actual) {
    for (const auto& [table, rows] : expected) {
        const auto found = actual.find(table);
        if (found == actual.end()) return "table " + table + " is missing";
        // Compared before the rows, so that the index below is valid in both lists.
        if (found->second.size() != rows.size()) {
            return "table " + table + ": " + std::to_string(found->second.size()) + " rows instead of " +
                   std::to_string(rows.size());
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i] != found->second[i]) {
                return "table " + table + " row " + std::to_string(i) + ": " + found->second[i] + " instead of " +
                       rows[i];
            }
        }
    }
    // Each expected table was found above, so a different number can only mean extra tables in the
    // other store.
    if (actual.size() != expected.size()) return "another set of tables";
    return {};
}

// Returns the first column of the query's first row as a number, as for a SELECT count(*). It
// gives -1 when the store cannot be opened, the query fails or there is no row, so -1 differs from
// a count of 0.
inline std::int64_t count_of(const std::string& db_path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::int64_t count = -1;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The program may be writing to the store at the same time; a locked store is retried for
        // up to five seconds before the query fails.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            count = sqlite3_column_int64(stmt, 0);
        }
        // Also reached when the prepare failed; finalizing a null statement does nothing.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return count;
}

}  // namespace quillane::testing
