#include "loadout/transpile/script_translator.h"

#include <charconv>
#include <cmath>
#include <functional>

#include "core/json_field.h"
#include "loadout/transpile/transpile_errors.h"

namespace quillane::loadout::transpile {

namespace {

const std::set<std::string> RESERVED = {"alignas",      "alignof",      "and",           "and_eq",
                                        "asm",          "auto",         "bitand",        "bitor",
                                        "bool",         "break",        "case",          "catch",
                                        "char",         "char8_t",      "char16_t",      "char32_t",
                                        "class",        "co_await",     "co_return",     "co_yield",
                                        "compl",        "concept",      "const",         "const_cast",
                                        "consteval",    "constexpr",    "constinit",     "continue",
                                        "decltype",     "default",      "delete",        "do",
                                        "double",       "dynamic_cast", "else",          "enum",
                                        "explicit",     "export",       "extern",        "false",
                                        "final",        "float",        "for",           "friend",
                                        "goto",         "if",           "import",        "inline",
                                        "int",          "long",         "match",         "module",
                                        "mutable",      "namespace",    "new",           "noexcept",
                                        "not",          "not_eq",       "nullptr",       "operator",
                                        "or",           "or_eq",        "override",      "private",
                                        "protected",    "public",       "register",      "reinterpret_cast",
                                        "requires",     "return",       "short",         "signed",
                                        "sizeof",       "static",       "static_assert", "static_cast",
                                        "struct",       "switch",       "template",      "this",
                                        "thread_local", "throw",        "true",          "try",
                                        "typedef",      "typeid",       "typename",      "union",
                                        "unsigned",     "using",        "virtual",       "void",
                                        "volatile",     "wchar_t",      "while",         "xor",
                                        "xor_eq",       "NULL",         "std",           "qlo",
                                        "qrt",          "Value",        "Json",          "exports",
                                        "quillane",     "_args"};

const std::string V = "qlo::Value";

// The node's ESTree type; empty for anything that is not a node.
const std::string& type_of(const Json& node) {
    static const std::string NONE;
    const Json& type = json_member(node, "type");
    return type.is_string() ? type.get_ref<const std::string&>() : NONE;
}

bool is_function_node(const std::string& type) {
    return type == "FunctionDeclaration" || type == "FunctionExpression" || type == "ArrowFunctionExpression";
}

std::string cpp_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof(buf), "\\%03o", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string number_literal(double n, const std::string& raw) {
    if (std::isnan(n)) return V + "(std::numeric_limits<double>::quiet_NaN())";
    if (std::isinf(n))
        return V + (n > 0 ? "(std::numeric_limits<double>::infinity())" : "(-std::numeric_limits<double>::infinity())");
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof(buf), n);
    std::string text(buf, res.ptr);
    bool plain_integer = text.find_first_of(".e") == std::string::npos;
    // Whole numbers keep a point when the script wrote one, and large ones always do, so the
    // literal is a double rather than an overflowing int.
    if (plain_integer && (raw.find_first_of(".eE") != std::string::npos || std::fabs(n) >= 2147483647.0)) text += ".0";
    return V + "(" + text + ")";
}

void emit(CodeBuilder& out, const std::string& text) {
    std::size_t from = 0;
    while (true) {
        auto nl = text.find('\n', from);
        out.line(text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
        if (nl == std::string::npos) break;
        from = nl + 1;
    }
}

// Names a pattern binds, in order.
void pattern_names(const Json& node, std::vector<std::string>& out) {
    const std::string& t = type_of(node);
    if (t == "Identifier") out.push_back(json_field<std::string>(node, "name").value_or(""));
    else if (t == "ObjectPattern") {
        for (const auto& p : json_member(node, "properties"))
            pattern_names(type_of(p) == "RestElement" ? json_member(p, "argument") : json_member(p, "value"), out);
    } else if (t == "ArrayPattern") {
        for (const auto& e : json_member(node, "elements"))
            if (!e.is_null()) pattern_names(e, out);
    } else if (t == "AssignmentPattern") pattern_names(json_member(node, "left"), out);
    else if (t == "RestElement") pattern_names(json_member(node, "argument"), out);
}

// Names the body assigns and names it declares, without looking into nested functions.
void scan_body(const Json& node, std::set<std::string>& assigned, std::set<std::string>& declared, bool top) {
    if (node.is_array()) {
        for (const auto& n : node) scan_body(n, assigned, declared, false);
        return;
    }
    if (!node.is_object()) return;
    const std::string& t = type_of(node);
    if (!top && is_function_node(t)) {
        if (t == "FunctionDeclaration")
            declared.insert(json_field<std::string>(json_member(node, "id"), "name").value_or(""));
        return;
    }
    if (t == "VariableDeclarator") {
        std::vector<std::string> names;
        pattern_names(json_member(node, "id"), names);
        declared.insert(names.begin(), names.end());
    } else if (t == "AssignmentExpression") {
        std::vector<std::string> names;
        pattern_names(json_member(node, "left"), names);
        assigned.insert(names.begin(), names.end());
    } else if (t == "UpdateExpression" && type_of(json_member(node, "argument")) == "Identifier") {
        assigned.insert(json_field<std::string>(json_member(node, "argument"), "name").value_or(""));
    }
    for (const auto& [key, child] : node.items())
        if (key != "type" && (child.is_object() || child.is_array())) scan_body(child, assigned, declared, false);
}

}  // namespace

std::string safe_identifier(const std::string& name) { return RESERVED.count(name) ? name + "_" : name; }

struct Walker::Context {
    std::optional<std::string> function_name;
    std::set<std::string> declared;
    std::vector<std::string> hoisted;
    std::vector<std::string> loop_vars;
};

Walker::Walker(std::string module_name, ImportMap import_map)
    : module_name_(std::move(module_name)), import_map_(std::move(import_map)) {}

Walker::~Walker() = default;

void Walker::unsupported(const std::string& kind, std::optional<std::string> detail) const {
    std::optional<std::string> fn;
    for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it)
        if ((*it)->function_name) {
            fn = (*it)->function_name;
            break;
        }
    throw UnsupportedNode(kind, fn, std::move(detail));
}

