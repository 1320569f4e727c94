#pragma once
// Reading a desktop entry the way a desktop environment does: its keys, and its Exec value split
// back into arguments.
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quillane::testing {

// The keys of the entry's first group, with the general string escapes of their values undone.
inline std::map<std::string, std::string> desktop_entry_fields(const std::string& entry) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(entry);
    std::string line;
    bool in_first_group = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '[') {
            if (in_first_group) break;
            in_first_group = true;
            continue;
        }
        const auto equals = line.find('=');
        if (!in_first_group || line.empty() || line[0] == '#' || equals == std::string::npos) continue;
        std::string value;
        const std::string raw = line.substr(equals + 1);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size()) {
                const char n = raw[++i];
                value += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
            } else {
                value += raw[i];
            }
        }
        fields[line.substr(0, equals)] = value;
    }
    return fields;
}

// Splits an Exec value whose string escapes are already undone (desktop_entry_fields): arguments
// separated by spaces, double-quoted arguments inside which a backslash escapes the next
// character, "%%" a literal percent sign.
inline std::vector<std::string> split_exec_arguments(const std::string& unescaped) {
    std::vector<std::string> args;
    std::string current;
    bool in_arg = false, quoted = false;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        char c = unescaped[i];
        if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
            current += '%';
            ++i;
            in_arg = true;
        } else if (quoted) {
            if (c == '\\' && i + 1 < unescaped.size()) {
                current += unescaped[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == ' ') {
            if (in_arg) args.push_back(current);
            current.clear();
            in_arg = false;
        } else if (c == '"') {
            quoted = in_arg = true;
        } else {
            current += c;
            in_arg = true;
        }
    }
    if (in_arg) args.push_back(current);
    return args;
}

}  // namespace quillane::testing
