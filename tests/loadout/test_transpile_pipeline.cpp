// The regeneration pipeline: staleness from the sidecar and the generated files, check mode, and
// regeneration through a stand-in for the outside parser.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "loadout/transpile/transpile_errors.h"
#include "loadout/transpile/transpile_pipeline.h"
#include "support/temp_dir.h"

using namespace quillane;
using namespace quillane::loadout::transpile;
using quillane::testing::TempDir;
using quillane::testing::write_file;
namespace fs = std::filesystem;

namespace {

// A tiny program as a syntax tree; the stand-in parser prints a script's own text, so each test
// script simply holds its tree.
std::string tree_of_constant(const std::string& name, int value) {
    // For "A" and 1 this is the tree of `export const A = 1;`. Lists are spelled Json::array
    // because a brace list of key and value pairs would become an object, and an empty brace list
    // would not become an array.
    Json program = {
        {"type", "Program"},
        {"body",
         Json::array(
             {{{"type", "ExportNamedDeclaration"},
               {"declaration",
                {{"type", "VariableDeclaration"},
                 {"kind", "const"},
                 {"declarations",
                  Json::array({{{"type", "VariableDeclarator"},
                                {"id", {{"type", "Identifier"}, {"name", name}}},
                                {"init", {{"type", "Literal"}, {"value", value}, {"raw", std::to_string(value)}}}}})}}},
               {"specifiers", Json::array()}}})}};
    return program.dump();
}

}  // namespace

// Outside the anonymous namespace: the fixture is the base of the test classes, which are not in it.
class TranspilePipelineTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so every test starts with two scripts, two
    // templates and a working parser. The generated directory is deliberately not created here:
    // tests rely on its absence to see that nothing has been written.
    TranspilePipelineTest() {
        settings_.repo_root = dir_.path() / "repo";
        settings_.generated_dir = dir_.path() / "repo/generated";
        settings_.templates_dir = dir_.path() / "templates";
        settings_.parser_script = dir_.path() / "parser.mjs";
        // The order matters to the failure tests: web/a.js is handled first, so it is the one
        // named when parsing fails, and mod_a.h already exists when web/b.js stops the run.
        settings_.sources = {{"web/a.js", "mod_a", {"$lib/a.js"}}, {"web/b.js", "mod_b", {"$lib/b.js"}}};
        fs::create_directories(settings_.repo_root / "web");
        fs::create_directories(settings_.templates_dir);
        write_file(settings_.templates_dir / "_runtime.h", "// runtime\n");
        write_file(settings_.templates_dir / "_helpers.h", "// helpers\n");
        write_file(settings_.repo_root / "web/a.js", tree_of_constant("A", 1));
        write_file(settings_.repo_root / "web/b.js", tree_of_constant("B", 2));
        // The program is run with the parser script as its first argument and the script to parse
        // as its second, so printing "$2" returns the tree stored in that file. The parser script
        // itself need not exist.
        use_parser("#!/bin/sh\ncat \"$2\"\n");
    }

    // The path is the same on each call, so a later call replaces the fixture's default parser.
    // Tests that need another one call this before they build their pipeline.
    void use_parser(const std::string& script) {
        fs::path fake = dir_.path() / "fake-node";
        write_file(fake, script);
        // A freshly written file normally has no execute permission, and without it the pipeline
        // could not start the program.
        chmod(fake.c_str(), 0755);
        settings_.node_program = fake.string();
    }

    TempDir dir_;
    PipelineSettings settings_;
};

// Walks one pipeline object through repeated cycles of damage, stale and regenerated, so each step
// depends on the set having been made current by the step before.
TEST_F(TranspilePipelineTest, RegeneratesThenIsCurrentAndNoticesEveryChange) {
    TranspilePipeline pipeline(settings_);
    EXPECT_TRUE(pipeline.is_stale());  // nothing generated yet
    std::ostringstream err;
    pipeline.ensure_transpiled(err);
    EXPECT_TRUE(err.str().empty());
    const fs::path gen = settings_.generated_dir;
    for (const char* f : {"mod_a.h", "mod_b.h", "_runtime.h", "_helpers.h", "README.md", ".sources.sha256"})
        EXPECT_TRUE(fs::exists(gen / f)) << f;
    // The sidecar maps module names to digests of their scripts. A SHA-256 digest is 32 bytes,
    // hence 64 hexadecimal characters. Only the two sources have entries; the runtime and helpers
    // do not.
    Json sidecar = Json::parse(quillane::testing::read_file(gen / ".sources.sha256"));
    EXPECT_EQ(sidecar.size(), 2u);
    EXPECT_EQ(sidecar["mod_a"].get<std::string>().size(), 64u);
    EXPECT_NE(quillane::testing::read_file(gen / "mod_a.h").find("inline const qlo::Value A = qlo::Value(1);"),
              std::string::npos);
    EXPECT_FALSE(pipeline.is_stale());
    std::ostringstream quiet;
    EXPECT_EQ(pipeline.check_only(quiet), 0);
    EXPECT_TRUE(quiet.str().empty());

    // The scripts and their digests are unchanged here, so staleness has to come from the missing
    // file itself. The same holds for README.md below.
    fs::remove(gen / "_runtime.h");
    EXPECT_TRUE(pipeline.is_stale());
    pipeline.ensure_transpiled(err);
    fs::remove(gen / "README.md");
    EXPECT_TRUE(pipeline.is_stale());
    pipeline.ensure_transpiled(err);
    EXPECT_FALSE(pipeline.is_stale());

    // One changed byte of one script regenerates the set.
    write_file(settings_.repo_root / "web/b.js", tree_of_constant("B", 3));
    EXPECT_TRUE(pipeline.is_stale());
    std::ostringstream stale;
    // Check mode reports through its return value, 0 for current and 1 for stale, and writes a
    // line only when stale. It leaves the files as they are, so the set is still stale for the
    // next call to repair.
    EXPECT_EQ(pipeline.check_only(stale), 1);
    EXPECT_EQ(stale.str(), "[transpile] generated files are stale\n");
    pipeline.ensure_transpiled(err);
    EXPECT_NE(quillane::testing::read_file(gen / "mod_b.h").find("qlo::Value(3)"), std::string::npos);
    EXPECT_FALSE(pipeline.is_stale());

    // An unreadable sidecar counts as empty.
    write_file(gen / ".sources.sha256", "not json");
    // With no recorded digests, neither script can be matched, so the set is stale although every
    // generated file is present.
    EXPECT_TRUE(pipeline.is_stale());
}

