#include "loadout/transpile/transpile_pipeline.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "core/file_hash.h"
#include "loadout/transpile/transpile_errors.h"
#include "platform/child_process.h"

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

// Runs the parser with an argument vector (no shell) and collects both output streams; a parse
// that has not ended in ten minutes is taken as hung.
ChildResult run_capture(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildResult result = run_child(argv, std::chrono::minutes(10), true);
    if (!result.started) throw NodeUnavailable(program + " cannot be started: " + result.error);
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
    std::error_code ec;
    const auto runnable = [&](const fs::path& candidate) {
#ifdef _WIN32
        // Windows runs what ends in .exe; the name may leave it out.
        if (candidate.extension() != ".exe" && fs::is_regular_file(fs::path(candidate) += ".exe", ec)) return true;
        return candidate.extension() == ".exe" && fs::is_regular_file(candidate, ec);
#else
        return access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate, ec);
#endif
    };
    if (program.find_first_of("/\\") != std::string::npos) return runnable(program);
    const char* path = std::getenv("PATH");
    if (!path) return false;
#ifdef _WIN32
    constexpr char SEPARATOR = ';';
#else
    constexpr char SEPARATOR = ':';
#endif
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, SEPARATOR)) {
        if (runnable(fs::path(dir.empty() ? "." : dir) / program)) return true;
    }
    return false;
}

Json TranspilePipeline::parse_js_file(const fs::path& path) const {
    if (!node_available()) throw NodeUnavailable("node is not on the search path");
    ChildResult result = run_capture(settings_.node_program, {settings_.parser_script.string(), path.string()});
    if (result.exit_code != 0 || result.timed_out)
        throw ParseError("parse failed for " + path.string() + ": " + trim(result.error_output));
    try {
        return Json::parse(result.output);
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