std::string Walker::fresh(const std::string& prefix) { return prefix + std::to_string(++counter_); }

void Walker::declare(const std::string& name) {
    if (contexts_.empty()) {
        module_names_.insert(name);
        return;
    }
    auto& ctx = *contexts_.back();
    if (ctx.declared.insert(name).second) ctx.hoisted.push_back(name);
}

bool Walker::is_declared_local(const std::string& name) const {
    for (const auto& ctx : contexts_)
        if (ctx->declared.count(name)) return true;
    return false;
}

std::string Walker::walk(const Json& program) {
    // Functions are hoisted in scripts: every top-level function is declared before any code.
    for (const auto& stmt : json_member(program, "body")) {
        const Json* decl = &stmt;
        if (type_of(stmt) == "ExportNamedDeclaration" && !json_member(stmt, "declaration").is_null())
            decl = &stmt["declaration"];
        if (type_of(*decl) == "FunctionDeclaration") {
            std::string name = json_field<std::string>(json_member(*decl, "id"), "name").value_or("");
            module_functions_[name] = json_member(*decl, "params").size();
            for (const auto& p : json_member(*decl, "params"))
                if (type_of(p) == "RestElement") variadic_functions_.insert(name);
            module_names_.insert(name);
        }
    }
    for (const auto& stmt : json_member(program, "body")) {
        module_statement(stmt);
        body_.line();
    }

    CodeBuilder out;
    out.line("// Auto-generated from JavaScript. Do not edit by hand.");
    out.line("#pragma once");
    out.line("#pragma GCC system_header  // generated code is exempt from lint and warning checks");
    out.line("#include <cmath>");
    out.line("#include <limits>");
    out.line("#include <span>");
    out.line();
    out.line("#include \"loadout/generated/_runtime.h\"");
    for (const auto& inc : includes_) out.line("#include \"loadout/generated/" + inc + ".h\"");
    out.line();
    out.line("namespace quillane::loadout::" + module_name_ + " {");
    out.line();
    out.line("namespace qlo = ::quillane::loadout;");
    out.line("namespace qrt = ::quillane::loadout::rt;");
    out.extend(imports_);
    out.line();
    out.extend(forward_declarations_);
    out.line();
    out.extend(body_.lines());
    out.line("}  // namespace quillane::loadout::" + module_name_);
    if (!exports_.empty()) {
        out.line();
        out.line("namespace quillane::loadout::" + module_name_ + "::exports {");
        for (const auto& name : exports_) out.line("using " + module_name_ + "::" + safe_identifier(name) + ";");
        out.line("}  // namespace quillane::loadout::" + module_name_ + "::exports");
    }
    return out.render();
}

void Walker::import_declaration(const Json& node) {
    std::string spec = json_field<std::string>(json_member(node, "source"), "value").value_or("");
    auto it = import_map_.find(spec);
    if (it == import_map_.end()) {
        body_.line("// import from '" + spec + "' has no generated module");
        return;
    }
    const std::string& mod = it->second;
    if (std::find(includes_.begin(), includes_.end(), mod) == includes_.end()) includes_.push_back(mod);
    for (const auto& s : json_member(node, "specifiers")) {
        const std::string& t = type_of(s);
        std::string local = json_field<std::string>(json_member(s, "local"), "name").value_or("");
        module_names_.insert(local);
        if (t == "ImportNamespaceSpecifier") {
            imports_.push_back("namespace " + safe_identifier(local) + " = ::quillane::loadout::" + mod + ";");
            namespace_aliases_.insert(local);
            break;
        }
        if (t == "ImportDefaultSpecifier") {
            imports_.push_back("using ::quillane::loadout::" + mod + "::" + safe_identifier(local) + ";");
            break;
        }
        std::string imported = json_field<std::string>(json_member(s, "imported"), "name").value_or("");
        if (imported == local)
            imports_.push_back("using ::quillane::loadout::" + mod + "::" + safe_identifier(local) + ";");
        else
            imports_.push_back("inline constexpr auto& " + safe_identifier(local) + " = ::quillane::loadout::" + mod +
                               "::" + safe_identifier(imported) + ";");
    }
}

