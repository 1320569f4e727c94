#pragma once
// Translates the syntax tree (ESTree, as JSON) of one of the web site's formula scripts into a
// header-only formula module written against the formula value runtime. It handles the subset of
// the language the loadout scripts use and raises UnsupportedNode for anything else.
//
// Where the translation differs from the script language: both operands of ||, && and ?? are
// evaluated; a postfix increment gives the new value; a strict comparison with undefined also
// holds for null. Closures copy what they read and share only the enclosing variables they
// assign, and functions made inside a for-of loop keep that iteration's loop variables.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "loadout/transpile/code_builder.h"

namespace quillane::loadout::transpile {

// Import specifier to generated module name.
using ImportMap = std::map<std::string, std::string>;

class Walker {
public:
    Walker(std::string module_name, ImportMap import_map);
    ~Walker();

    // The module text: header, each top-level statement followed by an empty line, the exports.
    std::string walk(const Json& program);

private:
    struct Context;

    void statement(const Json& node, CodeBuilder& out);
    void module_statement(const Json& node);
    void import_declaration(const Json& node);
    void function_declaration(const Json& node, CodeBuilder& out, bool top_level);
    void variable_declaration(const Json& node, CodeBuilder& out);
    void assign_target(const Json& target, const std::string& value, CodeBuilder& out);
    void if_statement(const Json& node, CodeBuilder& out, bool chained);

    std::string expr(const Json& node);
    std::string call(const Json& node);
    std::string member(const Json& node);
    std::string literal(const Json& node);
    std::string function_value(const Json& node, const std::optional<std::string>& self_name = {});
    std::string args_list(const Json& args, bool& has_spread);
    std::string identifier(const std::string& name);

    // Body lines of a function: parameter reads and preludes, hoisted names, statements.
    std::vector<std::string> function_body(const Json& node, bool lambda, std::vector<std::string> given = {});
    void declare(const std::string& name);
    bool is_declared_local(const std::string& name) const;
    std::string fresh(const std::string& prefix);
    [[noreturn]] void unsupported(const std::string& kind, std::optional<std::string> detail = {}) const;

    std::string module_name_;
    ImportMap import_map_;
    std::vector<std::string> exports_;
    std::vector<std::string> includes_;
    std::vector<std::string> imports_;  // using-declarations and aliases
    std::set<std::string> namespace_aliases_;
    std::set<std::string> module_names_;                   // names declared at module level
    std::map<std::string, std::size_t> module_functions_;  // name to parameter count
    std::set<std::string> variadic_functions_;
    std::vector<std::string> forward_declarations_;
    CodeBuilder body_;
    int counter_ = 0;
    std::vector<std::unique_ptr<Context>> contexts_;  // innermost last; empty at module level
};

// The C++ name of a script identifier: reserved words get an underscore appended.
std::string safe_identifier(const std::string& name);

}  // namespace quillane::loadout::transpile
