// quillane_craft BLUEPRINTS.json PLAN.json [OUT.json]
//
// Builds a plan's crafting tree with the crafting engine and prints (or writes) one JSON object
// {"tree", "steps", "shoppingList"}. BLUEPRINTS.json is a list of blueprint records with Id the
// blueprint id; PLAN.json is {"targets": [{blueprintId, quantity}], "config": {...},
// "ownership": {"<id>": false}}, or a stored plan record holding targets and config under "data".
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/json.h"
#include "core/json_field.h"
#include "tools/construction_calc.h"

namespace {

quillane::Json read_json(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot open ") + path);
    std::stringstream text;
    text << in.rdbuf();
    return quillane::Json::parse(text.str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: quillane_craft BLUEPRINTS.json PLAN.json [OUT.json]\n");
        return 2;
    }
    try {
        const quillane::Json blueprints = read_json(argv[1]);
        if (!blueprints.is_array()) throw std::runtime_error("the blueprint file does not hold a list");
        quillane::Json plan = read_json(argv[2]);
        if (!plan.is_object()) throw std::runtime_error("the plan file does not hold an object");
        const quillane::Json& data = quillane::json_member(plan, "data").is_object() ? plan["data"] : plan;
        const quillane::tools::BlueprintCache cache(blueprints);
        const quillane::Json& config = quillane::json_member(data, "config");
        const quillane::Json tree = quillane::tools::build_crafting_tree(
            quillane::json_member(data, "targets"), quillane::json_member(plan, "ownership"), cache, config);
        quillane::Json out = quillane::Json::object();
        out["tree"] = tree;
        out["steps"] = quillane::tools::generate_crafting_steps(tree, config);
        out["shoppingList"] = quillane::tools::generate_shopping_list(tree);
        const std::string text = out.dump(2) + "\n";
        if (argc == 4) {
            std::ofstream file(argv[3], std::ios::binary);
            file << text;
            if (!file) throw std::runtime_error(std::string("cannot write ") + argv[3]);
        } else {
            std::cout << text;
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quillane_craft: %s\n", error.what());
        return 1;
    }
}