void Walker::module_statement(const Json& node) {
    const std::string& t = type_of(node);
    if (t == "ImportDeclaration") return import_declaration(node);
    if (t == "ExportNamedDeclaration") {
        const Json& decl = json_member(node, "declaration");
        if (decl.is_null()) {
            for (const auto& s : json_member(node, "specifiers"))
                exports_.push_back(json_field<std::string>(json_member(s, "exported"), "name").value_or(""));
            return;
        }
        if (type_of(decl) == "FunctionDeclaration")
            exports_.push_back(json_field<std::string>(json_member(decl, "id"), "name").value_or(""));
        else
            for (const auto& d : json_member(decl, "declarations"))
                if (type_of(json_member(d, "id")) == "Identifier")
                    exports_.push_back(json_field<std::string>(json_member(d, "id"), "name").value_or(""));
        return module_statement(decl);
    }
    if (t == "FunctionDeclaration") return function_declaration(node, body_, true);
    if (t == "VariableDeclaration") {
        bool is_const = json_field<std::string>(node, "kind").value_or("") == "const";
        for (const auto& d : json_member(node, "declarations")) {
            const Json& id = json_member(d, "id");
            const Json& init = json_member(d, "init");
            if (type_of(id) == "Identifier") {
                std::string name = json_field<std::string>(id, "name").value_or("");
                module_names_.insert(name);
                std::string value = init.is_null() ? V + "()" : expr(init);
                emit(body_, std::string("inline ") + (is_const ? "const " : "") + V + " " + safe_identifier(name) +
                                " = " + value + ";");
                continue;
            }
            // A destructured module-level declaration: the names at module level, filled once.
            std::vector<std::string> names;
            pattern_names(id, names);
            for (const auto& n : names) {
                module_names_.insert(n);
                body_.line("inline " + V + " " + safe_identifier(n) + ";");
            }
            Json wrapper = {
                {"type", "ExpressionStatement"},
                {"expression", {{"type", "AssignmentExpression"}, {"operator", "="}, {"left", id}, {"right", init}}}};
            module_statement(wrapper);
        }
        return;
    }
    // Any other statement runs once, when the module's values are made.
    contexts_.push_back(std::make_unique<Context>());
    CodeBuilder inner;
    inner.indent();
    statement(node, inner);
    auto hoisted = contexts_.back()->hoisted;
    contexts_.pop_back();
    body_.line("inline const bool " + fresh("_tmp") + " = [] {");
    body_.indent();
    for (const auto& h : hoisted) body_.line(V + " " + safe_identifier(h) + ";");
    body_.dedent();
    body_.extend(inner.lines());
    body_.indent();
    body_.line("return true;");
    body_.dedent();
    body_.line("}();");
}

std::vector<std::string> Walker::function_body(const Json& node, bool lambda, std::vector<std::string> given) {
    auto ctx = std::make_unique<Context>();
    const Json& id = json_member(node, "id");
    ctx->function_name =
        id.is_object() ? std::optional<std::string>(json_field<std::string>(id, "name").value_or(""))
                       : (contexts_.empty() || !contexts_.back()->function_name ? std::optional<std::string>("<arrow>")
                                                                                : contexts_.back()->function_name);
    if (lambda && !contexts_.empty()) ctx->loop_vars = contexts_.back()->loop_vars;
    contexts_.push_back(std::move(ctx));

    CodeBuilder reads;  // parameters taken from the argument list
    CodeBuilder pre;    // defaults and unpacking of pattern parameters
    CodeBuilder stmts;
    std::size_t index = 0;
    auto pattern_name = [&] { return index < given.size() ? given[index] : fresh("_arg"); };
    for (const auto& p : json_member(node, "params")) {
        const std::string& pt = type_of(p);
        std::string name;
        const Json* pattern = nullptr;
        const Json* dflt = nullptr;
        if (pt == "Identifier") {
            name = json_field<std::string>(p, "name").value_or("");
        } else if (pt == "AssignmentPattern") {
            const Json& left = json_member(p, "left");
            dflt = &p["right"];
            if (type_of(left) == "Identifier") name = json_field<std::string>(left, "name").value_or("");
            else if (type_of(left) == "ObjectPattern" || type_of(left) == "ArrayPattern") {
                name = pattern_name();
                pattern = &left;
            } else unsupported("param", type_of(left));
        } else if (pt == "ObjectPattern" || pt == "ArrayPattern") {
            name = pattern_name();
            pattern = &p;
        } else if (pt == "RestElement") {
            name = json_field<std::string>(json_member(p, "argument"), "name").value_or("");
            if (type_of(json_member(p, "argument")) != "Identifier") unsupported("param", "RestElement pattern");
            contexts_.back()->declared.insert(name);
            if (lambda)
                reads.line(V + " " + safe_identifier(name) + " = qrt::rest_args(_args, " + std::to_string(index) +
                           ");");
            else reads.line(V + " " + safe_identifier(name) + " = " + V + "::list({" + V + "(_rest)...});");
            ++index;
            continue;
        } else {
            unsupported("param", pt);
        }
        contexts_.back()->declared.insert(name);
        if (lambda) reads.line(V + " " + safe_identifier(name) + " = qrt::arg(_args, " + std::to_string(index) + ");");
        // A default is built afresh for every call that leaves the argument out.
        if (dflt)
            emit(pre,
                 "if (" + safe_identifier(name) + ".is_absent()) " + safe_identifier(name) + " = " + expr(*dflt) + ";");
        if (pattern) {
            std::vector<std::string> names;
            pattern_names(*pattern, names);
            for (const auto& n : names) declare(n);
            assign_target(*pattern, safe_identifier(name), pre);
        }
        ++index;
    }
    const Json& body = json_member(node, "body");
    if (type_of(body) == "BlockStatement") {
        for (const auto& s : json_member(body, "body")) statement(s, stmts);
    } else {
        emit(stmts, "return " + expr(body) + ";");
    }
    std::vector<std::string> lines = reads.lines();
    auto& ctx_ref = *contexts_.back();
    if (!ctx_ref.hoisted.empty()) {
        std::string decl = V + " ";
        for (std::size_t i = 0; i < ctx_ref.hoisted.size(); ++i)
            decl += (i ? ", " : "") + safe_identifier(ctx_ref.hoisted[i]);
        lines.push_back(decl + ";");
    }
    lines.insert(lines.end(), pre.lines().begin(), pre.lines().end());
    lines.insert(lines.end(), stmts.lines().begin(), stmts.lines().end());
    lines.push_back("return " + V + "();");
    contexts_.pop_back();
    return lines;
}

