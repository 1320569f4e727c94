// The formula regeneration tool of development builds.
//   quillane_transpile [--repo DIR] [--check | --force]
//   quillane_transpile --translate TREE.json MODULE OUT.h
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "loadout/transpile/transpile_errors.h"
#include "loadout/transpile/transpile_pipeline.h"

using namespace quillane;
using namespace quillane::loadout::transpile;

// Either translates one syntax tree, already in JSON, straight to a header without running the
// parser, or brings a repository's generated modules up to date through the pipeline. Exit code 1
// stands for stale modules or a failure, 2 for wrong arguments and 3 for node that cannot be run.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 4 && args[0] == "--translate") {
            std::ifstream in(args[1]);
            std::stringstream text;
            text << in.rdbuf();
            // Building the import map reads only the settings, so the "." root is never opened
            // here.
            Walker walker(args[2], TranspilePipeline(settings_for_repo(".")).import_map());
            std::string module = walker.walk(Json::parse(text.str()));
            std::ofstream out(args[3], std::ios::trunc);
            out << module;
            return out ? 0 : 1;
        }
        std::filesystem::path repo = ".";
        bool check = false, force = false;
        for (std::size_t i = 0; i < args.size(); ++i) {
            // A trailing --repo with no directory after it falls through to the usage message.
            if (args[i] == "--repo" && i + 1 < args.size()) repo = args[++i];
            else if (args[i] == "--check") check = true;
            else if (args[i] == "--force") force = true;
            else {
                std::cerr << "usage: quillane_transpile [--repo DIR] [--check | --force]\n"
                             "       quillane_transpile --translate TREE.json MODULE OUT.h\n";
                return 2;
            }
        }
        TranspilePipeline pipeline(settings_for_repo(repo));
        // When both options are given, --check wins and nothing is written.
        if (check) return pipeline.check_only(std::cerr);
        pipeline.ensure_transpiled(std::cerr, force);
        return 0;
    } catch (const NodeUnavailable& e) {
        // This handler must precede the std::exception one, which would also match and return 1.
        std::cerr << "[transpile] " << e.what() << "; generated modules kept as they are\n";
        return 3;
    } catch (const std::exception& e) {
        std::cerr << "[transpile] " << e.what() << "\n";
        return 1;
    }
}
