/*
 * Parses the program's arguments against one table of options, which also supplies the usage and
 * help texts. Each argument is split at "=", looked up by name or prefix, and then either sets a
 * flag or takes a value. Nothing is printed here: help and errors come back as text with an exit
 * code.
 */
#include "app/command_line.h"

#include <array>

#include <fmt/format.h>

namespace quillane {
namespace {

struct OptionSpec {
    const char* flag;
    const char* metavar;  // nullptr for a flag without value
    const char* help;
};

// The order here is the order shown in the usage and help texts. A new flag without value also
// needs a branch in set_flag, or it is accepted without effect.
constexpr std::array<OptionSpec, 6> SPECS{{
    {"--parse", nullptr, "Batch parse chat.log and exit"},
    {"--headless", nullptr, "Run without GUI"},
    {"--config", "CONFIG", "Path to config file"},
    {"--verbose", nullptr, "Enable verbose logging"},
    {"--allow-multiple", nullptr, "Allow multiple instances"},
    {"--minimized", nullptr, "Start minimized to system tray"},
}};

void set_flag(Options& options, std::string_view flag) {
    if (flag == "--parse") options.parse = true;
    if (flag == "--headless") options.headless = true;
    if (flag == "--verbose") options.verbose = true;
    if (flag == "--allow-multiple") options.allow_multiple = true;
    if (flag == "--minimized") options.minimized = true;
}

ParsedCommandLine usage_error(const std::string& prog, const std::string& message) {
    return {std::nullopt, 2, usage_text(prog) + prog + ": error: " + message + "\n", true};
}

// The option a long flag names: exact, or the one option it is an unambiguous prefix of.
const OptionSpec* find_spec(std::string_view flag, std::string& ambiguity) {
    std::vector<const OptionSpec*> prefixed;
    for (const auto& spec : SPECS) {
        if (flag == spec.flag) return &spec;
        // The length test keeps a bare "--", as left over from "--=x", from matching every option.
        // The flags all start with different letters, so "--v" is enough for "--verbose".
        if (flag.size() > 2 && std::string_view(spec.flag).starts_with(flag)) prefixed.push_back(&spec);
    }
    if (prefixed.size() == 1) return prefixed.front();
    if (prefixed.size() > 1) {
        std::string names;
        for (const auto* spec : prefixed) names += (names.empty() ? "" : ", ") + std::string(spec->flag);
        ambiguity = fmt::format("ambiguous option: {} could match {}", flag, names);
    }
    return nullptr;
}

}  // namespace

std::string usage_text(const std::string& prog) {
    std::string first = "usage: " + prog + " [-h]";
    std::string indent(("usage: " + prog + " ").size(), ' ');
    std::string text = first;
    std::size_t line_len = first.size();
    for (const auto& spec : SPECS) {
        std::string part =
            spec.metavar ? fmt::format("[{} {}]", spec.flag, spec.metavar) : fmt::format("[{}]", spec.flag);
        // Lines wrap at 78 columns, counting the blank before the part. With "quillane" the first
        // line reaches 73 after "[--verbose]"; "[--allow-multiple]" would make it 92, so it starts
        // a new line under "[-h]".
        if (line_len + 1 + part.size() > 78) {
            text += "\n" + indent + part;
            line_len = indent.size() + part.size();
        } else {
            text += " " + part;
            line_len += 1 + part.size();
        }
    }
    return text + "\n";
}

std::string help_text(const std::string& prog) {
    std::string text = usage_text(prog) + "\nQuillane Desktop Client\n\noptions:\n";
    auto row = [&](const std::string& left, const char* help) { text += fmt::format("  {:<20}{}\n", left, help); };
    row("-h, --help", "show this help message and exit");
    for (const auto& spec : SPECS) {
        row(spec.metavar ? fmt::format("{} {}", spec.flag, spec.metavar) : spec.flag, spec.help);
    }
    return text;
}

ParsedCommandLine parse_command_line(const std::vector<std::string>& args, const std::string& prog) {
    Options options;
    std::vector<std::string> unrecognised;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help ends the parsing at once, even after unrecognised arguments, but a usage error
        // found earlier has already returned.
        if (arg == "-h" || arg == "--help") return {std::nullopt, 0, help_text(prog), false};
        if (!arg.starts_with("--") || arg == "--") {
            // Unknown arguments are collected so that one message names them all; a usage error
            // further on is reported instead of them.
            unrecognised.push_back(arg);
            continue;
        }
        std::string flag = arg;
        std::optional<std::string> inline_value;
        if (auto eq = arg.find('='); eq != std::string::npos) {
            flag = arg.substr(0, eq);
            inline_value = arg.substr(eq + 1);
        }
        std::string ambiguity;
        const OptionSpec* spec = find_spec(flag, ambiguity);
        if (!ambiguity.empty()) return usage_error(prog, ambiguity);
        if (!spec) {
            unrecognised.push_back(arg);
            continue;
        }
        if (!spec->metavar) {
            if (inline_value)
                return usage_error(
                    prog, fmt::format("argument {}: ignored explicit argument '{}'", spec->flag, *inline_value));
            // The table's full name is passed, not the typed one, because set_flag compares whole
            // names and would ignore an abbreviation.
            set_flag(options, spec->flag);
            continue;
        }
        if (!inline_value) {
            // A following argument that starts with "-" is not taken as the value; such a value
            // has to be written as "--config=-x".
            if (i + 1 >= args.size() || args[i + 1].starts_with("-")) {
                return usage_error(prog, fmt::format("argument {}: expected one argument", spec->flag));
            }
            inline_value = args[++i];
        }
        // "--config" is the only option with a value, so no choice is made here; a second one
        // would need it. When repeated, the last value wins.
        options.config = *inline_value;
    }
    if (!unrecognised.empty()) {
        std::string joined;
        for (const auto& a : unrecognised) joined += (joined.empty() ? "" : " ") + a;
        return usage_error(prog, "unrecognized arguments: " + joined);
    }
    return {options, 0, {}, false};
}

}  // namespace quillane