void Walker::function_declaration(const Json& node, CodeBuilder& out, bool top_level) {
    std::string name = json_field<std::string>(json_member(node, "id"), "name").value_or("");
    if (!top_level) {
        declare(name);
        emit(out, safe_identifier(name) + " = " + function_value(node, name) + ";");
        return;
    }
    std::vector<std::string> params;
    std::vector<std::string> given;  // the parameter names the body will use, fresh ones included
    bool variadic = variadic_functions_.count(name) > 0;
    for (const auto& p : json_member(node, "params")) {
        if (type_of(p) == "RestElement") break;
        std::string pname;
        if (type_of(p) == "Identifier") pname = json_field<std::string>(p, "name").value_or("");
        else if (type_of(p) == "AssignmentPattern" && type_of(json_member(p, "left")) == "Identifier")
            pname = json_field<std::string>(json_member(p, "left"), "name").value_or("");
        else pname = fresh("_arg");
        given.push_back(pname);
        params.push_back(safe_identifier(pname));
    }
    std::string tmpl = variadic ? "template <class... Rest> " : "";
    std::string decl_params, def_params;
    for (std::size_t i = 0; i < params.size(); ++i) {
        decl_params += (i ? ", " : "") + V + " " + params[i] + " = {}";
        def_params += (i ? ", " : "") + V + " " + params[i];
    }
    if (variadic) {
        decl_params += std::string(params.empty() ? "" : ", ") + "const Rest&... _rest";
        def_params += std::string(params.empty() ? "" : ", ") + "const Rest&... _rest";
    }
    forward_declarations_.push_back(tmpl + "inline " + V + " " + safe_identifier(name) + "(" + decl_params + ");");
    auto lines = function_body(node, false, given);
    out.line(tmpl + "inline " + V + " " + safe_identifier(name) + "(" + def_params + ") {");
    out.indent();
    for (const auto& l : lines) emit(out, l);
    out.dedent();
    out.line("}");
}

std::string Walker::function_value(const Json& node, const std::optional<std::string>& self_name) {
    std::string captures = "[]";
    if (!contexts_.empty()) {
        std::set<std::string> assigned, declared;
        scan_body(json_member(node, "body"), assigned, declared, true);
        std::vector<std::string> params;
        for (const auto& p : json_member(node, "params")) pattern_names(p, params);
        const auto& loop_vars = contexts_.back()->loop_vars;
        std::vector<std::string> by_reference;
        for (const auto& n : assigned) {
            if (declared.count(n) || std::find(params.begin(), params.end(), n) != params.end()) continue;
            if (std::find(loop_vars.begin(), loop_vars.end(), n) != loop_vars.end()) continue;
            if (is_declared_local(n)) by_reference.push_back(n);
        }
        // A function stored in a local may call itself through that local.
        if (self_name && is_declared_local(*self_name) &&
            std::find(by_reference.begin(), by_reference.end(), *self_name) == by_reference.end())
            by_reference.push_back(*self_name);
        std::sort(by_reference.begin(), by_reference.end());
        captures = "[=";
        for (const auto& n : by_reference) captures += ", &" + safe_identifier(n);
        captures += "]";
    }
    auto lines = function_body(node, true);
    std::string text = V + "::function(" + captures + "(std::span<const " + V + "> _args) -> " + V + " {\n";
    for (const auto& l : lines) {
        std::size_t from = 0;
        while (true) {
            auto nl = l.find('\n', from);
            text += "    " + l.substr(from, nl == std::string::npos ? std::string::npos : nl - from) + "\n";
            if (nl == std::string::npos) break;
            from = nl + 1;
        }
    }
    return text + "})";
}

void Walker::statement(const Json& node, CodeBuilder& out) {
    const std::string& t = type_of(node);
    if (t == "VariableDeclaration") return variable_declaration(node, out);
    if (t == "FunctionDeclaration") return function_declaration(node, out, false);
    if (t == "ExpressionStatement") {
        const Json& e = json_member(node, "expression");
        if (type_of(e) == "AssignmentExpression") {
            const std::string op = json_field<std::string>(e, "operator").value_or("");
            const Json& left = json_member(e, "left");
            std::string right = expr(json_member(e, "right"));
            if (op == "=") return assign_target(left, right, out);
            static const std::map<std::string, std::string> OPS = {{"+=", "+"}, {"-=", "-"}, {"*=", "*"},
                                                                   {"/=", "/"}, {"%=", "%"}, {"**=", "**"}};
            auto it = OPS.find(op);
            if (it == OPS.end()) unsupported("assignment op", op);
            if (type_of(left) != "Identifier" && type_of(left) != "MemberExpression")
                unsupported("assignment target", type_of(left));
            std::string current = expr(left);
            std::string value = it->second == "**" ? "qrt::pow(" + current + ", " + right + ")"
                                                   : "(" + current + " " + it->second + " " + right + ")";
            return assign_target(left, value, out);
        }
        emit(out, "static_cast<void>(" + expr(e) + ");");
        return;
    }
    if (t == "IfStatement") return if_statement(node, out, false);
    if (t == "ForOfStatement") {
        std::string item = fresh("_tmp");
        const Json& left = json_member(node, "left");
        const Json& target =
            type_of(left) == "VariableDeclaration" ? json_member(json_member(left, "declarations")[0], "id") : left;
        std::vector<std::string> names;
        pattern_names(target, names);
        if (type_of(left) == "VariableDeclaration")
            for (const auto& n : names) declare(n);
        emit(out, "for (const " + V + "& " + item + " : qrt::iterate(" + expr(json_member(node, "right")) + ")) {");
        out.indent();
        assign_target(target, item, out);
        auto& loops = contexts_.back()->loop_vars;
        std::size_t before = loops.size();
        loops.insert(loops.end(), names.begin(), names.end());
        const Json& body = json_member(node, "body");
        if (type_of(body) == "BlockStatement")
            for (const auto& s : json_member(body, "body")) statement(s, out);
        else statement(body, out);
        loops.resize(before);
        out.dedent();
        out.line("}");
        return;
    }
    if (t == "ReturnStatement") {
        const Json& arg = json_member(node, "argument");
        emit(out, "return " + (arg.is_null() ? V + "()" : expr(arg)) + ";");
        return;
    }
    if (t == "BlockStatement") {
        if (json_member(node, "body").empty()) {
            out.line(";");
            return;
        }
        for (const auto& s : json_member(node, "body")) statement(s, out);
        return;
    }
    if (t == "EmptyStatement") {
        out.line(";");
        return;
    }
    unsupported(t);
}