TEST_F(TranspilePipelineTest, WithoutScriptsOnlyMissingModulesCount) {
    TranspilePipeline pipeline(settings_);
    std::ostringstream err;
    pipeline.ensure_transpiled(err);
    fs::remove_all(settings_.repo_root / "web");  // as in a packaged client
    // There is nothing left to compare the recorded digests with, so the presence of the generated
    // files decides. Treating missing scripts as a change would make a client without them try to
    // run the parser.
    EXPECT_FALSE(pipeline.is_stale());
    pipeline.ensure_transpiled(err);  // returns without running anything
    fs::remove(settings_.generated_dir / "mod_b.h");
    EXPECT_TRUE(pipeline.is_stale());
}

TEST_F(TranspilePipelineTest, WithoutNodeNothingIsWritten) {
    settings_.node_program = "quillane-no-such-node-program";
    TranspilePipeline pipeline(settings_);
    EXPECT_FALSE(pipeline.node_available());
    std::ostringstream err;
    // The failure must come before the first write; the check at the end of the test finds that
    // not even the directory was created.
    EXPECT_THROW(pipeline.ensure_transpiled(err), NodeUnavailable);
    EXPECT_THROW(pipeline.parse_js_file(settings_.repo_root / "web/a.js"), NodeUnavailable);
    EXPECT_FALSE(fs::exists(settings_.generated_dir));
}

TEST_F(TranspilePipelineTest, ParserFailureNamesTheScript) {
    // The parser's failure is its exit status, and the reason is what it wrote to the error
    // stream. The blanks around the text check that it is trimmed before it goes into the message.
    use_parser("#!/bin/sh\necho '  Unexpected token (3:4)  ' >&2\nexit 1\n");
    TranspilePipeline pipeline(settings_);
    std::ostringstream err;
    try {
        pipeline.ensure_transpiled(err, true);
        ADD_FAILURE() << "no error";
    } catch (const ParseError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "parse failed for " + (settings_.repo_root / "web/a.js").string() + ": Unexpected token (3:4)");
    }
    // Without a sidecar a failed run cannot pass for a finished one, so the next call tries again.
    EXPECT_FALSE(fs::exists(settings_.generated_dir / ".sources.sha256"));
}

TEST_F(TranspilePipelineTest, UnsupportedConstructIsReportedAndLeavesTheSetStale) {
    // The loop node has no condition or body, because its type alone is enough to stop the
    // translation. The enclosing function is named so that the report can say where the construct
    // stands.
    Json spin = {
        {"type", "Program"},
        {"body",
         Json::array(
             {{{"type", "FunctionDeclaration"},
               {"id", {{"type", "Identifier"}, {"name", "spin"}}},
               {"params", Json::array()},
               {"body", {{"type", "BlockStatement"}, {"body", Json::array({{{"type", "WhileStatement"}}})}}}}})}};
    write_file(settings_.repo_root / "web/b.js", spin.dump());
    TranspilePipeline pipeline(settings_);
    std::ostringstream err;
    EXPECT_THROW(pipeline.ensure_transpiled(err), UnsupportedNode);
    // The report gives the bare file name and is written in addition to the exception, which still
    // reaches the caller.
    EXPECT_EQ(err.str(), "[transpile] unsupported node in b.js: WhileStatement inside spin\n");
    EXPECT_TRUE(fs::exists(settings_.generated_dir / "mod_a.h"));  // written before the failure
    EXPECT_TRUE(pipeline.is_stale());
}

TEST(TranspileSources, ImportMapCoversEverySourceAndTheHelpers) {
    // The directory need not exist, as the import map is built from the settings without reading a
    // script.
    PipelineSettings settings = settings_for_repo("/nowhere");
    ImportMap map = TranspilePipeline(settings).import_map();
    EXPECT_EQ(settings.sources.size(), 4u);
    // Keys are import paths exactly as scripts write them, so one module can have several. Here
    // the alias and the relative path both lead to item_types, while util.js leads to the helpers
    // header.
    EXPECT_EQ(map.at("$common/itemTypes.js"), "item_types");
    EXPECT_EQ(map.at("../../../../common/itemTypes.js"), "item_types");
    EXPECT_EQ(map.at("$lib/util.js"), "_helpers");
}

TEST(TranspileSources, GeneratedRuntimeAndHelpersMatchTheToolingsCopies) {
    const char* data = std::getenv("QUILLANE_TEST_DATA");
    // Building a path from a null pointer is undefined, so the test has to stop here when the
    // variable is not set.
    ASSERT_NE(data, nullptr);
    fs::path client = fs::path(data) / "../../../client/loadout";
    for (const char* name : {"_runtime.h", "_helpers.h"})
        EXPECT_EQ(quillane::testing::read_file(client / "generated" / name),
                  quillane::testing::read_file(client / "transpile/templates" / name))
            << name;
}
