#pragma once
// The command line of the program.
#include <optional>
#include <string>
#include <vector>

namespace quillane {

struct Options {
    bool parse = false;  // batch mode; wins over headless
    bool headless = false;
    std::string config = "config.json";
    bool verbose = false;
    bool allow_multiple = false;
    bool minimized = false;
};

// Either options to run with, or an early end: the text to print and the exit code
// (0 with the help text on standard output, 2 with a usage error on standard error).
struct ParsedCommandLine {
    std::optional<Options> options;
    int exit_code = 0;
    std::string output;
    bool to_stderr = false;
};

// args excludes the program name; prog is the name shown in the usage line.
ParsedCommandLine parse_command_line(const std::vector<std::string>& args, const std::string& prog = "quillane");

std::string usage_text(const std::string& prog = "quillane");
std::string help_text(const std::string& prog = "quillane");

}  // namespace quillane