void Walker::if_statement(const Json& node, CodeBuilder& out, bool chained) {
    std::string head = "if (qrt::truthy(" + expr(json_member(node, "test")) + ")) {";
    emit(out, chained ? "} else " + head : head);
    out.indent();
    statement(json_member(node, "consequent"), out);
    out.dedent();
    const Json& alt = json_member(node, "alternate");
    if (type_of(alt) == "IfStatement") return if_statement(alt, out, true);
    if (!alt.is_null()) {
        out.line("} else {");
        out.indent();
        statement(alt, out);
        out.dedent();
    }
    out.line("}");
}

void Walker::variable_declaration(const Json& node, CodeBuilder& out) {
    for (const auto& d : json_member(node, "declarations")) {
        const Json& id = json_member(d, "id");
        std::vector<std::string> names;
        pattern_names(id, names);
        for (const auto& n : names) declare(n);
        const Json& init = json_member(d, "init");
        std::string value;
        if (init.is_null()) value = V + "()";
        else if (type_of(id) == "Identifier" &&
                 (type_of(init) == "ArrowFunctionExpression" || type_of(init) == "FunctionExpression"))
            value = function_value(init, json_field<std::string>(id, "name").value_or(""));
        else value = expr(init);
        assign_target(id, value, out);
    }
}

void Walker::assign_target(const Json& target, const std::string& value, CodeBuilder& out) {
    const std::string& t = type_of(target);
    if (t == "Identifier") {
        emit(out, identifier(json_field<std::string>(target, "name").value_or("")) + " = " + value + ";");
        return;
    }
    if (t == "MemberExpression") {
        std::string key =
            json_member(target, "computed").get<bool>()
                ? expr(json_member(target, "property"))
                : V + "(" + cpp_string(json_field<std::string>(json_member(target, "property"), "name").value_or("")) +
                      ")";
        emit(out, "qrt::set(" + expr(json_member(target, "object")) + ", " + key + ", " + value + ");");
        return;
    }
    auto with_default = [&](const Json& node, const std::string& read) {
        if (type_of(node) == "AssignmentPattern") {
            std::string tmp = fresh("_tmp");
            declare(tmp);
            emit(out, tmp + " = " + read + ";");
            // Only an absent value takes the default, not null.
            emit(out, "if (" + tmp + ".is_absent()) " + tmp + " = " + expr(json_member(node, "right")) + ";");
            assign_target(json_member(node, "left"), tmp, out);
        } else {
            assign_target(node, read, out);
        }
    };
    if (t == "ObjectPattern") {
        std::string tmp = fresh("_tmp");
        declare(tmp);
        emit(out, tmp + " = " + value + ";");
        for (const auto& p : json_member(target, "properties")) {
            if (type_of(p) == "RestElement") unsupported("ObjectPattern rest");
            const Json& key = json_member(p, "key");
            std::string key_text;
            if (json_field<bool>(p, "computed").value_or(false)) key_text = expr(key);
            else if (type_of(key) == "Identifier")
                key_text = V + "(" + cpp_string(json_field<std::string>(key, "name").value_or("")) + ")";
            else key_text = literal(key);
            with_default(json_member(p, "value"), "qrt::get(" + tmp + ", " + key_text + ")");
        }
        return;
    }
    if (t == "ArrayPattern") {
        std::string tmp = fresh("_tmp");
        declare(tmp);
        emit(out, tmp + " = qrt::as_list(" + value + ");");
        std::size_t i = 0;
        for (const auto& e : json_member(target, "elements")) {
            if (!e.is_null()) {
                std::string pos = V + "(" + std::to_string(i) + ")";
                if (type_of(e) == "RestElement")
                    assign_target(json_member(e, "argument"), "qlo::slice_list(" + tmp + ", " + pos + ")", out);
                else with_default(e, "qrt::get(" + tmp + ", " + pos + ")");
            }
            ++i;
        }
        return;
    }
    if (t == "AssignmentPattern") return with_default(target, value);
    unsupported("assignment target", t);
}

std::string Walker::identifier(const std::string& name) {
    if (!is_declared_local(name) && !module_names_.count(name)) {
        if (name == "undefined") return V + "()";
        if (name == "NaN") return V + "(std::numeric_limits<double>::quiet_NaN())";
        if (name == "Infinity") return V + "(std::numeric_limits<double>::infinity())";
        if (name == "Boolean") return "qrt::BOOLEAN_FN";
        if (name == "Number") return "qrt::NUMBER_FN";
        if (name == "String") return "qrt::STRING_FN";
    }
    return safe_identifier(name);
}

