#pragma once
// Storage of the less common value kinds, shared by the value and its runtime operations.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "loadout/script_regexp.h"
#include "loadout/value.h"

namespace quillane::loadout {

// Distinct values in order of first insertion; NaN is one value here.
struct ValueSet {
    std::vector<Value> items;
    bool contains(const Value& v) const;
    void add(const Value& v);
    bool remove(const Value& v);
};

// Keys compared by value; the first insertion fixes a key's place.
struct ValueMap {
    std::vector<std::pair<Value, Value>> entries;
    const Value* find(const Value& key) const;
    void set(const Value& key, Value value);
    bool remove(const Value& key);
};

struct ValueRegExp {
    std::string pattern;
    std::string flags;
    std::shared_ptr<const ScriptRegExp> regex;
    bool global() const { return flags.find('g') != std::string::npos; }
};

struct ValueFunction {
    Value::Callable fn;
};

// Key equality of sets and maps: strict equality, except that NaN matches NaN and that absent and
// null stay two different keys.
bool same_value_zero(const Value& a, const Value& b);

}  // namespace quillane::loadout
