#pragma once
// The failures of formula regeneration. Each is a run-time error with a message.
#include <optional>
#include <stdexcept>
#include <string>

namespace quillane::loadout::transpile {

// The outside parser cannot run: "node" is not on the search path. Callers keep the modules.
class NodeUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The outside parser failed on a script.
class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The translator met a construct it does not handle.
class UnsupportedNode : public std::runtime_error {
public:
    UnsupportedNode(std::string kind, std::optional<std::string> function, std::optional<std::string> detail = {})
        : std::runtime_error(message_for(kind, function, detail)),
          kind_(std::move(kind)),
          function_(std::move(function)),
          detail_(std::move(detail)) {}

    const std::string& kind() const { return kind_; }
    const std::optional<std::string>& function() const { return function_; }
    const std::optional<std::string>& detail() const { return detail_; }

    static std::string message_for(const std::string& kind, const std::optional<std::string>& function,
                                   const std::optional<std::string>& detail) {
        std::string text = "unsupported '" + kind + "' inside " + (function ? *function : std::string("<module>"));
        if (detail) text += ": " + *detail;
        return text;
    }

private:
    std::string kind_;
    std::optional<std::string> function_;
    std::optional<std::string> detail_;
};

}  // namespace quillane::loadout::transpile
