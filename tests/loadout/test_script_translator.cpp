// The translator: the line buffer, the translated fixture run as compiled code against what node
// computes for the same script, and the constructs that stop a translation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fixture_basic.h"  // translated from data/translator/*.estree.json at build time
#include "fixture_more.h"
#include "loadout/transpile/code_builder.h"
#include "loadout/transpile/script_translator.h"
#include "loadout/transpile/transpile_errors.h"

using namespace quillane;
using namespace quillane::loadout;
using namespace quillane::loadout::transpile;
namespace fx = quillane::loadout::fixture_basic;
namespace fm = quillane::loadout::fixture_more;

namespace {

Json read_tree(const std::string& name) {
    const char* dir = std::getenv("QUILLANE_TEST_DATA");
    std::ifstream in(std::string(dir ? dir : "data") + "/translator/" + name + ".estree.json");
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

std::string dump(const Value& v) { return v.to_json().dump(); }

}  // namespace

TEST(CodeBuilder, IndentsLinesAndRenders) {
    CodeBuilder empty;
    EXPECT_EQ(empty.render(), "\n");
    CodeBuilder b;
    b.dedent();  // stays at level 0
    EXPECT_EQ(b.level(), 0);
    b.line("a {");
    b.indent();
    b.line("b;");
    b.line();
    b.extend({"c;", "d;"});
    b.dedent();
    b.line("}");
    EXPECT_EQ(b.render(), "a {\n    b;\n\n    c;\n    d;\n}\n");
}

// Each row: what node gives for the script, and what the translated module gives. They differ
// only where the translation differs on purpose.
TEST(ScriptTranslator, TranslatedFixtureComputesWhatNodeComputes) {
    struct Case {
        const char* what;
        Value result;
        const char* node;
    } cases[] = {
        {"callback adds into the enclosing variable", fx::sumWith(Value::list({1, 2, 3})), "6"},
        {"arrows keep their loop iteration", fx::makeAdders(Value::list({1, 2, 3})), "[11,12,13]"},
        {"chosen branch only", fx::chosenBranch(true), "[1,1]"},
        {"other branch only", fx::chosenBranch(false), "[0,0]"},
        {"absent is undefined", fx::isUndefined(), "true"},
        {"zero is not undefined", fx::isUndefined(0), "false"},
        {"destructuring defaults", fx::destructure(Value::from_json(Json{{"a", 1}}), Value::list({3})), "\"1-2-3-4\""},
        {"null takes no default",
         fx::destructure(Value::from_json(Json{{"a", 1}, {"b", nullptr}}), Value::list({3, 9, nullptr})),
         "\"1-null-3-null\""},
        {"optional chain to a default", fx::describe(nullptr), "\"object:none\""},
        {"optional chain to a value", fx::describe(Value::from_json(Json{{"Properties", {{"Name", "Opalo"}}}})),
         "\"object:Opalo\""},
        {"collections", fx::collections(),
         R"({"total":6,"names":["a","b"],"big":true,"text":"x=1.5","items":[1,2,3,4]})"},
        {"maps, sort and find", fx::lookups(), R"([3,"b",2])"},
        {"text and numbers", fx::textAndNumbers("Rifle (L)"), "\"Rifle|true|4,6\""},
        {"else-if chain, middle", fx::arithmetic(5), "[1,1,0,-1,5,2]"},
        {"else-if chain, first", fx::arithmetic(20), "[0,0,0,-1,5,2]"},
        {"else-if chain, last", fx::arithmetic(-3), "[2,-1,0,-1,5,2]"},
        {"namespace import", fx::entityId(2000123), "123"},
        {"arrow calling itself", fx::recursive(5), "120"},
        {"module constants", Value::list({fx::LIMIT, fx::SCALE}), "[10,2]"},
    };
    for (const auto& c : cases) EXPECT_EQ(dump(c.result), c.node) << c.what;

    // A default made afresh for each call.
    EXPECT_EQ(dump(fx::freshDefault()), "1");
    EXPECT_EQ(dump(fx::freshDefault()), "1");
    // A module-level variable changed inside a function keeps its value across calls.
    EXPECT_EQ(dump(fx::bumpTwice()), "2");
    EXPECT_EQ(dump(fx::bumpTwice()), "4");
}

TEST(ScriptTranslator, RemainingConstructsComputeWhatNodeComputes) {
    struct Case {
        const char* what;
        Value result;
        const char* node;
    } cases[] = {
        {"in, instanceof and bit operators", fm::operators("k"),
         R"({"has":true,"inList":false,"isList":true,"isSet":true,"bits":[1,7,6,8,-2,2147483647,-1]})"},
        {"typeof, sequences and void", fm::typesAndSequences(),
         R"(["number","string","undefined","object","boolean","function",3,null])"},
        {"object helpers and loop destructuring", fm::objectHelpers(),
         R"("a=1;b=2|[\"a\",\"b\"]|[[\"a\",1],[\"b\",2]]|{\"a\":1,\"b\":2}|3")"},
        {"rest parameters and spread arguments", fm::restAndSpread(1, 2, 3), R"([6,3,"x-y-z"])"},
        {"nested declaration assigns its enclosing variable", fm::nestedDeclaration(), "[10,15]"},
        {"member targets", fm::memberTargets(), R"({"count":2,"tags":["a","b"],"name":"Opalo"})"},
        {"numbers and patterns", fm::numbersAndPatterns("Rifle (L)"),
         R"([true,false,false,true,3.141592653589793,9007199254740991,"L",null,true])"},
    };
    for (const auto& c : cases) EXPECT_EQ(dump(c.result), c.node) << c.what;
}

TEST(ScriptTranslator, DeliberateDifferencesFromTheScriptLanguage) {
    // node: [5,null,1] and [0,0,0]; both operands of ?? and && are evaluated here.
    EXPECT_EQ(dump(fx::eagerForms(nullptr)), "[5,null,2]");
    EXPECT_EQ(dump(fx::eagerForms(0)), "[0,0,2]");
    // node: 1; a postfix increment gives the new value here.
    EXPECT_EQ(dump(fx::postfix()), "2");
    // node: false; a strict comparison with undefined holds for null too.
    EXPECT_EQ(dump(fx::isUndefined(nullptr)), "true");
}

TEST(ScriptTranslator, ModuleTextHasHeaderImportsAndExports) {
    Walker walker("fixture_basic", {{"$common/itemTypes.js", "item_types"}});
    std::string text = walker.walk(read_tree("fixture_basic"));
    EXPECT_EQ(text.rfind("// Auto-generated from JavaScript. Do not edit by hand.\n", 0), 0u);
    EXPECT_NE(text.find("// import from './not-generated.js' has no generated module"), std::string::npos);
    EXPECT_NE(text.find("namespace items = ::quillane::loadout::item_types;"), std::string::npos);
    EXPECT_NE(text.find("namespace quillane::loadout::fixture_basic::exports {"), std::string::npos);
    EXPECT_NE(text.find("using fixture_basic::SCALE;"), std::string::npos);
    EXPECT_EQ(text.find("using fixture_basic::bump;"), std::string::npos);  // not exported
}

TEST(ScriptTranslator, ReservedWordsGetAnUnderscore) {
    EXPECT_EQ(safe_identifier("new"), "new_");
    EXPECT_EQ(safe_identifier("match"), "match_");
    EXPECT_EQ(safe_identifier("case"), "case_");
    EXPECT_EQ(safe_identifier("damage"), "damage");
}

TEST(ScriptTranslator, ConstructsOutsideTheSubsetStopTheTranslation) {
    struct Case {
        const char* fixture;
        const char* kind;
        std::optional<std::string> function;
    } cases[] = {
        {"unsupported_while", "WhileStatement", "spin"},
        {"unsupported_this", "this", "self"},
        {"unsupported_class", "ClassDeclaration", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        Walker walker(c.fixture, {});
        try {
            walker.walk(read_tree(c.fixture));
            ADD_FAILURE() << "translated";
        } catch (const UnsupportedNode& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.function(), c.function);
            EXPECT_NE(std::string(e.what()).find("unsupported '" + std::string(c.kind) + "' inside"),
                      std::string::npos);
        }
    }
}

TEST(ScriptTranslator, UnsupportedOperatorsAndTargetsAreNamed) {
    auto program = [](Json expression) {
        return Json{
            {"type", "Program"},
            {"body",
             Json::array(
                 {{{"type", "FunctionDeclaration"},
                   {"id", {{"type", "Identifier"}, {"name", "f"}}},
                   {"params", Json::array({{{"type", "Identifier"}, {"name", "x"}}})},
                   {"body",
                    {{"type", "BlockStatement"},
                     {"body", Json::array({{{"type", "ExpressionStatement"}, {"expression", expression}}})}}}}})}};
    };
    Json x = {{"type", "Identifier"}, {"name", "x"}};
    Json one = {{"type", "Literal"}, {"value", 1}, {"raw", "1"}};
    struct Case {
        Json expression;
        const char* kind;
    } cases[] = {
        {{{"type", "AssignmentExpression"}, {"operator", "&&="}, {"left", x}, {"right", one}}, "assignment op"},
        {{{"type", "UpdateExpression"},
          {"operator", "++"},
          {"prefix", false},
          {"argument",
           {{"type", "MemberExpression"},
            {"object", x},
            {"property", {{"type", "Identifier"}, {"name", "n"}}},
            {"computed", false}}}},
         "update on non-identifier"},
        {{{"type", "UnaryExpression"}, {"operator", "delete"}, {"argument", x}}, "unary op"},
        {{{"type", "CallExpression"}, {"callee", x}, {"arguments", Json::array()}, {"optional", false}, {"extra", 0}},
         ""},
    };
    for (const auto& c : cases) {
        Walker walker("m", {});
        if (std::string(c.kind).empty()) {
            EXPECT_NO_THROW(walker.walk(program(c.expression)));
            continue;
        }
        try {
            walker.walk(program(c.expression));
            ADD_FAILURE() << c.kind;
        } catch (const UnsupportedNode& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.function(), "f");
        }
    }
}
