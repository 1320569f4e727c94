#pragma once
// The process entry and the three run modes: batch (--parse), headless and windowed.
#include <functional>
#include <memory>
#include <string>

#include "core/program_folder.h"

namespace quillane {

class Database;
class EventBus;
class SharedConfig;
class WorkQueues;

// What start-up creates once and hands to every mode by reference.
struct AppContext {
    SharedConfig& config;
    EventBus& bus;
    std::string config_path;
    Database& db;
    // Waits until the "db-prune" thread has let the store go (joins it). Every exit that closes the store
    // and returns (rather than ending the process at once) must call this first.
    std::function<void()> wait_for_pruning = [] {};
    // The program's work queues (core/work_queues.h): each mode puts them into its worker list, so
    // that shutdown stops them before the store closes.
    std::shared_ptr<WorkQueues> work_queues;

    // Waits for the pruning thread, then closes the store.
    void close_store();
};

// The whole entry: options, logging, configuration, bus, store, pruning, then one mode.
// Returns the process exit code.
int app_main(int argc, char** argv);

// Parses the chat log once from its stored position to the end.
int run_batch_parse(AppContext& app);

// Runs the window-less workers until SIGINT or SIGTERM.
int run_headless(AppContext& app);

// The windowed application.
int run_gui(AppContext& app, int argc, char** argv, bool allow_multiple, bool start_minimized);

// In a release build, makes the folder of the executable the working directory, or the per-user
// folder when the program does not keep the user's files beside itself (release_working_folder).
// A development build keeps the folder it was started in.
WorkingFolder enter_program_folder();

// Logs the working folder and the assets folder in use (or where no assets were found).
void log_program_places(const WorkingFolder& working);

}  // namespace quillane
