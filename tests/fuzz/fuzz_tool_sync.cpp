// The crafting plans' sync: the cache file of the plans (the data folder) and the server's list of
// them, merged as a poll merges them. The input is the cache file's text, a blank line and the
// server's reply (without a blank line, the input is both); the first cached record counts as
// changed here, so a changed server copy of it is a conflict.
#include <unistd.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "api/tool_sync_manager.h"
#include "core/work_queues.h"
#include "fuzz/fuzz_input.h"

namespace {

using quillane::Json;

// As the crafting page names its plans: the id as text, the server's time of the last change.
std::optional<std::string> plan_id(const Json& plan) {
    if (!plan.is_object()) return std::nullopt;
    const auto it = plan.find("id");
    if (it == plan.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>().empty() ? std::nullopt : std::optional(it->get<std::string>());
    if (it->is_number_integer()) return it->dump();
    return std::nullopt;
}

std::optional<std::string> plan_stamp(const Json& plan) {
    if (!plan.is_object()) return std::nullopt;
    const auto it = plan.find("last_update");
    if (it == plan.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The cache's folder, removed when the process ends.
struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("quillane-fuzz-tool-sync-" + std::to_string(::getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillane;
    static int argc = 1;
    static char name[] = "fuzz_tool_sync";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* const application = new QCoreApplication(argc, argv);
    static const Folder scratch;
    // The poll is a job on the service queue, as in the program.
    static WorkQueues queues;
    const std::filesystem::path& folder = scratch.path;
    (void)application;

    const std::string text = fuzz::input_text(data, size);
    const std::size_t blank = text.find("\n\n");
    const std::string cache_text = blank == std::string::npos ? text : text.substr(0, blank);
    const std::string server_text = blank == std::string::npos ? text : text.substr(blank + 2);

    SyncIO io;
    // As the service client answers: the reply parsed on the poll's thread, nothing when no JSON.
    io.fetch_remote = [server_text]() -> std::optional<Json> {
        Json reply = fuzz::input_json(server_text);
        if (reply.is_discarded()) return std::nullopt;
        return reply;
    };
    io.record_id = plan_id;
    io.record_timestamp = plan_stamp;
    std::error_code ignored;
    std::filesystem::remove(folder / "plans.dirty.json", ignored);
    {
        std::ofstream cache(folder / "plans.json", std::ios::binary | std::ios::trunc);
        cache << cache_text;
    }
    {
        ToolSyncManager manager(io, folder / "plans.json", ToolSyncManager::Options{60000, 60000});
        manager.load_local();
        if (!manager.records().empty())
            if (auto id = plan_id(manager.records().front())) manager.mark_dirty(*id);
        manager.poll_now();
        // A list that is no JSON never reaches the GUI thread: the poll's thread ends, nothing else.
        if (!fuzz::input_json(server_text).is_discarded())
            while (manager.polls_answered() == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!manager.records().is_array()) __builtin_trap();
    }
    return 0;
}