std::string Walker::literal(const Json& node) {
    if (json_member(node, "regex").is_object()) {
        const Json& re = node["regex"];
        return V + "::regexp(" + cpp_string(json_field<std::string>(re, "pattern").value_or("")) + ", " +
               cpp_string(json_field<std::string>(re, "flags").value_or("")) + ")";
    }
    const Json& v = json_member(node, "value");
    if (v.is_null()) return V + "(nullptr)";
    if (v.is_boolean()) return V + (v.get<bool>() ? "(true)" : "(false)");
    if (v.is_string()) return V + "(" + cpp_string(v.get<std::string>()) + ")";
    if (v.is_number()) return number_literal(v.get<double>(), json_field<std::string>(node, "raw").value_or(""));
    unsupported("literal type", std::string(v.type_name()));
}

std::string Walker::args_list(const Json& args, bool& has_spread) {
    has_spread = false;
    for (const auto& a : args)
        if (type_of(a) == "SpreadElement") has_spread = true;
    std::string out;
    if (has_spread) {
        out = "qlo::spread({";
        bool first = true;
        for (const auto& a : args) {
            out += first ? "" : ", ";
            first = false;
            out += type_of(a) == "SpreadElement" ? expr(json_member(a, "argument")) : V + "::list({" + expr(a) + "})";
        }
        return out + "})";
    }
    bool first = true;
    for (const auto& a : args) {
        out += (first ? "" : ", ") + expr(a);
        first = false;
    }
    return out;
}

std::string Walker::member(const Json& node) {
    const Json& object = json_member(node, "object");
    const Json& property = json_member(node, "property");
    bool computed = json_field<bool>(node, "computed").value_or(false);
    if (type_of(object) == "Identifier" && !computed) {
        std::string obj = json_field<std::string>(object, "name").value_or("");
        std::string prop = json_field<std::string>(property, "name").value_or("");
        if (!is_declared_local(obj) && !module_names_.count(obj)) {
            if (obj == "Math" && prop == "PI") return V + "(3.141592653589793)";
            if (obj == "Math" && prop == "E") return V + "(2.718281828459045)";
            if (obj == "Number" && prop == "MAX_SAFE_INTEGER") return V + "(9007199254740991.0)";
            if (obj == "Number" && prop == "MIN_SAFE_INTEGER") return V + "(-9007199254740991.0)";
            if (obj == "Number" && prop == "POSITIVE_INFINITY") return V + "(std::numeric_limits<double>::infinity())";
            if (obj == "Number" && prop == "NEGATIVE_INFINITY") return V + "(-std::numeric_limits<double>::infinity())";
            if (obj == "Number" && prop == "NaN") return V + "(std::numeric_limits<double>::quiet_NaN())";
        }
        if (namespace_aliases_.count(obj)) return safe_identifier(obj) + "::" + safe_identifier(prop);
    }
    std::string key =
        computed ? expr(property) : V + "(" + cpp_string(json_field<std::string>(property, "name").value_or("")) + ")";
    return "qrt::get(" + expr(object) + ", " + key + ")";
}

std::string Walker::call(const Json& node) {
    const Json& callee = json_member(node, "callee");
    const Json& args = json_member(node, "arguments");
    bool spread = false;
    std::string list = args_list(args, spread);
    auto arg_at = [&](std::size_t i) { return i < args.size() ? expr(args[i]) : V + "()"; };
    const std::string& ct = type_of(callee);
    if (ct == "Identifier") {
        std::string name = json_field<std::string>(callee, "name").value_or("");
        bool local = is_declared_local(name);
        if (!local && !module_names_.count(name)) {
            if (name == "Number") return "qrt::to_number(" + arg_at(0) + ")";
            if (name == "String") return "qrt::to_string(" + arg_at(0) + ")";
            if (name == "Boolean") return "qrt::to_boolean(" + arg_at(0) + ")";
            if (name == "Array") return "qrt::array_of_length(" + arg_at(0) + ")";
        }
        if (!local && module_functions_.count(name)) {
            if (spread) return "qrt::apply(qrt::function_value(&" + safe_identifier(name) + "), " + list + ")";
            // Extra arguments beyond the parameters have nowhere to go in a C++ call.
            if (!variadic_functions_.count(name) && args.size() > module_functions_[name]) {
                std::string kept;
                for (std::size_t i = 0; i < module_functions_[name]; ++i) kept += (i ? ", " : "") + expr(args[i]);
                return safe_identifier(name) + "(" + kept + ")";
            }
            return safe_identifier(name) + "(" + list + ")";
        }
        if (spread) return "qrt::apply(" + identifier(name) + ", " + list + ")";
        return identifier(name) + "(" + list + ")";
    }
    if (ct == "MemberExpression") {
        const Json& object = json_member(callee, "object");
        bool computed = json_field<bool>(callee, "computed").value_or(false);
        std::string prop =
            computed ? std::string() : json_field<std::string>(json_member(callee, "property"), "name").value_or("");
        if (type_of(object) == "Identifier" && !computed) {
            std::string obj = json_field<std::string>(object, "name").value_or("");
            if (namespace_aliases_.count(obj))
                return safe_identifier(obj) + "::" + safe_identifier(prop) + "(" + list + ")";
            if (!is_declared_local(obj) && !module_names_.count(obj)) {
                std::string init = spread ? list + ".items()" : "{" + list + "}";
                std::string vec = spread ? list + ".items()" : "std::vector<" + V + ">{" + list + "}";
                if (obj == "Math") {
                    if (prop == "max") return "qlo::max_of(" + vec + ")";
                    if (prop == "min") return "qlo::min_of(" + vec + ")";
                    static const std::set<std::string> ONE = {"floor", "ceil", "round", "abs", "sqrt"};
                    if (ONE.count(prop)) return "qlo::math_" + prop + "(" + arg_at(0) + ")";
                    if (prop == "pow") return "qlo::math_pow(" + arg_at(0) + ", " + arg_at(1) + ")";
                    if (prop == "imul") return "qrt::imul(" + arg_at(0) + ", " + arg_at(1) + ")";
                    if (prop == "random") return "qrt::random_fraction()";
                }
                if (obj == "Array") {
                    if (prop == "isArray") return "qrt::is_array(" + arg_at(0) + ")";
                    if (prop == "from") return "qrt::array_from(" + arg_at(0) + ", " + arg_at(1) + ")";
                    if (prop == "of") return spread ? list : V + "::list({" + list + "})";
                }
                if (obj == "Object") {
                    if (prop == "keys") return "qrt::object_keys(" + arg_at(0) + ")";
                    if (prop == "values") return "qrt::object_values(" + arg_at(0) + ")";
                    if (prop == "entries") return "qrt::object_entries(" + arg_at(0) + ")";
                    if (prop == "fromEntries") return "qlo::record_from_entries(" + arg_at(0) + ")";
                    if (prop == "assign") return "qrt::object_assign(" + vec + ")";
                }
                if (obj == "Number") {
                    if (prop == "isFinite") return V + "((" + arg_at(0) + ").is_finite())";
                    if (prop == "isNaN") return "qrt::number_is_nan(" + arg_at(0) + ")";
                    if (prop == "parseFloat") return "qrt::to_number(" + arg_at(0) + ")";
                    if (prop == "parseInt") return "qrt::parse_int(" + arg_at(0) + ")";
                }
                if (obj == "JSON") {
                    if (prop == "stringify") return "qrt::json_stringify(" + arg_at(0) + ")";
                    if (prop == "parse") return "qrt::json_parse(" + arg_at(0) + ")";
                }
                (void)init;
            }
        }
        std::string key = computed ? expr(json_member(callee, "property")) : V + "(" + cpp_string(prop) + ")";
        std::string receiver = expr(object);
        if (spread) return "qrt::call_method(" + receiver + ", " + key + ", " + list + ".items())";
        return "qrt::call_method(" + receiver + ", " + key + ", {" + list + "})";
    }
    std::string fn = V + "(" + expr(callee) + ")";
    if (spread) return "qrt::apply(" + fn + ", " + list + ")";
    return fn + "(" + list + ")";
}

