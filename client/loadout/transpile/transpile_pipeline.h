#pragma once
// Keeps the generated formula modules in step with the web site's scripts, as a development
// build step: hashes each script, compares with the ".sources.sha256" sidecar beside the modules,
// and when anything changed has the outside parser ("node" with acorn) turn each script into a
// syntax tree and the translator turn the tree into a module. A packaged client has no scripts,
// so there the modules are simply kept.
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/json.h"
#include "loadout/transpile/script_translator.h"

namespace quillane::loadout::transpile {

// One source script: its path (relative to the repository root), the module made from it and the
// import specifiers under which the other scripts import it.
struct Source {
    std::filesystem::path path;
    std::string module;
    std::vector<std::string> specifiers;
};

// The four scripts, in order of generation.
std::vector<Source> default_sources();

struct PipelineSettings {
    std::filesystem::path repo_root;      // the folder that holds the client's sources
    std::filesystem::path generated_dir;  // client/loadout/generated
    std::filesystem::path templates_dir;  // where the tooling keeps _runtime and _helpers
    std::filesystem::path parser_script;  // prints the syntax tree of a script as JSON
    std::vector<Source> sources = default_sources();
    std::string node_program = "node";
};

// The settings for a source tree laid out as this repository is.
PipelineSettings settings_for_repo(const std::filesystem::path& repo_root);

class TranspilePipeline {
public:
    explicit TranspilePipeline(PipelineSettings settings);

    // Whether regeneration is due. Without the scripts, only a missing module makes it due.
    bool is_stale() const;
    // 0 when current; 1 with "[transpile] generated files are stale" on err when stale.
    int check_only(std::ostream& err) const;
    // Regenerates when forced or stale. Throws NodeUnavailable (nothing written), ParseError or
    // UnsupportedNode (a line on err first); earlier modules may then be rewritten already.
    void ensure_transpiled(std::ostream& err, bool force = false) const;

    bool node_available() const;
    Json parse_js_file(const std::filesystem::path& path) const;

    ImportMap import_map() const;

private:
    Json expected_digests(bool& all_present) const;

    PipelineSettings settings_;
};

}  // namespace quillane::loadout::transpile
