/*
 * Feeds argument lists, without the program name, to parse_command_line and checks the two kinds
 * of result. A successful parse carries options. Help and usage errors carry none, and give
 * instead the text to print, the exit code and whether the text belongs on stderr.
 */
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace quillane {
namespace {

TEST(CommandLine, ReadsEveryOption) {
    auto parsed = parse_command_line(
        {"--parse", "--headless", "--config", "my.json", "--verbose", "--allow-multiple", "--minimized"});
    ASSERT_TRUE(parsed.options);
    const Options& o = *parsed.options;
    EXPECT_TRUE(o.parse && o.headless && o.verbose && o.allow_multiple && o.minimized);
    EXPECT_EQ(o.config, "my.json");

    auto defaults = parse_command_line({});
    ASSERT_TRUE(defaults.options);
    EXPECT_EQ(defaults.options->config, "config.json");
    EXPECT_FALSE(defaults.options->parse || defaults.options->headless || defaults.options->minimized);

    // Covers two other spellings: a value joined to its option with "=", and a shortened name.
    // "--verb" is accepted because it fits only --verbose among the options used here.
    auto joined = parse_command_line({"--config=other.json", "--verb"});
    ASSERT_TRUE(joined.options);
    EXPECT_EQ(joined.options->config, "other.json");
    EXPECT_TRUE(joined.options->verbose) << "an unambiguous prefix names its option";
}

TEST(CommandLine, HelpPrintsUsageAndTheHelpTexts) {
    // Help wins even after a valid option: no options come back, so the caller has nothing to run
    // with, and the exit code is 0 because help was asked for.
    auto parsed = parse_command_line({"--verbose", "-h"});
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.exit_code, 0);
    EXPECT_FALSE(parsed.to_stderr);
    for (const char* text : {"usage: quillane", "Quillane Desktop Client", "Batch parse chat.log and exit",
                             "Run without GUI", "Path to config file", "Enable verbose logging",
                             "Allow multiple instances", "Start minimized to system tray"}) {
        EXPECT_NE(parsed.output.find(text), std::string::npos) << text;
    }
}

TEST(CommandLine, UsageErrorsExitWithTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // An option name is not taken as a value: in "--config --verbose" the first option still lacks
    // its argument, just as when it stands last. A flag such as --parse refuses a joined value,
    // and the message quotes it.
    for (const auto& c : std::vector<Case>{
             {{"--bogus"}, "unrecognized arguments: --bogus"},
             {{"stray"}, "unrecognized arguments: stray"},
             {{"--config"}, "argument --config: expected one argument"},
             {{"--config", "--verbose"}, "argument --config: expected one argument"},
             {{"--parse=1"}, "argument --parse: ignored explicit argument '1'"},
         }) {
        auto parsed = parse_command_line(c.args);
        EXPECT_FALSE(parsed.options);
        EXPECT_EQ(parsed.exit_code, 2);
        EXPECT_TRUE(parsed.to_stderr);
        EXPECT_NE(parsed.output.find("usage: quillane"), std::string::npos);
        // The usage text and the error line are looked for separately, so the test doesn't depend
        // on what stands between them.
        EXPECT_NE(parsed.output.find("quillane: error: " + c.message), std::string::npos) << parsed.output;
    }
}

}  // namespace
}  // namespace quillane
