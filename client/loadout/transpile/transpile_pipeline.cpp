#include "loadout/transpile/transpile_pipeline.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>

#include "core/file_hash.h"
#include "loadout/transpile/transpile_errors.h"

extern char** environ;

namespace quillane::loadout::transpile {

namespace fs = std::filesystem;

namespace {

const char* MARKER_FILE = "README.md";
const char* MARKER_TEXT = "Generated ports of the web site's loadout scripts; do not edit by hand.\n";
const char* SIDECAR_FILE = ".sources.sha256";

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

Json read_sidecar(const fs::path& path) {
    try {
        Json j = Json::parse(read_text(path));
        return j.is_object() ? j : Json::object();
    } catch (const std::exception&) {
        return Json::object();
    }
}

std::string trim(std::string s) {
    auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && blank(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

struct ChildResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with an argument vector (no shell) and collects both output streams.
ChildResult run_capture(const std::string& program, const std::vector<std::string>& args) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    if (pipe(err_pipe) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(err_pipe[1]);
    ChildResult result;
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        throw NodeUnavailable(program + " cannot be started: " + std::strerror(rc));
    }
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace

std::vector<Source> default_sources() {
    return {
        {"web/src/lib/utils/loadoutCalculations.js", "loadout_calculations", {"$lib/utils/loadoutCalculations.js"}},
        {"web/src/lib/utils/loadoutEffects.js", "loadout_effects", {"$lib/utils/loadoutEffects.js"}},
        {"web/src/lib/utils/loadoutEvaluator.js", "loadout_evaluator", {"$lib/utils/loadoutEvaluator.js"}},
        {"common/itemTypes.js", "item_types", {"$common/itemTypes.js", "../../../../common/itemTypes.js"}},
    };
}

PipelineSettings settings_for_repo(const fs::path& repo_root) {
    PipelineSettings s;
    s.repo_root = repo_root;
    s.generated_dir = repo_root / "client/loadout/generated";
    s.templates_dir = repo_root / "client/loadout/transpile/templates";
    s.parser_script = repo_root / "client/loadout/transpile/parse_js.mjs";
    return s;
}

TranspilePipeline::TranspilePipeline(PipelineSettings settings) : settings_(std::move(settings)) {}

ImportMap TranspilePipeline::import_map() const {
    ImportMap map;
    for (const auto& source : settings_.sources)
        for (const auto& spec : source.specifiers) map[spec] = source.module;
    // The general utility script is not generated; its item-tag test is kept by hand.
    map["$lib/util.js"] = "_helpers";
    return map;
}

Json TranspilePipeline::expected_digests(bool& all_present) const {
    std::map<std::string, std::string> sorted;
    all_present = true;
    for (const auto& source : settings_.sources) {
        auto digest = compute_file_hash((settings_.repo_root / source.path).string());
        if (!digest) {
            all_present = false;
            continue;
        }
        sorted[source.module] = *digest;
    }
    Json out = Json::object();
    for (const auto& [k, v] : sorted) out[k] = v;
    return out;
}

bool TranspilePipeline::is_stale() const {
    auto module_missing = [&] {
        for (const auto& source : settings_.sources)
            if (!fs::exists(settings_.generated_dir / (source.module + ".h"))) return true;
        return false;
    };
    bool all_present = false;
    Json expected = expected_digests(all_present);
    if (!all_present) return module_missing();
    Json sidecar = read_sidecar(settings_.generated_dir / SIDECAR_FILE);
    if (sidecar != expected) return true;
    return module_missing() || !fs::exists(settings_.generated_dir / "_runtime.h") ||
           !fs::exists(settings_.generated_dir / MARKER_FILE);
}

int TranspilePipeline::check_only(std::ostream& err) const {
    if (!is_stale()) return 0;
    err << "[transpile] generated files are stale\n";
    return 1;
}

bool TranspilePipeline::node_available() const {
    const std::string& program = settings_.node_program;
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        fs::path candidate = fs::path(dir.empty() ? "." : dir) / program;
        if (access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return true;
    }
    return false;
}

Json TranspilePipeline::parse_js_file(const fs::path& path) const {
    if (!node_available()) throw NodeUnavailable("node is not on the search path");
    ChildResult result = run_capture(settings_.node_program, {settings_.parser_script.string(), path.string()});
    if (result.status != 0) throw ParseError("parse failed for " + path.string() + ": " + trim(result.err));
    try {
        return Json::parse(result.out);
    } catch (const std::exception& e) {
        throw ParseError("parse failed for " + path.string() + ": " + e.what());
    }
}

void TranspilePipeline::ensure_transpiled(std::ostream& err, bool force) const {
    if (!force && !is_stale()) return;
    if (!node_available()) throw NodeUnavailable("node is not on the search path");
    fs::create_directories(settings_.generated_dir);
    write_text(settings_.generated_dir / MARKER_FILE, MARKER_TEXT);
    for (const char* name : {"_runtime.h", "_helpers.h"})
        fs::copy_file(settings_.templates_dir / name, settings_.generated_dir / name,
                      fs::copy_options::overwrite_existing);
    const ImportMap map = import_map();
    for (const auto& source : settings_.sources) {
        fs::path script = settings_.repo_root / source.path;
        Json tree = parse_js_file(script);
        Walker walker(source.module, map);
        std::string text;
        try {
            text = walker.walk(tree);
        } catch (const UnsupportedNode& e) {
            err << "[transpile] unsupported node in " << script.filename().string() << ": " << e.kind() << " inside "
                << e.function().value_or("<module>") << "\n";
            throw;
        }
        write_text(settings_.generated_dir / (source.module + ".h"), text);
    }
    bool all_present = false;
    Json digests = expected_digests(all_present);
    write_text(settings_.generated_dir / SIDECAR_FILE, digests.dump(2) + "\n");
}

}  // namespace quillane::loadout::transpile