std::string Walker::expr(const Json& node) {
    const std::string& t = type_of(node);
    if (t == "Identifier") {
        std::string name = json_field<std::string>(node, "name").value_or("");
        if (!is_declared_local(name) && module_functions_.count(name)) {
            if (variadic_functions_.count(name))
                unsupported("Identifier", "variadic function " + name + " used as a value");
            return "qrt::function_value(&" + safe_identifier(name) + ")";
        }
        return identifier(name);
    }
    if (t == "Literal") return literal(node);
    if (t == "TemplateLiteral") {
        std::string out = "qrt::concat({";
        const Json& quasis = json_member(node, "quasis");
        const Json& exprs = json_member(node, "expressions");
        for (std::size_t i = 0; i < quasis.size(); ++i) {
            if (i) out += ", ";
            out += V + "(" +
                   cpp_string(json_field<std::string>(json_member(quasis[i], "value"), "cooked").value_or("")) + ")";
            if (i < exprs.size()) out += ", " + expr(exprs[i]);
        }
        return out + "})";
    }
    if (t == "ArrayExpression") {
        bool spread = false;
        for (const auto& e : json_member(node, "elements"))
            if (type_of(e) == "SpreadElement") spread = true;
        std::string out = spread ? "qlo::spread({" : V + "::list({";
        bool first = true;
        for (const auto& e : json_member(node, "elements")) {
            out += first ? "" : ", ";
            first = false;
            std::string item = e.is_null()                     ? V + "(nullptr)"
                               : type_of(e) == "SpreadElement" ? expr(json_member(e, "argument"))
                                                               : expr(e);
            out += (spread && type_of(e) != "SpreadElement") ? V + "::list({" + item + "})" : item;
        }
        return out + "})";
    }
    if (t == "ObjectExpression") {
        std::vector<std::string> parts;
        std::string plain;
        bool any_spread = false;
        auto flush = [&] {
            if (!plain.empty()) parts.push_back(V + "::record({" + plain + "})");
            plain.clear();
        };
        for (const auto& p : json_member(node, "properties")) {
            if (type_of(p) == "SpreadElement") {
                any_spread = true;
                flush();
                parts.push_back(expr(json_member(p, "argument")));
                continue;
            }
            const Json& key = json_member(p, "key");
            std::string key_text;
            if (json_field<bool>(p, "computed").value_or(false)) key_text = "qlo::to_text(" + expr(key) + ")";
            else if (type_of(key) == "Identifier")
                key_text = cpp_string(json_field<std::string>(key, "name").value_or(""));
            else key_text = "qlo::to_text(" + literal(key) + ")";
            std::string value = expr(json_member(p, "value"));
            plain += (plain.empty() ? "" : ", ") + std::string("{") + key_text + ", " + value + "}";
        }
        if (!any_spread) return V + "::record({" + plain + "})";
        flush();
        std::string out = "qlo::merge_records({";
        for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
        return out + "})";
    }
    if (t == "SpreadElement") unsupported("SpreadElement in unexpected position");
    if (t == "BinaryExpression") {
        std::string op = json_field<std::string>(node, "operator").value_or("");
        std::string a = expr(json_member(node, "left"));
        std::string b = expr(json_member(node, "right"));
        if (op == "===" || op == "==") return "qrt::eq(" + a + ", " + b + ")";
        if (op == "!==" || op == "!=") return "qrt::neq(" + a + ", " + b + ")";
        if (op == "+" || op == "-" || op == "*" || op == "/" || op == "%") return "(" + a + " " + op + " " + b + ")";
        static const std::map<std::string, std::string> FNS = {
            {"**", "qrt::pow"},        {"<", "qrt::lt"},           {">", "qrt::gt"},
            {"<=", "qrt::le"},         {">=", "qrt::ge"},          {"in", "qrt::has_key"},
            {"&", "qrt::bit_and"},     {"|", "qrt::bit_or"},       {"^", "qrt::bit_xor"},
            {"<<", "qrt::shift_left"}, {">>", "qrt::shift_right"}, {">>>", "qrt::shift_right_unsigned"}};
        if (op == "instanceof") {
            if (type_of(json_member(node, "right")) != "Identifier") unsupported("binary op", op);
            return "qrt::instance_of(" + a + ", " +
                   cpp_string(json_field<std::string>(json_member(node, "right"), "name").value_or("")) + ")";
        }
        auto it = FNS.find(op);
        if (it == FNS.end()) unsupported("binary op", op);
        return it->second + "(" + a + ", " + b + ")";
    }
    if (t == "LogicalExpression") {
        std::string op = json_field<std::string>(node, "operator").value_or("");
        std::string a = expr(json_member(node, "left"));
        std::string b = expr(json_member(node, "right"));
        if (op == "&&") return "qrt::logical_and(" + a + ", " + b + ")";
        if (op == "||") return "qrt::logical_or(" + a + ", " + b + ")";
        if (op == "??") return "qrt::nullish(" + a + ", " + b + ")";
        unsupported("logical op", op);
    }
    if (t == "UnaryExpression") {
        std::string op = json_field<std::string>(node, "operator").value_or("");
        std::string a = expr(json_member(node, "argument"));
        if (op == "!") return "qrt::logical_not(" + a + ")";
        if (op == "-") return "(-" + a + ")";
        if (op == "+") return "qrt::to_number(" + a + ")";
        if (op == "typeof") return "qrt::type_of(" + a + ")";
        if (op == "void") return "(static_cast<void>(" + a + "), " + V + "())";
        if (op == "~") return "qrt::bit_not(" + a + ")";
        unsupported("unary op", op);
    }
    if (t == "UpdateExpression") {
        const Json& arg = json_member(node, "argument");
        if (type_of(arg) != "Identifier") unsupported("update on non-identifier");
        std::string name = identifier(json_field<std::string>(arg, "name").value_or(""));
        std::string op = json_field<std::string>(node, "operator").value_or("") == "++" ? "+" : "-";
        return V + "(" + name + " = " + name + " " + op + " " + V + "(1))";
    }
    if (t == "ConditionalExpression") {
        return "(qrt::truthy(" + expr(json_member(node, "test")) + ") ? " + V + "(" +
               expr(json_member(node, "consequent")) + ") : " + V + "(" + expr(json_member(node, "alternate")) + "))";
    }
    if (t == "AssignmentExpression") {
        const Json& left = json_member(node, "left");
        if (type_of(left) != "Identifier") unsupported("inline assignment to non-identifier");
        std::string op = json_field<std::string>(node, "operator").value_or("");
        std::string name = identifier(json_field<std::string>(left, "name").value_or(""));
        std::string right = expr(json_member(node, "right"));
        if (op == "=") return V + "(" + name + " = " + right + ")";
        static const std::map<std::string, std::string> OPS = {
            {"+=", "+"}, {"-=", "-"}, {"*=", "*"}, {"/=", "/"}, {"%=", "%"}};
        if (op == "**=") return V + "(" + name + " = qrt::pow(" + name + ", " + right + "))";
        auto it = OPS.find(op);
        if (it == OPS.end()) unsupported("assignment op", op);
        return V + "(" + name + " = " + name + " " + it->second + " " + right + ")";
    }
    if (t == "SequenceExpression") {
        const Json& list = json_member(node, "expressions");
        std::string out = "(";
        for (std::size_t i = 0; i + 1 < list.size(); ++i) out += "static_cast<void>(" + expr(list[i]) + "), ";
        return out + (list.empty() ? V + "()" : expr(list.back())) + ")";
    }
    if (t == "ChainExpression") return expr(json_member(node, "expression"));
    if (t == "MemberExpression") return member(node);
    if (t == "CallExpression") return call(node);
    if (t == "NewExpression") {
        const Json& callee = json_member(node, "callee");
        const Json& args = json_member(node, "arguments");
        auto arg_at = [&](std::size_t i) { return i < args.size() ? expr(args[i]) : V + "()"; };
        if (type_of(callee) == "Identifier" &&
            !is_declared_local(json_field<std::string>(callee, "name").value_or(""))) {
            std::string name = json_field<std::string>(callee, "name").value_or("");
            if (name == "Set") return "qrt::new_set(" + arg_at(0) + ")";
            if (name == "Map") return "qrt::new_map(" + arg_at(0) + ")";
            if (name == "RegExp") return "qrt::new_regexp(" + arg_at(0) + ", " + arg_at(1) + ")";
            if (name == "Error" || name == "TypeError" || name == "RangeError")
                return "qrt::make_error(" + cpp_string(name) + ", " + arg_at(0) + ")";
        }
        return call(node);
    }
    if (t == "ArrowFunctionExpression" || t == "FunctionExpression") return function_value(node);
    if (t == "ThisExpression") unsupported("this", "no class or method context");
    unsupported(t.empty() ? std::string("unknown node") : t);
}

}  // namespace quillane::loadout::transpile
